#include "atomic_file.h"

#include "path_text.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace {

Status failure(const std::filesystem::path& target, const std::string& reason)
{
    return Status::failure("cannot write " + pathText(target) + ": " + reason);
}

// Through a symbolic link the file it points at is replaced, not the link.
std::filesystem::path replacedFile(const std::filesystem::path& target)
{
    std::error_code ec;
    if (std::filesystem::is_symlink(target, ec)) {
        auto resolved = std::filesystem::canonical(target, ec);
        if (!ec)
            return resolved;
    }
    return target;
}

}  // namespace

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>

namespace {

// The system's own wording of a Win32 error code (FormatMessage, without
// the final full stop).
std::string systemReason(DWORD error)
{
    return std::system_category().message(static_cast<int>(error));
}

// Closes and deletes the temporary file unless it was moved into place.
class TempFile {
public:
    TempFile(HANDLE handle, std::wstring path) : handle_(handle), path_(std::move(path)) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
        if (!moved_)
            ::DeleteFileW(path_.c_str());
    }

    HANDLE handle() const { return handle_; }
    const std::wstring& path() const { return path_; }

    // Returns 0 or the error of a failed close.
    DWORD close()
    {
        const BOOL closed = ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return closed ? 0 : ::GetLastError();
    }
    void markMoved() { moved_ = true; }

private:
    HANDLE handle_;
    std::wstring path_;
    bool moved_ = false;
};

DWORD writeAll(HANDLE file, std::string_view contents)
{
    while (!contents.empty()) {
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(contents.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, contents.data(), piece, &written, nullptr))
            return ::GetLastError();
        contents.remove_prefix(written);
    }
    return 0;
}

}  // namespace

Status writeFileAtomically(const std::filesystem::path& target, std::string_view contents)
{
    auto fail = [&](DWORD error) { return failure(target, systemReason(error)); };
    const std::wstring destination = replacedFile(target).wstring();

    // A hidden or system file stays so. A read-only one is left alone, as
    // Windows programs leave such files (the move below would be refused).
    DWORD kept = FILE_ATTRIBUTE_NORMAL;
    const DWORD old = ::GetFileAttributesW(destination.c_str());
    if (old != INVALID_FILE_ATTRIBUTES) {
        if (old & FILE_ATTRIBUTE_DIRECTORY)
            return failure(target, std::strerror(EISDIR));
        if (old & FILE_ATTRIBUTE_READONLY)
            return fail(ERROR_ACCESS_DENIED);
        const DWORD carried = old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        if (carried != 0)
            kept = carried;
    }

    // A fresh name beside the target, as mkstemp makes one elsewhere.
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring tempPath;
    unsigned long long seed = ::GetTickCount64() ^ (static_cast<unsigned long long>(::GetCurrentProcessId()) << 20);
    for (int attempt = 0; handle == INVALID_HANDLE_VALUE; ++attempt) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        tempPath = destination + L"." + std::to_wstring((seed >> 33) % 1000000);
        handle = ::CreateFileW(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, kept, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_EXISTS || attempt == 99)
                return fail(error);
        }
    }
    TempFile temp(handle, tempPath);

    if (const DWORD error = writeAll(temp.handle(), contents))
        return fail(error);
    if (!::FlushFileBuffers(temp.handle()))
        return fail(::GetLastError());
    if (const DWORD error = temp.close())
        return fail(error);
    if (!::MoveFileExW(temp.path().c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(::GetLastError());
    temp.markMoved();
    return Status::success();
}

#else

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string systemReason(int error)
{
    return std::strerror(error);
}

// Closes and removes the temporary file unless it was renamed into place.
class TempFile {
public:
    TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!renamed_)
            ::unlink(path_.c_str());
    }

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // Returns 0 or the errno of a failed close.
    int close()
    {
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }
    void markRenamed() { renamed_ = true; }

private:
    int fd_;
    std::string path_;
    bool renamed_ = false;
};

mode_t newFileMode()
{
    // umask can only be read by setting it; this runs on the one thread.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

int writeAll(int fd, std::string_view contents)
{
    const char* p = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

void syncDirectory(const std::filesystem::path& directory)
{
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

Status writeFileAtomically(const std::filesystem::path& target, std::string_view contents)
{
    auto fail = [&](int error) { return failure(target, systemReason(error)); };
    const std::filesystem::path destination = replacedFile(target);

    mode_t mode = newFileMode();
    struct stat old {};
    if (::stat(destination.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode))
            return fail(S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
        mode = old.st_mode & 07777;
    }

    std::string pattern = destination.string() + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return fail(errno);
    TempFile temp(fd, pattern);

    if (::fchmod(temp.fd(), mode) != 0)
        return fail(errno);
    if (const int error = writeAll(temp.fd(), contents))
        return fail(error);
    if (::fsync(temp.fd()) != 0)
        return fail(errno);
    if (const int error = temp.close())
        return fail(error);
    if (::rename(temp.path().c_str(), destination.c_str()) != 0)
        return fail(errno);
    temp.markRenamed();
    syncDirectory(destination.parent_path());
    return Status::success();
}

#endif
