#include "download_board.h"

#include "cli_exit.h"
#include "cli_say.h"
#include "console.h"
#include "gang_outputs.h"
#include "gang_rules.h"
#include "interrupts.h"

#include <QEventLoop>

#include <cstring>

namespace {

// Output waits this long at most, so several records' lines go out in one
// write instead of one each.
constexpr int kFlushMs = 50;
// The closing wait's time left is redrawn this often.
constexpr int kClosingStatusMs = 200;

CommandOutcome startCommand(BootEngine& engine, CliCommand command)
{
    switch (command) {
    case CliCommand::Internal: return engine.mainRam__Click();
    case CliCommand::Bootstrap: return engine.proper__Click();
    default: return engine.main__Click();
    }
}

}  // namespace

int exitStatusOf(Verdict verdict)
{
    if (verdict == Verdict::Success)
        return CliExit::kSuccess;
    if (verdict == Verdict::UnknownIdSuccess)
        return CliExit::kDoubtfulSuccess;
    return CliExit::kFailed;
}

void DownloadBoard::BoardLog::replaceAll(const std::string& text)
{
    if (frozen_)
        return;
    text_ = text;
    for (CliLogSink* output : outputs_)
        output->replaceAll(text);
}

void DownloadBoard::BoardLog::append(const std::string& text)
{
    if (frozen_)
        return;
    text_ += text;
    for (CliLogSink* output : outputs_)
        output->append(text);
}

void DownloadBoard::BoardLog::release()
{
    for (CliLogSink* output : outputs_)
        output->release();
}

DownloadBoard::DownloadBoard(BoardPlace place, const Setup& setup)
    : place_(std::move(place)),
      setup_(setup),
      baudRateText_(setup_.options.baud),
      port_(line_, setup_.options.before, setup_.options.after, [this](int ms) { waitMs(ms); }),
      dialog_(setup_.options.file, setup_.file),
      engine_(EnginePorts{port_, timer_, log_, menus_, dialog_, setup_.settings, baudRateText_, &dialog_})
{
    outcome_.port = place_.port;
    outcome_.logFile = place_.logPath;
    line_.setPortName(place_.port);

    if (place_.alone) {
        console_ = std::make_unique<ConsoleOutput>(stdout, stderr);
        sinks_.push_back(std::make_unique<CliLogSink>(*console_, setup_.options.rawLog));
        progress_ = isTerminal(stderr) && setup_.options.command == CliCommand::Anywhere;
    }
    if (place_.logFile) {
        // The status side is never drawn: a file shows the log alone.
        fileOutput_ = std::make_unique<ConsoleOutput>(place_.logFile, stderr);
        sinks_.push_back(std::make_unique<CliLogSink>(*fileOutput_, setup_.options.rawLog));
    }
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(kFlushMs);
    QObject::connect(&flushTimer_, &QTimer::timeout, [this] { flushOutputs(); });
    for (ConsoleOutput* output : {console_.get(), fileOutput_.get()}) {
        if (!output)
            continue;
        output->setPendingHandler([this] {
            if (!flushTimer_.isActive())
                flushTimer_.start();
        });
    }
    for (const auto& sink : sinks_)
        log_.addOutput(*sink);

    // A signal is heeded at the board's next event, before the engine can
    // answer anything: nothing is sent after it.
    line_.setCommHandler([this] {
        if (interruptedNow())
            return;
        engine_.COM_OnComm();
        noteWholeFileSent();
    });
    timer_.setExpiryHandler([this] {
        if (!interruptedNow())
            engine_.Timer_Timer();
    });
    QObject::connect(&line_, &QtSerialPort::openFinished, [this](const Status&) { runCommand(); });
    QObject::connect(&line_, &QtSerialPort::closeFinished,
                     [this](const Status& result) { portClosed(result); });
    closingTimer_.setInterval(kClosingStatusMs);
    QObject::connect(&closingTimer_, &QTimer::timeout, [this] { showClosing(); });
    engine_.setListener(this);
    engine_.setTransferOptions(TransferOptions{setup_.options.mergeRecords});
}

DownloadBoard::~DownloadBoard()
{
    engine_.setListener(nullptr);
    flushOutputs();
    if (place_.logFile)
        std::fclose(place_.logFile);
}

