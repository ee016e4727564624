#pragma once

#include "cli_exit.h"
#include "cli_say.h"
#include "interrupts.h"

#include <QDateTime>
#include <QJsonObject>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// How one board's session went, as every program keeps it: for the closing
// table and the board's entry in the session record. A program keeps its own
// facts beside these.
struct BoardOutcome {
    std::string port;
    std::string logFile;  // empty when the board has none
    QDateTime startedAt;
    QDateTime endedAt;
    double seconds = 0;
    bool started = false;  // the command started a session
    int signal = 0;        // the interrupt that ended it; 0 for none
    std::string verdict;
    int exitStatus = CliExit::kError;
    std::string error;  // the precise cause told on stderr
    // Why the log file holds less than the log (a full disk); told on
    // stderr. Empty when it holds all of it, or there is none.
    std::string logError;
};

// The board's entry in the session record: port, logFile, startedAt,
// endedAt, seconds, started, verdict, exitStatus, interrupted, error and
// logError. The program adds its own.
QJsonObject boardJson(const BoardOutcome& board);

// Every board named and none started: the outcomes of a run that `signal`
// ended before the boards could start, for its record.
template <typename Outcome>
std::vector<Outcome> interruptedBeforeStart(const std::vector<std::string>& ports, int signal,
                                            const std::string& cause)
{
    std::vector<Outcome> boards;
    for (const std::string& port : ports) {
        Outcome board;
        board.port = port;
        board.signal = signal;
        board.verdict = kInterruptedVerdict;
        board.exitStatus = InterruptWatch::exitStatusFor(signal);
        board.error = cause;
        boards.push_back(std::move(board));
    }
    return boards;
}

// A board's place in a run, as the runner hands it out: its port, its log
// file, how it speaks and how it says that it is done.
struct BoardPlace {
    std::string port;  // resolved: a device path or a network URL
    // The only board: its log goes to stdout, its progress to stderr.
    bool alone = false;
    // The board's log file, which the board owns from here on; none without.
    std::FILE* logFile = nullptr;
    std::string logPath;
    std::function<void(const std::string&)> say;  // one line on stderr
    std::function<void()> ended;                  // the board is done
};

// One board of a run, as the runner drives it: each program's session on a
// board implements it.
class Board {
public:
    virtual ~Board() = default;
    // Begins the session; called from the event loop, so that one board's
    // wait lets the others start.
    virtual void start() = 0;
    // Ends the session where it stands: the port dropped, nothing more sent,
    // the board done.
    virtual void interrupt(int signal) = 0;
    virtual bool done() const = 0;
    // What the board's status line shows while the boards run.
    virtual std::string statusText() const = 0;
    // The closing table's column of what went to the board.
    virtual std::string amountText() const = 0;
    virtual const BoardOutcome& outcome() const = 0;

protected:
    // A signal caught since the last look ends the session where it stands;
    // true when one was.
    bool interruptedNow()
    {
        const int signal = InterruptWatch::caught();
        if (signal != 0)
            interrupt(signal);
        return signal != 0;
    }
};
