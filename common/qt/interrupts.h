#pragma once

#include <QObject>

class QSocketNotifier;
struct termios;

// Ctrl-C, SIGTERM and a hang-up of the controlling terminal for the
// command-line programs. The first of these signals only sets a flag and wakes
// the event loop through a pipe, so the program can stop the session cleanly:
// close the port (the driver's settings come back), keep the log, write the
// session record and exit with 128 + the signal (130 for SIGINT, 143 for
// SIGTERM). A second signal ends the program at once, with the terminal's mode
// restored first when it was changed.
//
// One watch at a time; it installs its handlers when made and puts the
// previous ones back when it goes.
class InterruptWatch final : public QObject {
    Q_OBJECT
public:
    explicit InterruptWatch(QObject* parent = nullptr);
    ~InterruptWatch() override;
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // The watch in force, for code far from where it was made; none when
    // no watch is.
    static InterruptWatch* current();

    // The first signal caught, 0 while none was. For loops that block in
    // bounded waits instead of returning to the event loop.
    static int caught();
    static int exitStatusFor(int signal) { return 128 + signal; }
    // "SIGINT", "SIGTERM", "SIGHUP".
    static const char* signalName(int signal);

    // The terminal settings an immediate end puts back on `fd`; none once
    // cleared. Called around a raw-mode session.
    static void restoreTerminalOnExit(int fd, const termios& settings);
    static void clearTerminalRestore();

signals:
    // In the event loop, once, for the first signal.
    void interrupted(int signal);

private:
    QSocketNotifier* notifier_ = nullptr;
};
