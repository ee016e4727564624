#include "same_file.h"

#include "atomic_file.h"
#include "path_text.h"

#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

fs::path resolvedPath(const fs::path& path)
{
    std::error_code ec;
    const fs::path file = resolveWriteTarget(path).file;
    fs::path resolved = fs::weakly_canonical(fs::absolute(file, ec), ec);
    return ec ? file.lexically_normal() : resolved;
}

}  // namespace

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

bool sameHandleFile(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION x{};
    BY_HANDLE_FILE_INFORMATION y{};
    return ::GetFileInformationByHandle(a, &x) && ::GetFileInformationByHandle(b, &y)
           && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh
           && x.nFileIndexLow == y.nFileIndexLow;
}

// 1 for stdout, 2 for stderr, when it goes to the file at `path`; else 0.
int standardStreamAt(const fs::path& path)
{
    const HANDLE file = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    int stream = 0;
    if (sameHandleFile(file, ::GetStdHandle(STD_OUTPUT_HANDLE)))
        stream = 1;
    else if (sameHandleFile(file, ::GetStdHandle(STD_ERROR_HANDLE)))
        stream = 2;
    ::CloseHandle(file);
    return stream;
}

}  // namespace

#else

#include <sys/stat.h>
#include <unistd.h>

namespace {

// 1 for stdout, 2 for stderr, when it goes to the file at `path`; else 0.
int standardStreamAt(const fs::path& path)
{
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0)
        return 0;
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat stream {};
        if (::fstat(fd, &stream) == 0 && stream.st_dev == file.st_dev && stream.st_ino == file.st_ino)
            return fd;
    }
    return 0;
}

}  // namespace

#endif

bool sameFile(const std::string& a, const std::string& b)
{
    const fs::path first = filePath(a);
    const fs::path second = filePath(b);
    std::error_code ec;
    if (fs::exists(first, ec) && fs::exists(second, ec)) {
        const bool same = fs::equivalent(first, second, ec);
        return !ec && same;
    }
    return resolvedPath(first) == resolvedPath(second);
}

std::optional<NamedFile> sameFileAmong(const std::string& path, const std::vector<NamedFile>& files)
{
    for (const NamedFile& file : files)
        if (sameFile(path, file.path))
            return file;
    switch (standardStreamAt(filePath(path))) {
    case 1: return NamedFile{"stdout", {}};
    case 2: return NamedFile{"stderr", {}};
    default: return std::nullopt;
    }
}
