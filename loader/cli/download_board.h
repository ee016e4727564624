#pragma once

#include "board.h"
#include "boot_entry_port.h"
#include "boot_session.h"
#include "cli_log_sink.h"
#include "cli_options.h"
#include "console_output.h"
#include "preset_file_dialog.h"
#include "qt_serial_port.h"
#include "qt_supervision_timer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QEventLoop;

// What a download keeps of each board besides what every board keeps.
struct DownloadOutcome : BoardOutcome {
    // What the second-level loader was built from, when one was sent.
    std::optional<DownloadSettings> loaderSettings;
    std::int64_t recordsSent = 0;  // as the target sees them, retries included
    std::int64_t recordsRetried = 0;
    std::string log;  // as the engine wrote it, CR LF
};

// One board's download: its own engine, port, supervision timer and log, on
// the one event loop the boards share. Alone, the board's log goes to stdout
// and the progress line to stderr exactly as the program always did; in a
// gang each log goes to its own file, and the boards never wait for one
// another (the only nested waits are the --before/--after holds, which let
// every other board go on).
class DownloadBoard final : public Board, private SessionListener {
public:
    // What every board of the download shares.
    struct Setup {
        const CliOptions& options;
        const DownloadSettings& settings;
        const InputFile& file;        // the file named on the command line, as read
        std::int64_t totalLines = 0;  // for the progress; 0 when not counted
    };

    DownloadBoard(BoardPlace place, const Setup& setup);
    ~DownloadBoard() override;
    DownloadBoard(const DownloadBoard&) = delete;
    DownloadBoard& operator=(const DownloadBoard&) = delete;

    // Opens the port, then runs the download command; the board is done at
    // once when the session does not start, else when the engine has ended
    // it and the port's closing step is over.
    void start() override;
    // Stops the session where it stands: the port closed (its driver's
    // settings restored, --after not run), the log kept as written so far.
    void interrupt(int signal) override;

    bool done() const override { return done_; }
    std::string statusText() const override;
    // The records sent, with the retries; "-" where no records are sent.
    std::string amountText() const override;
    const DownloadOutcome& outcome() const override { return outcome_; }

private:
    // Fans the engine's log out to its outputs and keeps the whole text.
    class BoardLog final : public LogSink {
    public:
        void replaceAll(const std::string& text) override;
        void append(const std::string& text) override;
        void addOutput(CliLogSink& sink) { outputs_.push_back(&sink); }
        void release();
        // What comes after an interrupt is not part of the session's log.
        void freeze() { frozen_ = true; }
        const std::string& text() const { return text_; }

    private:
        std::vector<CliLogSink*> outputs_;
        std::string text_;
        bool frozen_ = false;
    };

    struct NoMenus final : MenuGate {
        void setSessionMenusVisible(bool) override {}
    };

    // SessionListener
    void recordAcknowledged(std::int64_t lineNumber) override;
    void recordSent(bool retry) override;
    void secondLoaderSent(const DownloadSettings& settings) override;
    void sessionEnded(Verdict verdict) override;

    void runCommand();
    void portClosed(const Status& result);
    void concludeSession(const Status& closed);
    void noteWholeFileSent();
    std::string closingText() const;
    void showClosing();
    void waitMs(int ms);
    void flushOutputs();
    void finish(int exitStatus, std::string verdict);

    BoardPlace place_;
    Setup setup_;
    std::string baudRateText_;
    QtSerialPort line_;
    BootEntryPort port_;
    QtSupervisionTimer timer_;
    std::unique_ptr<ConsoleOutput> console_;  // stdout and the progress line
    std::unique_ptr<ConsoleOutput> fileOutput_;
    std::vector<std::unique_ptr<CliLogSink>> sinks_;
    QTimer flushTimer_;
    BoardLog log_;
    NoMenus menus_;
    PresetFileDialog dialog_;
    BootEngine engine_;

    QEventLoop* waitLoop_ = nullptr;
    QElapsedTimer clock_;
    std::int64_t lastLine_ = 0;
    bool progress_ = false;
    bool portFailed_ = false;
    std::string portLoss_;
    bool commandRan_ = false;
    bool wholeFileSent_ = false;
    // The engine has ended the session; the port may still be closing.
    bool sessionOver_ = false;
    Verdict verdict_ = Verdict::None;
    QTimer closingTimer_;
    bool done_ = false;
    DownloadOutcome outcome_;
};

// The exit status of a session's verdict: 0 success, 3 success with an
// unknown identification byte, 1 anything else.
int exitStatusOf(Verdict verdict);
