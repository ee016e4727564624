#pragma once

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

// How one board's download went, for the closing table and the session
// record.
struct BoardOutcome {
    std::string port;
    std::string logFile;  // empty when the log went to stdout only
    QDateTime startedAt;
    QDateTime endedAt;
    double seconds = 0;
    bool started = false;  // the command started a session
    int signal = 0;        // the interrupt that ended it; 0 for none
    // What the second-level loader was built from, when one was sent.
    std::optional<DownloadSettings> loaderSettings;
    std::int64_t recordsSent = 0;  // as the target sees them, retries included
    std::int64_t recordsRetried = 0;
    std::string verdict;
    int exitStatus = 2;
    std::string error;  // the precise cause told on stderr
    std::string log;    // as the engine wrote it, CR LF
    // Why the log file holds less than the log (a full disk); told on
    // stderr. Empty when it holds all of it, or there is none.
    std::string logError;
};

// One board's download: its own engine, port, supervision timer and log, on
// the one event loop the boards share. With one board the log goes to stdout
// and the progress line to stderr exactly as the program always did; in a gang
// each log goes to its own file, and the boards never wait for one another
// (the only nested waits are the --before/--after holds, which let every
// other board go on).
class BoardRun final : private SessionListener {
public:
    struct Setup {
        const CliOptions& options;
        const DownloadSettings& settings;
        const InputFile& file;  // the file named on the command line, as read
        std::string port;       // resolved: a device path or a network URL
        bool toStdout = false;
        // The board's log file, owned from here on; none without.
        std::FILE* logFile = nullptr;
        std::string logFilePath;
        std::int64_t totalLines = 0;  // for the progress; 0 when not counted
        std::function<void(const std::string&)> say;  // one line on stderr
        std::function<void()> ended;                  // the board is done
    };

    explicit BoardRun(Setup setup);
    ~BoardRun() override;
    BoardRun(const BoardRun&) = delete;
    BoardRun& operator=(const BoardRun&) = delete;

    // Opens the port, then runs the download command; the board is done at
    // once when the session does not start, else when the engine has ended
    // it and the port's closing step is over.
    void start();
    // Stops the session where it stands: the port closed (its driver's
    // settings restored, --after not run), the log kept as written so far.
    void interrupt(int signal);

    bool done() const { return done_; }
    const BoardOutcome& outcome() const { return outcome_; }
    // What a live status line shows for the board.
    std::string statusText() const;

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
    // Ends the board when a signal has come; true then.
    bool interruptedNow();
    void portClosed(const Status& result);
    void concludeSession(const Status& closed);
    void noteWholeFileSent();
    std::string closingText() const;
    void showClosing();
    void waitMs(int ms);
    void flushOutputs();
    void finish(int exitStatus, std::string verdict);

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
    BoardOutcome outcome_;
};

// The exit status of a session's verdict: 0 success, 3 success with an
// unknown identification byte, 1 anything else.
int exitStatusOf(Verdict verdict);
