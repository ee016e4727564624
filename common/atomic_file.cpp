#include "atomic_file.h"

#include "path_text.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

Status failure(const fs::path& target, const std::string& reason)
{
    return Status::failure("cannot write " + pathText(target) + ": " + reason);
}

// As many links in a row as the system itself follows.
constexpr int kMostLinks = 40;

// Why an existing regular file may not be replaced; empty when it may.
std::string existingFileRefusal(const fs::path& file);
// Makes a fresh file beside `file`, as the write's temporary file, and removes
// it again; the system's reason when that fails.
std::string newFileRefusal(const fs::path& file);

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
    const WriteTarget resolved = resolveWriteTarget(target);
    if (!resolved.refusal.empty())
        return failure(target, resolved.refusal);
    const std::wstring destination = resolved.file.wstring();

    // A hidden or system file stays so.
    DWORD kept = FILE_ATTRIBUTE_NORMAL;
    const DWORD old = ::GetFileAttributesW(destination.c_str());
    if (old != INVALID_FILE_ATTRIBUTES) {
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

namespace {

// A read-only file is left alone, as Windows programs leave such files (the
// move would be refused).
std::string existingFileRefusal(const fs::path& file)
{
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return systemReason(ERROR_ACCESS_DENIED);
    return {};
}

std::string newFileRefusal(const fs::path& file)
{
    const std::wstring probe = file.wstring() + L".probe-" + std::to_wstring(::GetCurrentProcessId());
    const HANDLE handle = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return systemReason(::GetLastError());
    ::CloseHandle(handle);
    return {};
}

}  // namespace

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
    const WriteTarget resolved = resolveWriteTarget(target);
    if (!resolved.refusal.empty())
        return failure(target, resolved.refusal);
    const fs::path& destination = resolved.file;

    mode_t mode = newFileMode();
    struct stat old {};
    if (::stat(destination.c_str(), &old) == 0)
        mode = old.st_mode & 07777;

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

namespace {

// A read-only file in a folder that takes new files is replaced by the
// rename, as editors replace it. A sticky folder (/tmp) lets only the owner
// of a file or of the folder replace it.
std::string existingFileRefusal(const fs::path& file)
{
    const fs::path parent = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    struct stat existing {};
    struct stat folder {};
    if (::stat(file.c_str(), &existing) != 0 || ::stat(parent.c_str(), &folder) != 0
        || (folder.st_mode & S_ISVTX) == 0)
        return {};
    const uid_t me = ::geteuid();
    if (me == 0 || existing.st_uid == me || folder.st_uid == me)
        return {};
    return systemReason(EPERM) + ": another user's file, in a folder where only its owner may replace it";
}

std::string newFileRefusal(const fs::path& file)
{
    std::string pattern = file.string() + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return systemReason(errno);
    ::close(fd);
    ::unlink(pattern.c_str());
    return {};
}

}  // namespace

#endif

WriteTarget resolveWriteTarget(const fs::path& target)
{
    // AUX, COM3.json and their like name a device in every folder on Windows:
    // what is written there goes to the device, not into a file.
    if (isReservedDeviceName(pathText(target)))
        return {target, "it is a device, not a file"};
    std::error_code ec;
    // stat() follows every link, /dev/stdout's to a pipe or a terminal too.
    const fs::file_status status = fs::status(target, ec);
    switch (status.type()) {
    case fs::file_type::not_found: {
        // Nothing there, or a link to a file not made yet: that file is made
        // and the link stays.
        fs::path file = target;
        for (int links = 0; fs::is_symlink(fs::symlink_status(file, ec)); ++links) {
            if (links == kMostLinks)
                return {target, std::strerror(ELOOP)};
            const fs::path next = fs::read_symlink(file, ec);
            if (ec)
                return {target, ec.message()};
            file = next.is_absolute() ? next : file.parent_path() / next;
        }
        return {file, {}};
    }
    case fs::file_type::regular: {
        fs::path file = fs::canonical(target, ec);
        if (ec)
            file = target;
        return {file, existingFileRefusal(file)};
    }
    case fs::file_type::directory: return {target, std::strerror(EISDIR)};
    case fs::file_type::none: return {target, ec.message()};
    default: return {target, "not a regular file"};
    }
}

Status checkWriteTarget(const fs::path& target)
{
    const WriteTarget resolved = resolveWriteTarget(target);
    if (!resolved.refusal.empty())
        return Status::failure(resolved.refusal);
    if (std::string refusal = newFileRefusal(resolved.file); !refusal.empty()) {
        fs::path folder = resolved.file.parent_path();
        return Status::failure("cannot make a file in " + (folder.empty() ? std::string(".") : pathText(folder))
                               + ": " + refusal);
    }
    return Status::success();
}
