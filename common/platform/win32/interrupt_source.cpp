// Interrupts on Windows: the console's events stand for the signals.

#include "interrupt_source.h"

#include "console_events.h"
#include "interrupts.h"
#include "windows_api.h"

#include <QWinEventNotifier>

#include <csignal>

namespace {

volatile std::sig_atomic_t caughtSignal = 0;

// Ctrl-C and Ctrl-Break count as SIGINT; the console window closing, the
// user logging off and the system shutting down as SIGTERM. The system calls
// the handler on a thread of its own.
HANDLE wakeEvent = nullptr;
bool handlerInstalled = false;
// The command-line programs' launcher, which has heard the console's events
// since the process began (cli_start/console_launcher.cpp); none when the
// program was not started through it.
HandOverConsoleEvents launcherHandOver = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    const int signal = consoleEventSignal(event);
    if (caughtSignal != 0)
        ::ExitProcess(static_cast<UINT>(InterruptWatch::exitStatusFor(signal)));
    caughtSignal = signal;
    ::SetEvent(wakeEvent);
    if (signal == SIGTERM) {
        // The system ends the program as soon as this returns, or a few
        // seconds after the console closed: wait here meanwhile, so the main
        // thread closes the port and writes the record, then exits itself.
        ::Sleep(INFINITE);
    }
    return TRUE;
}

HandOverConsoleEvents findLauncher()
{
    const FARPROC found = ::GetProcAddress(::GetModuleHandleW(nullptr), kHandOverConsoleEvents);
    return reinterpret_cast<HandOverConsoleEvents>(reinterpret_cast<void (*)()>(found));
}

}  // namespace

namespace platform {

bool installInterruptHandlers()
{
    if (!wakeEvent)
        wakeEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!wakeEvent)
        return false;
    // Through the launcher, whose handler passes the events on from now; one
    // that came before is taken as caught here.
    launcherHandOver = findLauncher();
    if (launcherHandOver) {
        DWORD early = 0;
        if (launcherHandOver(onConsoleEvent, &early)) {
            caughtSignal = consoleEventSignal(early);
            ::SetEvent(wakeEvent);
        }
        handlerInstalled = true;
        return true;
    }
    // Started with Ctrl-C ignored (start /b, a parent's CREATE_NEW_PROCESS_GROUP):
    // that was asked for, so it stays; the console closing is still heard.
    handlerInstalled = ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    return handlerInstalled;
}

void restoreInterruptHandlers()
{
    if (handlerInstalled && launcherHandOver) {
        DWORD early = 0;
        launcherHandOver(nullptr, &early);
    } else if (handlerInstalled) {
        ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    }
    handlerInstalled = false;
}

QObject* makeInterruptNotifier(QObject* parent, const std::function<void()>& wake)
{
    if (!wakeEvent)
        return nullptr;
    auto* notifier = new QWinEventNotifier(wakeEvent, parent);
    QObject::connect(notifier, &QWinEventNotifier::activated, parent, [wake] {
        ::ResetEvent(wakeEvent);
        wake();
    });
    return notifier;
}

void ignoreBrokenPipes() {}

int caughtInterrupt()
{
    return caughtSignal;
}

void forgetCaughtInterrupt()
{
    caughtSignal = 0;
}

const char* systemSignalName(int)
{
    return nullptr;
}

// A console's mode comes back with the console itself.
void restoreTerminalOnExit(int, const termios&) {}

void clearTerminalRestore() {}

}  // namespace platform