// The port opens first, without holding up the event loop (a network port
// takes a while); the engine's own open then takes the open port, or the very
// failure, and logs it as it always does.
void DownloadBoard::start()
{
    if (done_)
        return;
    outcome_.startedAt = QDateTime::currentDateTimeUtc();
    clock_.start();
    // The settings the engine asks for at its open, so that it finds the
    // port already open for them.
    line_.setLineSettings(LineSettings::at(std::stol(baudRateText_)));
    line_.startOpen();
}

void DownloadBoard::runCommand()
{
    if (done_ || commandRan_)
        return;
    commandRan_ = true;
    if (interruptedNow())
        return;
    const CommandOutcome command = startCommand(engine_, setup_.options.command);
    // An interrupt during a --before hold has already ended the board.
    if (done_)
        return;
    log_.release();
    flushOutputs();

    if (!command.started) {
        const std::string cause = !dialog_.refusal().empty() ? dialog_.refusal() : command.cause;
        outcome_.error = cause.empty() ? "the download did not start" : cause;
        // The failure text has no final line break; on a terminal start the
        // reason on a line of its own.
        if (place_.alone && isTerminal(stdout) && isTerminal(stderr))
            std::fputs("\n", stderr);
        place_.say(outcome_.error);
        // Open and never used when the engine stopped before its open.
        line_.abort();
        finish(CliExit::kError, notStartedVerdict(outcome_.error));
        return;
    }
    outcome_.started = true;
    if (setup_.options.verbose)
        place_.say(port_.portName() + ": " + describeLowLatency(port_.lowLatency()));
    // A port that fails during the session (adapter unplugged, terminal gone)
    // is named once on stderr; the log's verdict then tells how it ended.
    QObject::connect(&line_, &QtSerialPort::portError, [this](const QString& reason) {
        if (portFailed_ || done_)
            return;
        portFailed_ = true;
        if (console_)
            console_->setStatus({});
        flushOutputs();
        portLoss_ = "lost the port " + port_.portName()
                    + " during the session: " + reason.toLocal8Bit().toStdString();
        place_.say(portLoss_);
    });
}

void DownloadBoard::interrupt(int signal)
{
    if (done_)
        return;
    if (waitLoop_)
        waitLoop_->quit();
    timer_.stop();
    log_.release();
    log_.freeze();
    if (console_)
        console_->setStatus({});
    flushOutputs();
    closingTimer_.stop();
    // What the engine had already written is handed to the system as far as
    // it takes it without waiting; nothing new is sent. Then straight to the
    // adapter, which gives the driver its settings back. The --after
    // sequence is a finished session's, not an interrupted one's. An open or
    // a closing step on its way ends here.
    line_.abort();
    outcome_.signal = signal;
    // A port lost before the signal stays the board's cause in its record.
    if (portFailed_)
        outcome_.error = portLoss_;
    if (!clock_.isValid()) {
        outcome_.startedAt = QDateTime::currentDateTimeUtc();
        clock_.start();
    }
    finish(InterruptWatch::exitStatusFor(signal), kInterruptedVerdict);
}

std::string DownloadBoard::statusText() const
{
    if (done_)
        return outcome_.verdict;
    if (sessionOver_)
        return closingText().substr(2);
    if (lastLine_ > 0)
        return progressText(lastLine_, setup_.totalLines).substr(2);
    if (line_.opening())
        return "opening the port";
    return clock_.isValid() ? "running" : "waiting";
}

std::string DownloadBoard::amountText() const
{
    return recordsText(setup_.options.command == CliCommand::Anywhere, outcome_.recordsSent, outcome_.recordsRetried);
}

void DownloadBoard::recordAcknowledged(std::int64_t lineNumber)
{
    lastLine_ = lineNumber;
    if (progress_)
        console_->setStatus(progressText(lineNumber, setup_.totalLines));
}

// The end-of-file record has its answer: the progress reaches the file's
// end while the session waits out its last supervision period.
void DownloadBoard::noteWholeFileSent()
{
    const BootSession& session = engine_.session();
    if (wholeFileSent_ || !session.eofSent || session.checksumPending || session.stopped
        || engine_.retryWaitsForQuiet())
        return;
    wholeFileSent_ = true;
    if (setup_.totalLines > 0)
        lastLine_ = setup_.totalLines;
    if (progress_ && lastLine_ > 0)
        console_->setStatus(progressText(lastLine_, setup_.totalLines));
}

