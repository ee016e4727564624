// The console of a POSIX system: descriptors, isatty and the window-size
// ioctl.

#include "console.h"
#include "system_calls.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int kDefaultColumns = 80;

}  // namespace

// Drops argv[0], the program name; argc must be at least 1, or the range would run backwards.
std::vector<std::string> commandLineArguments(int argc, char* argv[])
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

void reserveStandardStreams()
{
    // A closed standard number would go to the next file opened, and printed text would end up in
    // it. So this has to run before other descriptors are opened.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is the one closed.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd)
            ::close(opened);
    }
}

bool isTerminal(std::FILE* stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

int terminalColumns(std::FILE* stream)
{
    // The ioctl fails on a pipe or file, and a terminal may report 0 columns; both get the
    // default.
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return kDefaultColumns;
}

// Streams pass bytes unchanged already.
void writeBytesUnchanged(std::FILE*) {}

namespace platform {

// Writes past the stdio buffer, so text still held in `stream` comes out later unless flushed
// first. Returns 0 or an errno.
int writeStream(std::FILE* stream, std::string_view text)
{
    const int fd = ::fileno(stream);
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        // A write may take only part: 4 of 10 bytes leaves 6 for the next round.
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace platform
