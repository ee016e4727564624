#include "console.h"

#include <cerrno>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

constexpr int kDefaultColumns = 80;

const char* programName = "";
bool stdoutLossTold = false;

// What a failed write gives: the system's error number, or -1 when stdio
// had met the error earlier and kept only its error flag.
constexpr int kEarlierError = -1;

// Empties stdio's buffer for `stream`; 0 or what went wrong.
int flushStream(std::FILE* stream)
{
    errno = 0;
    const bool flushed = std::fflush(stream) == 0;
    const int error = !flushed ? (errno != 0 ? errno : kEarlierError) : std::ferror(stream) ? kEarlierError : 0;
    std::clearerr(stream);
    return error;
}

int writeAll(std::FILE* stream, std::string_view text);

bool told(std::FILE* stream, int error)
{
    if (error == 0 || stream != stdout || stdoutLossTold)
        return error == 0;
    stdoutLossTold = true;
    std::string note = programName;
    if (!note.empty())
        note += ": ";
    note += "cannot write to stdout";
    if (error != kEarlierError)
        note.append(" (").append(std::strerror(error)).append(")");
    writeAll(stderr, note + ": the rest of its output is dropped\n");
    return false;
}

}  // namespace

bool writeText(std::FILE* stream, std::string_view text)
{
    return told(stream, writeAll(stream, text));
}

bool flushStdout()
{
    return told(stdout, flushStream(stdout));
}

void setConsoleProgramName(const char* name)
{
    programName = name;
}

#ifdef _WIN32

std::vector<std::string> commandLineArguments(int argc, char* argv[])
{
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide)
        return std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(size > 0 ? static_cast<std::size_t>(size - 1) : 0, '\0');
        if (size > 1)
            ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
        arguments.push_back(std::move(text));
    }
    ::LocalFree(wide);
    return arguments;
}

void reserveStandardStreams() {}

namespace {

HANDLE consoleHandle(std::FILE* stream)
{
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) ? handle : nullptr;
}

// What writeToConsole() gives when it leaves the text to the byte path.
constexpr int kNotForTheConsole = -2;

// A console takes bytes in its own code page, where the UTF-8 of a name
// beyond ASCII shows as other letters: such text goes to it as UTF-16. Plain
// ASCII and bytes that are not UTF-8 (a target's own) go as bytes, as
// before; so does everything written to a file or a pipe.
int writeToConsole(std::FILE* stream, std::string_view text)
{
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return kNotForTheConsole;
    const HANDLE console = consoleHandle(stream);
    if (!console || text.size() > static_cast<std::size_t>(INT_MAX))
        return kNotForTheConsole;
    const int size = static_cast<int>(text.size());
    const int wideSize = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (wideSize <= 0)
        return kNotForTheConsole;
    std::wstring wide(static_cast<std::size_t>(wideSize), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), wideSize);
    std::wstring_view left = wide;
    while (!left.empty()) {
        DWORD written = 0;
        if (!::WriteConsoleW(console, left.data(), static_cast<DWORD>(std::min<std::size_t>(left.size(), 16384)),
                             &written, nullptr)
            || written == 0)
            return EIO;
        left.remove_prefix(written);
    }
    return 0;
}

int writeAll(std::FILE* stream, std::string_view text)
{
    if (const int error = flushStream(stream); error != 0)
        return error;
    if (const int error = writeToConsole(stream, text); error != kNotForTheConsole)
        return error;
    std::fwrite(text.data(), 1, text.size(), stream);
    return flushStream(stream);
}

}  // namespace

bool isTerminal(std::FILE* stream)
{
    return consoleHandle(stream) != nullptr;
}

int terminalColumns(std::FILE* stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE handle = consoleHandle(stream);
    if (handle == nullptr || !::GetConsoleScreenBufferInfo(handle, &info))
        return kDefaultColumns;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : kDefaultColumns;
}

void writeBytesUnchanged(std::FILE* stream)
{
    std::fflush(stream);
    ::_setmode(::_fileno(stream), _O_BINARY);
}

#else

std::vector<std::string> commandLineArguments(int argc, char* argv[])
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

void reserveStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is the one closed.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd)
            ::close(opened);
    }
}

namespace {

int writeAll(std::FILE* stream, std::string_view text)
{
    if (const int error = flushStream(stream); error != 0)
        return error;
    const int fd = ::fileno(stream);
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace

bool isTerminal(std::FILE* stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

int terminalColumns(std::FILE* stream)
{
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return kDefaultColumns;
}

void writeBytesUnchanged(std::FILE*) {}

#endif
