// SPDX-License-Identifier: MIT
// The shipped files' version resources, read back as Explorer's Properties read them.
#include <windows.h>

#include <ctype.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The value of one string of the file's version resource, or "" when there is none.
std::string version_string(const char *file, const char *key)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(file, &ignored);
    if (size == 0) return "";
    std::vector<char> info(size);
    if (!GetFileVersionInfoA(file, 0, size, info.data())) return "";
    char *value = nullptr;
    UINT len = 0;
    std::string path = std::string("\\StringFileInfo\\040904B0\\") + key;
    if (!VerQueryValueA(info.data(), path.c_str(), (void **)&value, &len) || len == 0) return "";
    return std::string(value);
}

TEST(VersionResource, CarriesTheProjectsVersionAndWhatEachFileIs)
{
    for (const char *file : {"ranking.exe", "time.dll", "check.exe"}) {
        EXPECT_EQ(version_string(file, "FileVersion"), PROJECT_VERSION) << file;
        EXPECT_EQ(version_string(file, "ProductVersion"), PROJECT_VERSION) << file;
        EXPECT_EQ(version_string(file, "ProductName"), "ranking and time") << file;
        EXPECT_EQ(version_string(file, "OriginalFilename"), file) << file;
        EXPECT_NE(version_string(file, "LegalCopyright").find("MIT License"), std::string::npos)
            << file;
    }
    EXPECT_NE(version_string("ranking.exe", "FileDescription").find("Ranking list keeper"),
              std::string::npos);
    EXPECT_NE(version_string("time.dll", "FileDescription").find("Timing plug-in"),
              std::string::npos);

    // The fixed part agrees with the strings.
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA("ranking.exe", &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA("ranking.exe", 0, size, info.data()));
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", (void **)&fixed, &len));
    EXPECT_EQ(fixed->dwFileVersionMS,
              (DWORD)(PROJECT_VERSION_MAJOR << 16 | PROJECT_VERSION_MINOR));
    EXPECT_EQ(fixed->dwFileVersionLS, (DWORD)(PROJECT_VERSION_PATCH << 16));
}

// Windows takes a 32-bit program without a requested execution level for an installer, and
// asks to elevate it or refuses to start it, when its file name or one of these strings
// holds such a word. No string of either file may.
TEST(VersionResource, HoldsNoWordThatMarksAnInstaller)
{
    const char *const fields[] = {"CompanyName",      "FileDescription", "FileVersion",
                                  "InternalName",     "LegalCopyright",  "OriginalFilename",
                                  "ProductName",      "ProductVersion"};
    const char *const words[] = {"install", "setup", "update", "upgrade", "patch"};
    for (const char *file : {"ranking.exe", "time.dll", "check.exe"}) {
        for (const char *field : fields) {
            std::string value = version_string(file, field) + " " + file;
            for (char &c : value) c = (char)tolower((unsigned char)c);
            EXPECT_FALSE(value.empty()) << file << " " << field;
            for (const char *w : words)
                EXPECT_EQ(value.find(w), std::string::npos)
                    << file << " " << field << " holds \"" << w << "\": " << value;
        }
    }
}

}  // namespace
