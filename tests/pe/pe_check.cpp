// SPDX-License-Identifier: MIT
// Checks a built PE file: i386, subsystem or DLL flag, size, the DLLs it imports, the names
// it exports. Usage:
//   pe_check FILE [--gui|--dll] [--x64] [--max-size N] [--imports DLL...] [--exports NAME...]
// (--x64: an x86-64 image, PE32+; else an i386 one, PE32)
// --imports lists the only DLLs allowed (KERNEL32.dll among them must be imported);
// --exports lists the exact set of exported names. Exits 0 when every check holds.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Filled once by main before any check. The readers below index straight into it, so every offset
// they take is a file offset, not an RVA.
std::vector<unsigned char> image;
int failures = 0;

// Counts the failure and returns, so one run can report several; the caller must return itself
// when later reads would make no sense.
void fail(const std::string &what)
{
    fprintf(stderr, "FAIL: %s\n", what.c_str());
    failures++;
}

// Reads little-endian: bytes 4D 5A give 0x5A4D. A read past the end of the image gives 0, which
// the callers take as "absent" or as a list's end.
uint32_t u16(size_t at)
{
    return at + 2 <= image.size() ? (uint32_t)(image[at] | image[at + 1] << 8) : 0;
}

uint32_t u32(size_t at)
{
    return at + 4 <= image.size() ? (uint32_t)(u16(at) | u16(at + 2) << 16) : 0;
}

// The order of the fields matters: main fills them by position from a section header's offsets 12,
// 8, 20 and 16.
struct section {
    uint32_t rva, size, raw, raw_size;
};
std::vector<section> sections;

// The file offset of an RVA, or 0 when no section holds it.
size_t offset_of(uint32_t rva)
{
    // Needs the section table loaded first. With rva 0x1000 and raw 0x400, RVA 0x1010 gives 0x410.
    // The RVA must lie within both sizes, as bytes beyond raw_size have no place in the file. 0
    // can mean "none" because the file starts with its MZ header.
    for (const section &s : sections)
        if (rva >= s.rva && rva - s.rva < s.raw_size && rva - s.rva < s.size)
            return s.raw + (rva - s.rva);
    return 0;
}

std::string string_at(uint32_t rva)
{
    size_t at = offset_of(rva);
    // An RVA that no section holds gives an empty string; the 512-byte cap bounds a name without a
    // NUL.
    std::string s;
    while (at && at < image.size() && image[at] && s.size() < 512) s += (char)image[at++];
    return s;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: pe_check FILE [options]\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    if (!f) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 2;
    }
    for (int c; (c = fgetc(f)) != EOF;) image.push_back((unsigned char)c);
    fclose(f);

    bool want_gui = false, want_console = false, want_dll = false, check_exports = false,
         check_imports = false, x64 = false;
    long max_size = -1;
    std::set<std::string> allowed_imports, wanted_exports;
    // The set that bare arguments go to. Each recognised option sets or clears it, so a name right
    // after --dll is an unknown option.
    std::set<std::string> *list = nullptr;
    for (int i = 2; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--gui") want_gui = true, list = nullptr;
        else if (a == "--console") want_console = true, list = nullptr;
        else if (a == "--dll") want_dll = true, list = nullptr;
        else if (a == "--x64") x64 = true, list = nullptr;
        else if (a == "--max-size" && i + 1 < argc) max_size = atol(argv[++i]), list = nullptr;
        else if (a == "--imports") check_imports = true, list = &allowed_imports;
        else if (a == "--exports") check_exports = true, list = &wanted_exports;
        else if (list) list->insert(a);
        else {
            fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }

    printf("%s: %zu bytes\n", argv[1], image.size());
    if (max_size >= 0 && image.size() > (size_t)max_size)
        fail("size " + std::to_string(image.size()) + " > " + std::to_string(max_size));
    if (u16(0) != 0x5A4D) {
        fail("no MZ header");
        return 1;
    }
    size_t pe = u32(0x3C);
    if (u32(pe) != 0x00004550) {
        fail("no PE signature");
        return 1;
    }
    size_t coff = pe + 4, opt = coff + 20;
    if (u16(coff) != (x64 ? 0x8664 : 0x14C)) fail(x64 ? "machine is not x86-64" : "machine is not i386");
    if (u16(opt) != (x64 ? 0x20B : 0x10B)) fail(x64 ? "not a PE32+ image" : "not a PE32 image");
    // The data directories stand 16 bytes further in PE32+ (its 64-bit stack and heap sizes).
    const size_t dirs = opt + (x64 ? 112 : 96);
    uint32_t characteristics = u16(coff + 18);
    // The subsystem stands at 68 in both formats: PE32+ drops a 4-byte field before it but widens
    // the image base by 4.
    uint32_t subsystem = u16(opt + 68);
    printf("subsystem %u, characteristics 0x%04x\n", subsystem, characteristics);
    bool is_dll = (characteristics & 0x2000) != 0;
    if (want_gui && (subsystem != 2 || is_dll)) fail("not a GUI-subsystem program");
    if (want_console && (subsystem != 3 || is_dll)) fail("not a console program");
    if (want_dll && !is_dll) fail("not a DLL");

    // The section table follows the optional header, whose size the COFF header gives.
    size_t table = opt + u16(coff + 16);
    for (uint32_t i = 0, n = u16(coff + 2); i < n; i++) {
        size_t s = table + 40 * i;
        sections.push_back({u32(s + 12), u32(s + 8), u32(s + 20), u32(s + 16)});
    }

    std::set<std::string> imports;
    // The import directory is the second 8-byte entry. Its descriptors are 20 bytes each, with the
    // DLL name's RVA at 12; a zero there ends the list.
    for (size_t d = offset_of(u32(dirs + 8)); d && u32(d + 12) && imports.size() < 64; d += 20)
        imports.insert(string_at(u32(d + 12)));
    for (const std::string &dll : imports) printf("imports %s\n", dll.c_str());
    if (check_imports) {
        bool kernel32 = false;
        for (const std::string &dll : imports) {
            bool ok = false;
            for (const std::string &a : allowed_imports)
                ok = ok || strcasecmp(a.c_str(), dll.c_str()) == 0;
            if (!ok) fail("imports " + dll);
            kernel32 = kernel32 || strcasecmp(dll.c_str(), "KERNEL32.dll") == 0;
        }
        if (!kernel32) fail("does not import KERNEL32.dll");
    }

    std::set<std::string> exports;
    // Only exports with names are gathered; those by ordinal alone don't show. Without an export
    // directory the set stays empty, which --exports with no names accepts.
    if (size_t e = offset_of(u32(dirs))) {
        uint32_t count = u32(e + 24);
        size_t names = offset_of(u32(e + 32));
        for (uint32_t i = 0; names && i < count && i < 1024; i++)
            exports.insert(string_at(u32(names + 4 * i)));
    }
    for (const std::string &name : exports) printf("exports %s\n", name.c_str());
    // Compares sets, so order doesn't matter, but case does, unlike for the imports.
    if (check_exports && exports != wanted_exports) fail("the exports differ from the list");

    printf("%s\n", failures ? "FAILED" : "OK");
    return failures ? 1 : 0;
}
