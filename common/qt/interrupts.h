#pragma once

#include <QObject>

struct termios;

// Ctrl-C, SIGTERM, Ctrl-\ (SIGQUIT) and a hang-up of the controlling
// terminal for the command-line programs. The first of these signals only
// sets a flag and wakes the event loop, so the program can stop the session
// cleanly: close the port (the driver's settings come back, its lock file
// goes), keep the log, write the session record and exit with 128 + the
// signal (130 for SIGINT, 143 for SIGTERM, 131 for SIGQUIT). A second
// signal ends the program at once, with the terminal's mode restored first
// when it was changed.
//
// A signal the program was started with ignored stays ignored: nohup's
// SIGHUP, a background job's SIGINT. The first signal cuts a blocking system
// call of ours short (it fails with EINTR; the caller then finds caught() set)
// instead of letting it start again; Qt's own calls take up their wait again
// by themselves, and the event loop hears of the signal all the same.
//
// On Windows the console's events stand for the signals: Ctrl-C and
// Ctrl-Break for SIGINT, the console window closing (or a log-off, a
// shutdown) for SIGTERM, with the same exit statuses and record. A program
// started through the command-line programs' launcher takes the events over
// from it, with one that came while Windows was still loading the program.
//
// One watch at a time. Made without catchFromStart(), it installs its
// handlers when made and puts the previous ones back when it goes.
class InterruptWatch final : public QObject {
    Q_OBJECT
public:
    // For main(), before anything else, so that no moment of the program is
    // left to the default action of a signal: the handlers are installed for
    // the life of the program, SIGPIPE is ignored (a write to a closed pipe
    // fails instead of ending the program), and the watch made later reports
    // a signal that came meanwhile.
    static void catchFromStart();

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
    // "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT".
    static const char* signalName(int signal);

    // The terminal settings an immediate end puts back on `fd`; none once
    // cleared. Called around a raw-mode session.
    static void restoreTerminalOnExit(int fd, const termios& settings);
    static void clearTerminalRestore();

signals:
    // In the event loop, once, for the first signal; also for one caught
    // before the watch was made.
    void interrupted(int signal);

private:
    void report();

    QObject* notifier_ = nullptr;
    bool ownsHandlers_ = false;
    bool reported_ = false;
};