// The progress as the session left it, and the closing step's time left
// once it is long enough to watch.
std::string DownloadBoard::closingText() const
{
    std::string text = "  ";
    if (lastLine_ > 0)
        text = progressText(lastLine_, setup_.totalLines) + ", ";
    return text + QtSerialPort::closingText(line_.closingTimeLeft());
}

void DownloadBoard::showClosing()
{
    if (progress_ && !done_)
        console_->setStatus(closingText());
}

void DownloadBoard::recordSent(bool retry)
{
    ++outcome_.recordsSent;
    if (retry)
        ++outcome_.recordsRetried;
}

void DownloadBoard::secondLoaderSent(const DownloadSettings& settings)
{
    outcome_.loaderSettings = settings;
}

// The engine has closed its port: the verdict waits for the port's closing
// step, which may still be carrying the last bytes to a far line.
void DownloadBoard::sessionEnded(Verdict verdict)
{
    if (done_)
        return;
    sessionOver_ = true;
    verdict_ = verdict;
    if (line_.closing()) {
        if (progress_) {
            showClosing();
            closingTimer_.start();
        }
        flushOutputs();
        return;
    }
    concludeSession(Status::success());
}

void DownloadBoard::portClosed(const Status& result)
{
    if (!sessionOver_ || done_)
        return;
    concludeSession(result);
}

// A boot-entry step that could not be carried out, or a port lost before the
// far line can have carried every byte, fails the board: the board may not
// hold what the log says, or may not have been let go.
void DownloadBoard::concludeSession(const Status& closed)
{
    closingTimer_.stop();
    // The log tells how it ended; the progress line has done its job.
    if (console_)
        console_->setStatus({});
    flushOutputs();
    int status = exitStatusOf(verdict_);
    std::string verdict = verdictOfLog(log_.text());
    if (!port_.afterFailure().empty()) {
        const std::string failure = "--after " + port_.afterFailure();
        place_.say(failure);
        outcome_.error = failure;
        status = CliExit::kError;
        verdict = failure;
    }
    // A port lost during the session has been named already. The engine's
    // verdict tells what it cost, unless it is a success that no answer of
    // the target confirms (the program image, the user's bootstrap code):
    // the far line may not have carried what was written.
    if (portFailed_ && (status == CliExit::kSuccess || status == CliExit::kDoubtfulSuccess) && !wholeFileSent_) {
        outcome_.error = portLoss_;
        status = CliExit::kError;
        verdict = portLoss_;
    }
    // Whatever the verdict, the board's record keeps why its port went.
    if (portFailed_ && outcome_.error.empty())
        outcome_.error = portLoss_;
    if (!closed && !portFailed_) {
        const std::string failure =
            "lost the port " + port_.portName() + " while closing it: " + closed.reason();
        place_.say(failure);
        outcome_.error = failure;
        status = CliExit::kError;
        verdict = failure;
    }
    finish(status, verdict);
}

// Holds a boot-entry sequence while the event loop goes on serving every
// other board. Another board's hold that begins meanwhile runs nested inside
// this one, so a hold may last longer than asked, never shorter.
void DownloadBoard::waitMs(int ms)
{
    if (ms <= 0 || done_)
        return;
    QEventLoop loop;
    QEventLoop* outer = waitLoop_;
    waitLoop_ = &loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    waitLoop_ = outer;
}

void DownloadBoard::flushOutputs()
{
    flushTimer_.stop();
    if (console_)
        console_->flush();
    if (fileOutput_)
        fileOutput_->flush();
}

void DownloadBoard::finish(int exitStatus, std::string verdict)
{
    done_ = true;
    // The log is complete now; a log file that could not take all of it is
    // told here, and costs a success its status as a lost record would.
    flushOutputs();
    if (fileOutput_ && fileOutput_->logError() != 0) {
        outcome_.logError = "cannot write the log file " + place_.logPath + ": "
                            + std::strerror(fileOutput_->logError());
        place_.say(outcome_.logError);
        exitStatus = statusAfterRecord(exitStatus, false);
    }
    outcome_.endedAt = QDateTime::currentDateTimeUtc();
    outcome_.seconds = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    outcome_.exitStatus = exitStatus;
    outcome_.verdict = std::move(verdict);
    outcome_.log = log_.text();
    if (place_.ended)
        place_.ended();
}
