// Files on a POSIX system: descriptors, mkstemp and rename.

#include "system_calls.h"

#include "input_file.h"
#include "path_text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

namespace fs = std::filesystem;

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

void syncDirectory(const fs::path& directory)
{
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A wait for data lasts this long at most before the stop condition is asked
// again.
constexpr int kWaitSliceMs = 100;
constexpr std::size_t kPieceBytes = 65536;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string replaceFile(const fs::path& destination, std::string_view contents)
{
    mode_t mode = newFileMode();
    struct stat old {};
    if (::stat(destination.c_str(), &old) == 0)
        mode = old.st_mode & 07777;

    std::string pattern = destination.string() + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return systemReason(errno);
    TempFile temp(fd, pattern);

    if (::fchmod(temp.fd(), mode) != 0)
        return systemReason(errno);
    if (const int error = writeAll(temp.fd(), contents))
        return systemReason(error);
    if (::fsync(temp.fd()) != 0)
        return systemReason(errno);
    if (const int error = temp.close())
        return systemReason(error);
    if (::rename(temp.path().c_str(), destination.c_str()) != 0)
        return systemReason(errno);
    temp.markRenamed();
    syncDirectory(destination.parent_path());
    return {};
}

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

// Opened without blocking: a FIFO with no writer yet would otherwise hold the
// open itself, where no signal can end it. poll() then waits for the first
// writer; it reports no hang-up before one has come (Linux keeps back POLLHUP
// for a reader that has not seen a writer), so read() returns 0 only at the
// true end.
InputFile readWholeFile(const fs::path& name, std::size_t limit, const std::function<bool()>& stopped)
{
    using Fault = InputFile::Fault;
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return InputFile::failed(Fault::Open, errno);
    const Descriptor file(fd);

    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return InputFile::failed(Fault::Read, errno);
    if (S_ISDIR(status.st_mode))
        return InputFile::failed(Fault::Folder);
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return InputFile::failed(Fault::Device);

    InputFile input;
    if (S_ISREG(status.st_mode)) {
        if (static_cast<std::uintmax_t>(status.st_size) > limit)
            return InputFile::overLimit(limit);
        input.bytes.reserve(static_cast<std::size_t>(status.st_size));
    } else {
        // An input of unknown length gets room for the most it may hold:
        // the pages are the system's only once written, whereas growing by
        // doubling would hold the old and the new copy together.
        input.bytes.reserve(limit);
    }
    char piece[kPieceBytes];
    for (;;) {
        if (stopped && stopped())
            return InputFile::failed(Fault::Stopped);
        pollfd ready{fd, POLLIN, 0};
        const int events = ::poll(&ready, 1, kWaitSliceMs);
        if (events < 0 && errno != EINTR)
            return InputFile::failed(Fault::Read, errno);
        if (events <= 0)
            continue;
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n == 0)
            return input;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return InputFile::failed(Fault::Read, errno);
        }
        if (input.bytes.size() + static_cast<std::size_t>(n) > limit)
            return InputFile::overLimit(limit);
        input.bytes.append(piece, static_cast<std::size_t>(n));
    }
}

bool sameExistingFile(const fs::path& a, const fs::path& b)
{
    struct stat x {};
    struct stat y {};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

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

}  // namespace platform

std::FILE* openFile(std::string_view text, const char* mode)
{
    return std::fopen(filePath(text).c_str(), mode);
}

// Devices are files in /dev, which std::filesystem::status tells.
bool isReservedDeviceName(std::string_view)
{
    return false;
}

namespace platform {

bool folderTakesNewFiles(const std::string& folder)
{
    // Creating a file needs write and search permission on the folder.
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// A package installs the programs where no user writes; that rule tells.
bool isInstalledCopy(const std::string&, std::string_view)
{
    return false;
}

bool isPathSeparator(char c)
{
    return c == '/';
}

char pathSeparator()
{
    return '/';
}

std::string userSettingsFolderText(std::string_view program)
{
    return "~/.config/" + std::string(program);
}

}  // namespace platform
