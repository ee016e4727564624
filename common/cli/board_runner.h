#pragma once

#include "board.h"
#include "interrupts.h"
#include "same_file.h"
#include "status_lines.h"

#include <QEventLoop>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// A command run on one board or on several at once (a gang), one board per
// --port. The runner keeps what the boards share: their ports, a log file
// each under --log-dir, their status lines on a terminal, the one event loop
// on which none waits for another, a signal that ends them all, the closing
// table and the exit status of the worst. What a board does is the
// program's (Board).
//
// Made first thing in a command, so that a signal before the boards start
// still ends the run with a record that says so: the interrupt watch is the
// runner's, and the event loop hears of such a signal once it runs.
class BoardRunner {
public:
    // `ports` as given on the command line. Each board logs to a file of its
    // own in `logDir` (default: the current folder) when there are several,
    // or when a folder is given.
    BoardRunner(const std::vector<std::string>& ports, const std::optional<std::string>& logDir);
    ~BoardRunner();
    BoardRunner(const BoardRunner&) = delete;
    BoardRunner& operator=(const BoardRunner&) = delete;

    // The ports resolved (a number n made port n), one per board.
    const std::vector<std::string>& ports() const { return ports_; }
    bool several() const { return ports_.size() > 1; }
    // Whether the boards' status lines are drawn: several boards, and stdout
    // is a terminal.
    bool live() const { return live_; }

    // What a session record must not replace besides the inputs: the log
    // files and the log folder.
    std::vector<NamedFile> outputs() const;
    // Why a log file cannot be written when it would replace one of
    // `inputs`; empty when none would.
    std::string logClash(const std::vector<NamedFile>& inputs) const;
    // Makes the log folder and opens every log file, before any board
    // starts, so a folder that cannot take them stops nothing half-way. Why
    // it could not; empty when it did.
    std::string openLogs();

    // Board i's place: its port and log file (the board owns the file from
    // here on), and how it speaks: on stderr, its port named first in a gang,
    // the status lines out of the way.
    BoardPlace place(std::size_t board);

    // Runs the boards (one per port, in order) until each is done, or until
    // a signal ends them all; then the closing table of several boards on
    // stdout, its column of what went to each board under `amountHeading`,
    // and what a signal did. The exit status: the signal's, or the worst
    // board's.
    int run(const std::vector<Board*>& boards, std::string_view amountHeading);

    // Makes a board of type `B` from `setup` for each port and runs them
    // all: the exit status, and each board's outcome in the ports' order.
    template <typename B, typename Setup>
    auto runBoards(const Setup& setup, std::string_view amountHeading)
    {
        std::vector<std::unique_ptr<B>> boards;
        std::vector<Board*> running;
        for (std::size_t i = 0; i < ports().size(); ++i)
            running.push_back(boards.emplace_back(std::make_unique<B>(place(i), setup)).get());
        const int status = run(running, amountHeading);
        std::vector<std::decay_t<decltype(boards.front()->outcome())>> outcomes;
        for (const auto& board : boards)
            outcomes.push_back(board->outcome());
        return std::pair{status, std::move(outcomes)};
    }

private:
    void say(const std::string& port, const std::string& text);
    void boardEnded();
    void drawStatus();

    InterruptWatch interrupts_;
    std::vector<std::string> ports_;
    std::optional<std::string> logDir_;
    bool live_;
    StatusLines statusLines_;
    std::vector<std::string> logPaths_;
    std::vector<std::FILE*> logFiles_;
    std::vector<Board*> boards_;
    QEventLoop loop_;
};
