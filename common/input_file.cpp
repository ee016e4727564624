#include "input_file.h"

#include "path_text.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPieceBytes = 65536;

InputFile fault(InputFile::Fault kind, int error = 0)
{
    InputFile input;
    input.fault = kind;
    input.error = error;
    return input;
}

InputFile tooLarge(std::size_t limit)
{
    InputFile input = fault(InputFile::Fault::TooLarge);
    input.limit = limit;
    return input;
}

bool stopAsked(const std::function<bool()>& stopped)
{
    return stopped && stopped();
}

// An input of unknown length gets room for the most it may hold at once: the
// pages are the system's only once written, whereas growing by doubling
// would hold the old and the new copy together, up to three times the input.
void reserveForStream(std::string& bytes, std::size_t limit)
{
    bytes.reserve(limit);
}

}  // namespace

#ifdef _WIN32

#include <fstream>

namespace {

// Windows has no FIFOs in the file system, and its named pipes are not
// waited for here: the file is read to its end as a stream.
InputFile readWhole(const fs::path& name, std::size_t limit, const std::function<bool()>& stopped)
{
    errno = 0;
    std::ifstream file(name, std::ios::binary);
    if (!file.is_open())
        return fault(InputFile::Fault::Open, errno);
    InputFile input;
    reserveForStream(input.bytes, limit);
    char piece[kPieceBytes];
    for (;;) {
        if (stopAsked(stopped))
            return fault(InputFile::Fault::Stopped);
        file.read(piece, sizeof piece);
        const auto n = static_cast<std::size_t>(file.gcount());
        if (input.bytes.size() + n > limit)
            return tooLarge(limit);
        input.bytes.append(piece, n);
        if (file.bad())
            return fault(InputFile::Fault::Read);
        if (file.eof())
            return input;
    }
}

}  // namespace

#else

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A wait for data lasts this long at most before the stop condition is asked
// again.
constexpr int kWaitSliceMs = 100;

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

// Opened without blocking: a FIFO with no writer yet would otherwise hold the
// open itself, where no signal can end it. poll() then waits for the first
// writer; it reports no hang-up before one has come (Linux keeps back POLLHUP
// for a reader that has not seen a writer), so read() returns 0 only at the
// true end.
InputFile readWhole(const fs::path& name, std::size_t limit, const std::function<bool()>& stopped)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fault(InputFile::Fault::Open, errno);
    const Descriptor file(fd);

    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return fault(InputFile::Fault::Read, errno);
    if (S_ISDIR(status.st_mode))
        return fault(InputFile::Fault::Folder);
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return fault(InputFile::Fault::Device);

    InputFile input;
    if (S_ISREG(status.st_mode)) {
        if (static_cast<std::uintmax_t>(status.st_size) > limit)
            return tooLarge(limit);
        input.bytes.reserve(static_cast<std::size_t>(status.st_size));
    } else {
        reserveForStream(input.bytes, limit);
    }
    char piece[kPieceBytes];
    for (;;) {
        if (stopAsked(stopped))
            return fault(InputFile::Fault::Stopped);
        pollfd ready{fd, POLLIN, 0};
        const int events = ::poll(&ready, 1, kWaitSliceMs);
        if (events < 0 && errno != EINTR)
            return fault(InputFile::Fault::Read, errno);
        if (events <= 0)
            continue;
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n == 0)
            return input;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return fault(InputFile::Fault::Read, errno);
        }
        if (input.bytes.size() + static_cast<std::size_t>(n) > limit)
            return tooLarge(limit);
        input.bytes.append(piece, static_cast<std::size_t>(n));
    }
}

}  // namespace

#endif

InputFile readInputFile(const std::string& path, const std::function<bool()>& stopped, std::size_t limit)
{
    if (isReservedDeviceName(path))
        return fault(InputFile::Fault::Device);
    const fs::path name = filePath(path);
    std::error_code ec;
    switch (fs::status(name, ec).type()) {
    case fs::file_type::directory: return fault(InputFile::Fault::Folder);
    case fs::file_type::character:
    case fs::file_type::block: return fault(InputFile::Fault::Device);
    default: break;
    }
    return readWhole(name, limit, stopped);
}

std::string inputFailure(const std::string& path, const InputFile& input)
{
    constexpr std::size_t kMiB = 1024 * 1024;
    switch (input.fault) {
    case InputFile::Fault::None: break;
    case InputFile::Fault::Open:
        return "cannot open " + path + ": " + (input.error ? std::strerror(input.error) : "cannot be read");
    case InputFile::Fault::Folder: return "cannot read " + path + ": a folder, not a file";
    case InputFile::Fault::Device: return "cannot read " + path + ": a device, not a file";
    case InputFile::Fault::Read:
        return "cannot read " + path + (input.error ? std::string(": ") + std::strerror(input.error) : "");
    case InputFile::Fault::TooLarge:
        return "cannot read " + path + ": larger than "
               + (input.limit % kMiB == 0 ? std::to_string(input.limit / kMiB) + " MiB"
                                          : std::to_string(input.limit) + " bytes");
    case InputFile::Fault::Stopped: return "cannot read " + path + ": interrupted";
    }
    return {};
}
