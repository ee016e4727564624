#pragma once

#include "bytes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

// A fresh folder under the system's temporary folder, its name unique to the
// run (tests of several builds may run at once), removed with its contents at
// the end of the test, even when a test left it read-only.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder from " + pattern);
        path_ = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    // The folder with a trailing separator, as the program's start folder.
    std::string folder() const { return path_.string() + "/"; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    // Both writers return the path of the file written; a file that cannot
    // be written is an error in the test's set-up, so they throw.
    std::string write(const std::string& name, const std::string& contents) const
    {
        std::ofstream out(path_ / name, std::ios::binary);
        out << contents;
        return written(out, name);
    }
    std::string writeBytes(const std::string& name, const Bytes& contents) const
    {
        std::ofstream out(path_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(contents.data()),
                  static_cast<std::streamsize>(contents.size()));
        return written(out, name);
    }
    std::string read(const std::string& name) const
    {
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string written(std::ofstream& out, const std::string& name) const
    {
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + file(name));
        return file(name);
    }

    std::filesystem::path path_;
};
