#include "board_run.h"

#include "cli_commands.h"
#include "console.h"
#include "gang_rules.h"
#include "interrupts.h"

#include <QEventLoop>


namespace {

// Output waits this long at most, so several records' lines go out in one
// write instead of one each.
constexpr int kFlushMs = 50;

CommandOutcome startCommand(BootEngine& engine, CliCommand command)
{
    switch (command) {
    case CliCommand::Internal: return engine.mainRam__Click();
    case CliCommand::Bootstrap: return engine.proper__Click();
    default: return engine.main__Click();
    }
}

constexpr const char* kInterrupted = "interrupted";

}  // namespace

int exitStatusOf(Verdict verdict)
{
    if (verdict == Verdict::Success)
        return CliExit::kSuccess;
    if (verdict == Verdict::UnknownIdSuccess)
        return CliExit::kUnknownId;
    return CliExit::kFailed;
}

void BoardRun::BoardLog::replaceAll(const std::string& text)
{
    if (frozen_)
        return;
    text_ = text;
    for (CliLogSink* output : outputs_)
        output->replaceAll(text);
}

void BoardRun::BoardLog::append(const std::string& text)
{
    if (frozen_)
        return;
    text_ += text;
    for (CliLogSink* output : outputs_)
        output->append(text);
}

void BoardRun::BoardLog::release()
{
    for (CliLogSink* output : outputs_)
        output->release();
}

BoardRun::BoardRun(Setup setup)
    : setup_(std::move(setup)),
      baudRateText_(setup_.options.baud),
      port_(line_, setup_.options.before, setup_.options.after, [this](int ms) { waitMs(ms); }),
      dialog_(setup_.options.file, setup_.file),
      engine_(EnginePorts{port_, timer_, log_, menus_, dialog_, setup_.settings, baudRateText_, &dialog_})
{
    outcome_.port = setup_.port;
    outcome_.logFile = setup_.logFilePath;
    line_.setPortName(setup_.port);

    if (setup_.toStdout) {
        console_ = std::make_unique<ConsoleOutput>(stdout, stderr);
        sinks_.push_back(std::make_unique<CliLogSink>(*console_, setup_.options.rawLog));
        progress_ = isTerminal(stderr) && setup_.options.command == CliCommand::Anywhere;
    }
    if (setup_.logFile) {
        // The status side is never drawn: a file shows the log alone.
        fileOutput_ = std::make_unique<ConsoleOutput>(setup_.logFile, stderr);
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

    line_.setCommHandler([this] { engine_.COM_OnComm(); });
    timer_.setExpiryHandler([this] { engine_.Timer_Timer(); });
    engine_.setListener(this);
    engine_.setTransferOptions(TransferOptions{setup_.options.mergeRecords});
}

BoardRun::~BoardRun()
{
    engine_.setListener(nullptr);
    flushOutputs();
    if (setup_.logFile)
        std::fclose(setup_.logFile);
}

void BoardRun::start()
{
    if (done_)
        return;
    outcome_.startedAt = QDateTime::currentDateTimeUtc();
    clock_.start();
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
        if (setup_.toStdout && isTerminal(stdout) && isTerminal(stderr))
            std::fputs("\n", stderr);
        setup_.say(outcome_.error);
        finish(CliExit::kNotStarted, notStartedVerdict(outcome_.error));
        return;
    }
    outcome_.started = true;
    if (setup_.options.verbose)
        setup_.say(port_.portName() + ": " + describeLowLatency(port_.lowLatency()));
    // A port that fails during the session (adapter unplugged, terminal gone)
    // is named once on stderr; the log's verdict then tells how it ended.
    QObject::connect(&line_, &QtSerialPort::portError, [this](const QString& reason) {
        if (portFailed_ || done_)
            return;
        portFailed_ = true;
        if (console_)
            console_->setStatus({});
        flushOutputs();
        setup_.say("lost the port " + port_.portName() + " during the session: " + reason.toLocal8Bit().toStdString());
    });
}

void BoardRun::interrupt(int signal)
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
    // What the engine had already written is handed to the system as far as
    // it takes it without waiting; nothing new is sent. Then straight to the
    // adapter, which gives the driver its settings back. The --after
    // sequence is a finished session's, not an interrupted one's.
    if (line_.bytesToWrite() > 0)
        line_.waitForBytesWritten(0);
    line_.close();
    outcome_.signal = signal;
    if (!clock_.isValid()) {
        outcome_.startedAt = QDateTime::currentDateTimeUtc();
        clock_.start();
    }
    finish(InterruptWatch::exitStatusFor(signal), kInterrupted);
}

std::string BoardRun::statusText() const
{
    if (done_)
        return outcome_.verdict;
    if (lastLine_ > 0)
        return progressText(lastLine_, setup_.totalLines).substr(2);
    return clock_.isValid() ? "running" : "waiting";
}

void BoardRun::recordAcknowledged(std::int64_t lineNumber)
{
    lastLine_ = lineNumber;
    if (progress_)
        console_->setStatus(progressText(lineNumber, setup_.totalLines));
}

void BoardRun::recordSent(bool retry)
{
    ++outcome_.recordsSent;
    if (retry)
        ++outcome_.recordsRetried;
}

void BoardRun::secondLoaderSent(const DownloadSettings& settings)
{
    outcome_.loaderSettings = settings;
}

void BoardRun::sessionEnded(Verdict verdict)
{
    if (done_)
        return;
    // The log tells how it ended; the progress line has done its job.
    if (console_)
        console_->setStatus({});
    flushOutputs();
    if (!port_.afterFailure().empty())
        setup_.say("--after " + port_.afterFailure());
    finish(exitStatusOf(verdict), verdictOfLog(log_.text()));
}

// Holds a boot-entry sequence while the event loop goes on serving every
// other board. Another board's hold that begins meanwhile runs nested inside
// this one, so a hold may last longer than asked, never shorter.
void BoardRun::waitMs(int ms)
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

void BoardRun::flushOutputs()
{
    flushTimer_.stop();
    if (console_)
        console_->flush();
    if (fileOutput_)
        fileOutput_->flush();
}

void BoardRun::finish(int exitStatus, std::string verdict)
{
    done_ = true;
    outcome_.endedAt = QDateTime::currentDateTimeUtc();
    outcome_.seconds = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    outcome_.exitStatus = exitStatus;
    outcome_.verdict = std::move(verdict);
    outcome_.log = log_.text();
    if (setup_.ended)
        setup_.ended();
}
