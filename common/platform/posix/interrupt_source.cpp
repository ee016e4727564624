// Interrupts on a POSIX system: signal handlers that wake the event loop
// through a pipe.

#include "interrupt_source.h"

#include "interrupts.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t caughtSignal = 0;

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

}  // namespace

namespace platform {

bool installInterruptHandlers()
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

void restoreInterruptHandlers()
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

QObject* makeInterruptNotifier(QObject* parent, const std::function<void()>& wake)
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

int caughtInterrupt()
{
    return caughtSignal;
}

void forgetCaughtInterrupt()
{
    caughtSignal = 0;
}

const char* systemSignalName(int signal)
{
    switch (signal) {
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return nullptr;
    }
}

// The descriptor is set last and cleared first, so the handler never reads
// half-written settings.
void restoreTerminalOnExit(int fd, const termios& settings)
{
    terminalFd = -1;
    terminalSettings = settings;
    terminalFd = fd;
}

void clearTerminalRestore()
{
    terminalFd = -1;
}

}  // namespace platform
