#include "interrupts.h"

#include <QSocketNotifier>
#ifdef Q_OS_WIN
#include "console_events.h"

#include <QWinEventNotifier>

#include <windows.h>
#endif

#include <csignal>
#include <functional>

#ifdef Q_OS_UNIX
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

volatile std::sig_atomic_t caughtSignal = 0;
InterruptWatch* currentWatch = nullptr;
// catchFromStart() has installed the handlers for the life of the program.
bool installedForLife = false;

// --- Where the signals come from, per system ------------------------------
// installHandlers() catches the signals from then on and says whether it
// did; restoreHandlers() puts back what was there before;
// makeWakeNotifier() calls `wake` in the event loop after a signal (none
// where signals are not caught); ignoreBrokenPipes() makes a write to a closed pipe fail instead of ending
// the program.

#ifdef Q_OS_UNIX

constexpr std::array kWatched{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

int wakePipe[2] = {-1, -1};

struct Installed {
    bool active = false;
    struct sigaction previous {};
};
std::array<Installed, kWatched.size()> installed{};

// What an immediate end puts back; the descriptor is set last and cleared
// first, so the handler never reads half-written settings.
termios terminalSettings{};
volatile std::sig_atomic_t terminalFd = -1;

extern "C" void onSignal(int signal)
{
    if (caughtSignal != 0) {
        if (terminalFd >= 0)
            ::tcsetattr(terminalFd, TCSANOW, &terminalSettings);
        ::_exit(InterruptWatch::exitStatusFor(signal));
    }
    caughtSignal = signal;
    const int savedErrno = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
    errno = savedErrno;
}

bool installHandlers()
{
    if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wakePipe[0] = wakePipe[1] = -1;
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    // No SA_RESTART: a blocking call of ours (the open of a FIFO nobody
    // writes, tcdrain on a stalled line) must end at the first signal.
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    for (int signal : kWatched)
        sigaddset(&action.sa_mask, signal);

    sigset_t unblock;
    sigemptyset(&unblock);
    for (std::size_t i = 0; i < kWatched.size(); ++i) {
        struct sigaction present {};
        // Ignored by whoever started us (nohup, a shell's background job):
        // that was asked for, so it stays.
        if (::sigaction(kWatched[i], nullptr, &present) != 0 || present.sa_handler == SIG_IGN)
            continue;
        installed[i].active = ::sigaction(kWatched[i], &action, &installed[i].previous) == 0;
        if (installed[i].active)
            sigaddset(&unblock, kWatched[i]);
    }
    // A signal blocked by whoever started us would never arrive, and Ctrl-C
    // or a supervisor's SIGTERM would go unheard; one already waiting is
    // caught here.
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    return true;
}

void restoreHandlers()
{
    for (std::size_t i = 0; i < kWatched.size(); ++i) {
        if (installed[i].active)
            ::sigaction(kWatched[i], &installed[i].previous, nullptr);
        installed[i].active = false;
    }
    for (int& end : wakePipe) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

QObject* makeWakeNotifier(QObject* parent, const std::function<void()>& wake)
{
    if (wakePipe[0] < 0)
        return nullptr;
    auto* notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [wake] {
        char bytes[16];
        while (::read(wakePipe[0], bytes, sizeof bytes) > 0) {
        }
        wake();
    });
    return notifier;
}

void ignoreBrokenPipes()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

#elif defined(Q_OS_WIN)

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

bool installHandlers()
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

void restoreHandlers()
{
    if (handlerInstalled && launcherHandOver) {
        DWORD early = 0;
        launcherHandOver(nullptr, &early);
    } else if (handlerInstalled) {
        ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    }
    handlerInstalled = false;
}

QObject* makeWakeNotifier(QObject* parent, const std::function<void()>& wake)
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

#else

bool installHandlers()
{
    return false;
}

void restoreHandlers() {}

QObject* makeWakeNotifier(QObject*, const std::function<void()>&)
{
    return nullptr;
}

void ignoreBrokenPipes() {}

#endif

}  // namespace

void InterruptWatch::catchFromStart()
{
    if (installedForLife)
        return;
    caughtSignal = 0;
    ignoreBrokenPipes();
    installedForLife = installHandlers();
}

InterruptWatch::InterruptWatch(QObject* parent) : QObject(parent)
{
    currentWatch = this;
    if (!installedForLife) {
        caughtSignal = 0;
        ownsHandlers_ = installHandlers();
    }
    notifier_ = makeWakeNotifier(this, [this] { report(); });
    // Caught before the watch was made: told as soon as the event loop runs.
    if (caughtSignal != 0)
        QMetaObject::invokeMethod(this, &InterruptWatch::report, Qt::QueuedConnection);
}

InterruptWatch::~InterruptWatch()
{
    if (currentWatch == this)
        currentWatch = nullptr;
    delete notifier_;
    notifier_ = nullptr;
    if (ownsHandlers_)
        restoreHandlers();
}

void InterruptWatch::report()
{
    // Later signals never reach here: the second one ends the program.
    if (reported_ || caughtSignal == 0)
        return;
    reported_ = true;
    emit interrupted(caughtSignal);
}

InterruptWatch* InterruptWatch::current()
{
    return currentWatch;
}

int InterruptWatch::caught()
{
    return caughtSignal;
}

const char* InterruptWatch::signalName(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
#ifdef Q_OS_UNIX
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
#endif
    default: return "a signal";
    }
}

void InterruptWatch::restoreTerminalOnExit([[maybe_unused]] int fd, [[maybe_unused]] const termios& settings)
{
#ifdef Q_OS_UNIX
    terminalFd = -1;
    terminalSettings = settings;
    terminalFd = fd;
#endif
}

void InterruptWatch::clearTerminalRestore()
{
#ifdef Q_OS_UNIX
    terminalFd = -1;
#endif
}
