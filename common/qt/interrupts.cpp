#include "interrupts.h"

#include <QSocketNotifier>

#include <csignal>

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

#ifdef Q_OS_UNIX

constexpr std::array kWatched{SIGINT, SIGTERM, SIGHUP};

int wakePipe[2] = {-1, -1};
std::array<struct sigaction, kWatched.size()> previous{};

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

#endif

}  // namespace

InterruptWatch::InterruptWatch(QObject* parent) : QObject(parent)
{
    caughtSignal = 0;
    currentWatch = this;
#ifdef Q_OS_UNIX
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wakePipe[0] = wakePipe[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(wakePipe[0], bytes, sizeof bytes) > 0) {
        }
        // Later signals never reach here: the second one ends the program.
        notifier_->setEnabled(false);
        emit interrupted(caughtSignal);
    });

    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : kWatched)
        sigaddset(&action.sa_mask, signal);
    for (std::size_t i = 0; i < kWatched.size(); ++i)
        ::sigaction(kWatched[i], &action, &previous[i]);
#endif
}

InterruptWatch::~InterruptWatch()
{
    if (currentWatch == this)
        currentWatch = nullptr;
#ifdef Q_OS_UNIX
    if (wakePipe[0] < 0)
        return;
    for (std::size_t i = 0; i < kWatched.size(); ++i)
        ::sigaction(kWatched[i], &previous[i], nullptr);
    delete notifier_;
    ::close(wakePipe[0]);
    ::close(wakePipe[1]);
    wakePipe[0] = wakePipe[1] = -1;
#endif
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
