#include "atomic_file.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#if defined(__unix__) || defined(__APPLE__)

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
    const std::string shown = target.string();
    auto fail = [&](int error) { return Status::failure("cannot write " + shown + ": " + systemReason(error)); };

    // Through a symbolic link the file it points at is replaced, not the link.
    std::filesystem::path destination = target;
    std::error_code ec;
    if (std::filesystem::is_symlink(target, ec)) {
        auto resolved = std::filesystem::canonical(target, ec);
        if (!ec)
            destination = resolved;
    }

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

#else

#include <fstream>

// Without POSIX calls: write beside the target and replace it by a rename,
// which the standard library performs as a replacing move.
Status writeFileAtomically(const std::filesystem::path& target, std::string_view contents)
{
    const std::string shown = target.string();
    std::filesystem::path temp = target;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return Status::failure("cannot write " + shown + ": " + std::strerror(errno));
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return Status::failure("cannot write " + shown + ": write failed");
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return Status::failure("cannot write " + shown + ": " + ec.message());
    }
    return Status::success();
}

#endif
