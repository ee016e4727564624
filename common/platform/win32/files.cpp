// Files on Windows: wide names, CreateFileW and MoveFileExW.

#include "system_calls.h"

#include "input_file.h"
#include "path_text.h"
#include "windows_api.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <system_error>

namespace platform {

namespace {

namespace fs = std::filesystem;

// The system's own wording of a Win32 error code (FormatMessage, without
// the final full stop).
std::string systemReason(DWORD error)
{
    return std::system_category().message(static_cast<int>(error));
}

// The temporary file of a replacement: deleted when it goes, unless it was
// moved into place.
struct PendingFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring path;
    bool moved = false;

    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile()
    {
        if (handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle);
        if (!moved && !path.empty())
            ::DeleteFileW(path.c_str());
    }
};

DWORD writeEverything(HANDLE file, std::string_view contents)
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

// The attributes a replacement keeps: a hidden or system file stays so.
DWORD keptAttributes(const std::wstring& destination)
{
    const DWORD old = ::GetFileAttributesW(destination.c_str());
    if (old == INVALID_FILE_ATTRIBUTES)
        return FILE_ATTRIBUTE_NORMAL;
    const DWORD carried = old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    return carried != 0 ? carried : FILE_ATTRIBUTE_NORMAL;
}

// A fresh name beside the target, as mkstemp makes one elsewhere.
DWORD createBeside(const std::wstring& destination, DWORD attributes, PendingFile& temp)
{
    unsigned long long seed = ::GetTickCount64() ^ (static_cast<unsigned long long>(::GetCurrentProcessId()) << 20);
    for (int attempt = 0;; ++attempt) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        temp.path = destination + L"." + std::to_wstring((seed >> 33) % 1000000);
        temp.handle = ::CreateFileW(temp.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
        if (temp.handle != INVALID_HANDLE_VALUE)
            return 0;
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS || attempt == 99) {
            temp.path.clear();
            return error;
        }
    }
}

bool sameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

bool sameHandleFile(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION x{};
    BY_HANDLE_FILE_INFORMATION y{};
    return ::GetFileInformationByHandle(a, &x) && ::GetFileInformationByHandle(b, &y)
           && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh
           && x.nFileIndexLow == y.nFileIndexLow;
}

// Makes a file that is gone when its handle closes; the error when it cannot.
DWORD probeFile(const fs::path& path, DWORD attributes)
{
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        attributes | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    ::CloseHandle(handle);
    return 0;
}

constexpr std::size_t kPieceBytes = 65536;

}  // namespace

std::string replaceFile(const fs::path& target, std::string_view contents)
{
    const std::wstring destination = target.wstring();
    PendingFile temp;
    if (const DWORD error = createBeside(destination, keptAttributes(destination), temp))
        return systemReason(error);
    if (const DWORD error = writeEverything(temp.handle, contents))
        return systemReason(error);
    if (!::FlushFileBuffers(temp.handle))
        return systemReason(::GetLastError());
    const BOOL closed = ::CloseHandle(temp.handle);
    temp.handle = INVALID_HANDLE_VALUE;
    if (!closed)
        return systemReason(::GetLastError());
    if (!::MoveFileExW(temp.path.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return systemReason(::GetLastError());
    temp.moved = true;
    return {};
}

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
    const fs::path probe = file.wstring() + L".probe-" + std::to_wstring(::GetCurrentProcessId());
    const DWORD error = probeFile(probe, 0);
    return error != 0 ? systemReason(error) : std::string();
}

// Windows has no FIFOs in the file system, and its named pipes are not
// waited for here: the file is read to its end as a stream.
InputFile readWholeFile(const fs::path& name, std::size_t limit, const std::function<bool()>& stopped)
{
    using Fault = InputFile::Fault;
    errno = 0;
    std::ifstream file(name, std::ios::binary);
    if (!file.is_open())
        return InputFile::failed(Fault::Open, errno);
    InputFile input;
    // Room for the most the input may hold: the pages are the system's only
    // once written, whereas growing by doubling would hold two copies.
    input.bytes.reserve(limit);
    char piece[kPieceBytes];
    for (;;) {
        if (stopped && stopped())
            return InputFile::failed(Fault::Stopped);
        file.read(piece, sizeof piece);
        const auto n = static_cast<std::size_t>(file.gcount());
        if (input.bytes.size() + n > limit)
            return InputFile::overLimit(limit);
        input.bytes.append(piece, n);
        if (file.bad())
            return InputFile::failed(Fault::Read);
        if (file.eof())
            return input;
    }
}

// By the handles' identity: the library's equivalent() missed one file
// named by a relative and by an absolute name under Wine.
bool sameExistingFile(const fs::path& a, const fs::path& b)
{
    const auto open = [](const fs::path& path) {
        return ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    };
    const HANDLE first = open(a);
    if (first == INVALID_HANDLE_VALUE)
        return false;
    const HANDLE second = open(b);
    const bool same = second != INVALID_HANDLE_VALUE && sameHandleFile(first, second);
    if (second != INVALID_HANDLE_VALUE)
        ::CloseHandle(second);
    ::CloseHandle(first);
    return same;
}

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

}  // namespace platform

std::FILE* openFile(std::string_view text, const char* mode)
{
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return ::_wfopen(filePath(text).c_str(), wideMode.c_str());
}

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to COM9 and LPT1 to LPT9 in any
// case, also with an extension, and every name under \\.\ (a serial port
// given as a file would be opened, and its reading would never end).
bool isReservedDeviceName(std::string_view text)
{
    if (text.starts_with("\\\\.\\") || text.starts_with("//./"))
        return true;
    // "NUL:" and "C:\any\nul.txt" name the device as well: the last part of
    // the path counts, up to its first dot, without blanks at its end.
    if (text.ends_with(':'))
        text.remove_suffix(1);
    const auto separator = text.find_last_of("\\/:");
    std::string_view name = separator == std::string_view::npos ? text : text.substr(separator + 1);
    name = name.substr(0, name.find('.'));
    while (name.ends_with(' '))
        name.remove_suffix(1);

    static constexpr std::array<std::string_view, 6> kFixed = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (std::any_of(kFixed.begin(), kFixed.end(), [&](std::string_view fixed) { return platform::sameLetters(name, fixed); }))
        return true;
    return name.size() == 4 && (platform::sameLetters(name.substr(0, 3), "COM") || platform::sameLetters(name.substr(0, 3), "LPT"))
        && name[3] >= '1' && name[3] <= '9';
}

namespace platform {

// Access lists decide, which no permission bits show: try to make a file. It
// is hidden, and gone when its handle closes.
bool folderTakesNewFiles(const std::string& folder)
{
    const fs::path probe = filePath(folder) / (".marlisk-probe-" + std::to_string(::GetCurrentProcessId()));
    return probeFile(probe, FILE_ATTRIBUTE_HIDDEN) == 0;
}

bool isInstalledCopy(const std::string& folder, std::string_view uninstaller)
{
    std::error_code lookup;
    return fs::is_regular_file(filePath(folder) / filePath(uninstaller), lookup);
}

bool isPathSeparator(char c)
{
    return c == '\\' || c == '/';
}

char pathSeparator()
{
    return '\\';
}

std::string userSettingsFolderText(std::string_view program)
{
    return "%LOCALAPPDATA%\\" + std::string(program);
}

}  // namespace platform
