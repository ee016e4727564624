// The Windows console: its console API, and the wide command line.

#include "console.h"
#include "system_calls.h"
#include "windows_api.h"

// CommandLineToArgvW, which the lean windows.h leaves out.
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <io.h>

namespace {

constexpr int kDefaultColumns = 80;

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

}  // namespace

// Windows hands main() its arguments in the ANSI code page, where a file
// name beyond it arrives as '?': they are taken from the wide command line.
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

// Windows' C library writes each LF to a standard stream as CR LF.
void writeBytesUnchanged(std::FILE* stream)
{
    std::fflush(stream);
    ::_setmode(::_fileno(stream), _O_BINARY);
}

namespace platform {

// Text for a console goes to it as UTF-16; anything else into stdio's
// buffer, which the caller empties.
int writeStream(std::FILE* stream, std::string_view text)
{
    if (const int error = writeToConsole(stream, text); error != kNotForTheConsole)
        return error;
    std::fwrite(text.data(), 1, text.size(), stream);
    return 0;
}

}  // namespace platform
