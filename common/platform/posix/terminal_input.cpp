// The user's keys on a POSIX terminal: raw mode, and a notifier on stdin.

#include "terminal_input.h"

#include "interrupts.h"

#include <QSocketNotifier>

#include <cerrno>
#include <utility>
#include <termios.h>
#include <unistd.h>

// Switches a terminal on stdin to raw mode and passes each read to the callback from the event
// loop. A pipe or file skips the switch and is only read. The settings saved beforehand serve both
// restore() and InterruptWatch.
struct TerminalInput::Source {
    termios saved{};
    bool raw = false;
    QSocketNotifier* notifier = nullptr;

    void restore()
    {
        if (raw)
            ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // Cleared so that the destructor's stop(), coming after an explicit one, leaves the
        // terminal alone.
        raw = false;
        InterruptWatch::clearTerminalRestore();
    }
};

TerminalInput::TerminalInput(std::function<void(std::string_view)> received, QObject* parent)
    : QObject(parent), source_(std::make_unique<Source>())
{
    Source& s = *source_;
    if (::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &s.saved) == 0) {
        termios raw = s.saved;
        ::cfmakeraw(&raw);
        // An interrupt that ends the program at once puts the settings back
        // as well.
        InterruptWatch::restoreTerminalOnExit(STDIN_FILENO, s.saved);
        // Comes after the watch is told, so raw mode never starts without a way back.
        s.raw = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    s.notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(s.notifier, &QSocketNotifier::activated, this, [this, received = std::move(received)] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        // At its end a descriptor stays readable, and the notifier would fire without pause.
        if (n <= 0)
            source_->notifier->setEnabled(false);
        received(std::string_view(buffer, n > 0 ? static_cast<std::size_t>(n) : 0));
    });
}

void TerminalInput::stop()
{
    source_->notifier->setEnabled(false);
    source_->restore();
}

TerminalInput::~TerminalInput()
{
    stop();
}
