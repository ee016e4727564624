#pragma once

#include <optional>
#include <string>
#include <vector>

// A file the program reads or writes, with the words that name it to the
// user: {"the hex file", "app.hex"}.
struct NamedFile {
    std::string what;
    std::string path;
};

// Whether two names (UTF-8) reach one file: the same device and inode (on
// Windows the same volume and file index) where both exist, else the same
// path once links are followed, as a writer follows them (a record or log
// file not made yet).
bool sameFile(const std::string& a, const std::string& b);

// The first of `files` that is the same file as `path`; else the program's
// stdout or stderr ({"stdout", ""}) when that goes to the file at
// `path`; none when it is none of these. For an output that must never
// replace an input or the program's own output.
std::optional<NamedFile> sameFileAmong(const std::string& path, const std::vector<NamedFile>& files);
