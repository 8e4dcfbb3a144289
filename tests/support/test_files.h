// SPDX-License-Identifier: MIT
// Small file helpers for tests: a fresh folder per test, whole-file read and write, listing.
// Names are UTF-8, as the programs hold them on every platform.
#ifndef TEST_FILES_H
#define TEST_FILES_H

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

// A name in UTF-8 as the platform's file calls take it.
inline std::filesystem::path utf8_path(const std::string &s)
{
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

// A new empty folder named name under the current folder; returns its name.
inline std::string fresh_dir(const std::string &name)
{
    // Files a test made read-only (Windows refuses to remove them) get their write bit back.
    std::error_code ignored;
    if (std::filesystem::is_directory(name, ignored))
        for (const auto &e : std::filesystem::recursive_directory_iterator(name, ignored))
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(name);
    std::filesystem::create_directories(name);
    return name;
}

inline bool file_exists(const std::string &path)
{
    return std::filesystem::exists(utf8_path(path));
}

inline std::string read_file(const std::string &path)
{
    std::ifstream in(utf8_path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(utf8_path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

// A file whose last write lies age back.
inline void write_aged(const std::string &path, const std::string &bytes,
                       std::chrono::milliseconds age)
{
    write_file(path, bytes);
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - age);
}

// The names of the files in a folder.
inline std::set<std::string> list_dir(const std::string &dir)
{
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(utf8_path(dir))) {
        const std::u8string name = e.path().filename().u8string();
        names.insert(std::string(name.begin(), name.end()));
    }
    return names;
}

#endif
