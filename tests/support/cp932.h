// SPDX-License-Identifier: MIT
// UTF-8 text (the guides', the tests' own) in Shift_JIS, code page 932: the ranking file's
// bytes and check.exe's words.
#ifndef CP932_H
#define CP932_H

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

// utf8 in code page 932; "" when it has a character code page 932 lacks.
inline std::string in_cp932(const std::string &utf8)
{
    if (utf8.empty()) return "";
    std::string out(utf8.size() * 2 + 1, '\0');
#ifdef _WIN32
    std::wstring wide(utf8.size() + 1, L'\0');
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                          (int)utf8.size(), wide.data(), (int)wide.size());
    BOOL lost = FALSE;
    const int n = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), units, out.data(),
                                      (int)out.size(), 0, &lost);
    if (units <= 0 || n <= 0 || lost) return "";
    out.resize((size_t)n);
#else
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == (iconv_t)-1) return "";
    char *in = const_cast<char *>(utf8.data()), *to = out.data();
    size_t in_left = utf8.size(), out_left = out.size();
    const size_t r = iconv(cd, &in, &in_left, &to, &out_left);
    iconv_close(cd);
    if (r == (size_t)-1) return "";
    out.resize(out.size() - out_left);
#endif
    return out;
}

#endif
