#pragma once

#include "bytes.h"
#include "path_text.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

// A fresh folder under the system's temporary folder, its name unique to the
// run (tests of several builds may run at once), removed with its contents at
// the end of the test, even when a test left it read-only.
class TempFolder {
public:
    TempFolder()
    {
        // A random name; create_directory makes a new folder or fails, so a
        // folder of another run is never taken over.
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = base / ("test-" + std::to_string(random()));
            std::error_code ec;
            if (std::filesystem::create_directory(path_, ec)) {
                std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::replace, ec);
                return;
            }
        }
        throw std::runtime_error("cannot make a temporary folder in " + base.string());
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
    std::string folder() const { return pathText(path_ / ""); }
    // Names and paths are UTF-8, as the programs take them.
    std::string file(const std::string& name) const { return pathText(path_ / filePath(name)); }

    // Both writers return the path of the file written; a file that cannot
    // be written is an error in the test's set-up, so they throw.
    std::string write(const std::string& name, const std::string& contents) const
    {
        std::ofstream out(path_ / filePath(name), std::ios::binary);
        out << contents;
        return written(out, name);
    }
    std::string writeBytes(const std::string& name, const Bytes& contents) const
    {
        std::ofstream out(path_ / filePath(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(contents.data()),
                  static_cast<std::streamsize>(contents.size()));
        return written(out, name);
    }
    std::string read(const std::string& name) const
    {
        std::ifstream in(path_ / filePath(name), std::ios::binary);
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
