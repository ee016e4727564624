#pragma once

#include "board.h"
#include "cli_link.h"
#include "cli_options.h"
#include "input_file.h"
#include "qt_serial_port.h"

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class LinkProgress;

// One board's upload, verify or flash: its own port and timers on the one
// event loop the boards share, so none waits for another. Each step goes on
// from the port's signals and its timers; nothing waits in a loop of its own.
//
// Alone, the board prints its report on stdout and its progress bar on
// stderr exactly as the program always did; in a gang the report goes to the
// board's log file and the progress to its status line. The board's log file
// (--log-dir) holds what a one-port run prints on stdout.
class LinkBoard final : public Board {
public:
    // What every board of the command shares.
    struct Setup {
        const CliOptions& options;
        const std::string& baudRate;  // as the command line or Marlisk.ini gave it
        const InputFile& program;     // the program file, as read once
    };

    LinkBoard(BoardPlace place, const Setup& setup);
    ~LinkBoard() override;
    LinkBoard(const LinkBoard&) = delete;
    LinkBoard& operator=(const LinkBoard&) = delete;

    void start() override;
    // The port dropped through its adapter (the driver's settings restored);
    // nothing more is sent.
    void interrupt(int signal) override;
    bool done() const override { return step_ == Step::Done; }
    std::string statusText() const override;
    // The bytes verified, or sent where nothing was verified; "-" for none.
    std::string amountText() const override;
    const LinkSession& outcome() const override { return outcome_; }

private:
    enum class Step {
        Waiting,
        Opening,
        Sending,    // the program file into the port's queue
        Draining,   // flash: until the line can have carried the upload
        Quieting,   // until the line has been quiet (after the open, or the upload)
        Asking,     // the verification command into the port's queue
        Answering,  // the dump
        Closing,
        Done,
    };

    void opened();
    void comm();
    void written();
    void portFailed(const QString& reason);
    void closed(const Status& result);

    bool checkProgram();
    void beginUpload();
    void fillQueue();
    void uploadSent();
    void drained();
    void afterWritten(void (LinkBoard::*next)());
    void beginQuiet(int quietMs, int limitMs);
    void quietOver();
    void askWritten();
    void answerComplete();
    void concludeVerification();

    // Tells the failure on stderr and ends the board with it.
    void fail(const std::string& text, int status);
    void printReport(const std::string& text);
    void output(const std::string& text);
    bool send(const char* data, qint64 size);
    void noteWritten(std::int64_t bytes);
    void restartStall();
    void stalled();
    std::string portFailure() const;
    void finish(int status);

    BoardPlace place_;
    Setup setup_;
    long rate_;
    QtSerialPort line_;
    Step step_ = Step::Waiting;
    bool openTaken_ = false;
    std::unique_ptr<LinkProgress> progress_;

    Bytes incoming_;
    Bytes answer_;
    std::size_t wanted_ = 0;
    int askStep_ = 0;  // the verification command goes in two writes
    // The line has carried everything written by then, at its rate.
    std::chrono::steady_clock::time_point lineFreeAt_{};

    QTimer stallTimer_;    // the port took nothing for too long
    QTimer quietTimer_;    // the line has been quiet long enough
    QTimer silenceTimer_;  // no answer in time
    QTimer drainTimer_;    // the line's own time
    QTimer closingTick_;   // the closing step's time left, on the progress
    QElapsedTimer quietClock_;
    int quietLimitMs_ = 0;
    QElapsedTimer clock_;
    LinkSession outcome_;
};
