// The launcher in front of each command-line program on Windows (the
// quellmark-cli.exe and marlisk-cli.exe that users run). Windows loads a
// program's DLLs before any of its code runs, and loading Qt takes a tenth of
// a second or more: a Ctrl-C meanwhile would find no handler of the program's
// and end it at once, without its exit status and record. This launcher loads
// nothing but the system's own DLLs and installs its console handler while
// Windows is still starting the process; only then does it load the program
// itself, the DLL of the same name beside it, and run that.
//
// Until the program's interrupt watch takes the console's events over
// (handOverConsoleEvents), the launcher holds the first one for it, and a
// second ends the process at once, as the watch's own handler does.

#include "cli_program.h"
#include "console_events.h"

#include <windows.h>

#include <cwchar>

namespace {

SRWLOCK eventLock = SRWLOCK_INIT;
// The program's handler, once it has taken the events over.
PHANDLER_ROUTINE programHandler = nullptr;
// The event that came before, held for the program.
bool eventHeld = false;
DWORD heldEvent = 0;

// What both programs end with when they could not start a session.
constexpr int kNotStarted = 2;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    ::AcquireSRWLockExclusive(&eventLock);
    const PHANDLER_ROUTINE handler = programHandler;
    const bool second = !handler && eventHeld;
    if (!handler && !eventHeld) {
        eventHeld = true;
        heldEvent = event;
    }
    ::ReleaseSRWLockExclusive(&eventLock);
    if (handler)
        return handler(event);
    const int signal = consoleEventSignal(event);
    if (second)
        ::ExitProcess(static_cast<UINT>(128 + signal));
    // The system ends the process as soon as this returns from the console
    // closing: wait here, as the program's own handler does, so that the
    // program hears of it, writes its record and exits itself.
    if (signal == SIGTERM)
        ::Sleep(INFINITE);
    return TRUE;
}

// Windows runs a program's TLS callbacks while it starts the process, before
// the C runtime and main(); a thread started meanwhile, such as the one a
// console event runs on, waits until they have run.
void NTAPI onProcessStart(PVOID, DWORD reason, PVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

// To a console in UTF-16, elsewhere in UTF-8, as the programs write.
void writeError(const wchar_t* text)
{
    const HANDLE stream = ::GetStdHandle(STD_ERROR_HANDLE);
    const auto length = static_cast<int>(std::wcslen(text));
    DWORD mode = 0;
    DWORD written = 0;
    if (::GetConsoleMode(stream, &mode)) {
        ::WriteConsoleW(stream, text, static_cast<DWORD>(length), &written, nullptr);
        return;
    }
    char bytes[4 * 1024];
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, bytes, sizeof bytes, nullptr, nullptr);
    if (size > 0)
        ::WriteFile(stream, bytes, static_cast<DWORD>(size), &written, nullptr);
}

// `what` names what could not be done, after the program's name.
int cannotStart(const wchar_t* what, DWORD error)
{
    wchar_t reason[512] = L"";
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reason, sizeof reason / sizeof reason[0], nullptr);
    while (length > 0
        && (reason[length - 1] == L'\n' || reason[length - 1] == L'\r' || reason[length - 1] == L' '))
        reason[--length] = L'\0';
    wchar_t message[1024];
    std::swprintf(message, sizeof message / sizeof message[0], L"%ls: %ls: %ls (error %lu)\n",
        L"" CLI_PROGRAM_NAME, what, reason, static_cast<unsigned long>(error));
    writeError(message);
    return kNotStarted;
}

}  // namespace

extern "C" __attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK consoleLauncherStart
    = onProcessStart;

extern "C" __declspec(dllexport) BOOL handOverConsoleEvents(PHANDLER_ROUTINE handler, DWORD* early)
{
    ::AcquireSRWLockExclusive(&eventLock);
    programHandler = handler;
    const bool held = eventHeld;
    *early = heldEvent;
    eventHeld = false;
    ::ReleaseSRWLockExclusive(&eventLock);
    return held;
}

int main(int argc, char* argv[])
{
    // The program's DLL by its full path: beside this file, where the zip
    // and the installer put both.
    constexpr wchar_t dll[] = L"" CLI_PROGRAM_NAME ".dll";
    static wchar_t path[32 * 1024];
    constexpr DWORD capacity = sizeof path / sizeof path[0];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, capacity);
    wchar_t* const folderEnd = length > 0 && length < capacity ? std::wcsrchr(path, L'\\') : nullptr;
    if (!folderEnd || (folderEnd - path) + 1 + sizeof dll / sizeof dll[0] > capacity)
        return cannotStart(
            L"cannot find its own folder", length == 0 ? ::GetLastError() : ERROR_FILENAME_EXCED_RANGE);
    std::wcscpy(folderEnd + 1, dll);

    const HMODULE program = ::LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!program)
        return cannotStart(
            L"cannot load " CLI_PROGRAM_NAME ".dll beside it, or a DLL that one needs", ::GetLastError());
    const FARPROC entry = ::GetProcAddress(program, kCliProgramMain);
    if (!entry)
        return cannotStart(L"" CLI_PROGRAM_NAME ".dll beside it is not the program's", ::GetLastError());
    const auto run = reinterpret_cast<decltype(&cliProgramMain)>(reinterpret_cast<void (*)()>(entry));
    return run(argc, argv);
}
