#include "link_board.h"

#include "cli_exit.h"
#include "cli_say.h"
#include "console.h"
#include "gang_outputs.h"
#include "interrupts.h"
#include "link_reports.h"

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// Most bytes queued in the port at once during an upload.
constexpr qint64 kUploadQueueBytes = 65536;

// The report in one line, for the record's verdict.
std::string inOneLine(const std::string& report)
{
    std::string line;
    for (char c : report) {
        const bool lineBreak = c == '\r' || c == '\n';
        if (lineBreak && (line.empty() || line.back() == ' '))
            continue;
        line += lineBreak ? ' ' : c;
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

// "3 s", "2.5 s": as the user wrote the timeout, not with six decimals.
std::string secondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

int milliseconds(double seconds)
{
    return static_cast<int>(seconds * 1000);
}

// The program file could not be used. A missing one is "not found", which
// the window reports without a failure code. (A signal while it was awaited
// has ended the run before the command.)
struct ProgramFileProblem {
    std::optional<Failure> failure;
    std::string description;
};
ProgramFileProblem programFileProblem(const std::string& path, const InputFile& program)
{
    const bool missing = program.fault == InputFile::Fault::Folder
                         || (program.fault == InputFile::Fault::Open
                             && (program.error == ENOENT || program.error == ENOTDIR));
    if (missing)
        return {std::nullopt, "cannot find " + path};
    const std::string description = inputFailure(path, program);
    return {Failure{LinkCode::kFileRead, description}, description};
}

}  // namespace

// How far the bytes of a step have come: a bar on stderr while they move,
// only for a board alone with stderr a terminal, and the text of the board's
// status line in a gang. Once every byte of an upload is on its way it says
// that the port is closing, and how long the far line still needs, when that
// is known.
class LinkProgress {
public:
    explicit LinkProgress(bool shown) : shown_(shown) {}
    ~LinkProgress() { finish(); }

    void begin(const char* what, std::int64_t total)
    {
        finish();
        what_ = what;
        total_ = total;
        lastPercent_ = -1;
        done_ = 0;
        suffix_.clear();
        drawn_ = 0;
        last_.clear();
        active_ = true;
    }
    void update(std::int64_t done)
    {
        done_ = done;
        const int percent = total_ > 0 ? static_cast<int>(done * 100 / total_) : 100;
        if (percent == lastPercent_)
            return;
        lastPercent_ = percent;
        draw();
    }
    void closing(std::optional<std::chrono::milliseconds> left)
    {
        lastPercent_ = 100;
        done_ = total_;
        suffix_ = ", " + QtSerialPort::closingText(left);
        draw();
    }
    void finish()
    {
        if (shown_ && drawn_ > 0)
            std::fputc('\n', stderr);
        drawn_ = 0;
        active_ = false;
    }
    // "upload  45% 29491/65536 bytes", for a status line.
    std::string text() const { return what_ + counts() + suffix_; }

private:
    std::string counts() const
    {
        char counts[64];
        std::snprintf(counts, sizeof counts, " %3d%% %lld/%lld bytes", std::max(lastPercent_, 0),
                      static_cast<long long>(done_), static_cast<long long>(total_));
        return counts;
    }
    void draw()
    {
        if (!shown_ || !active_)
            return;
        constexpr int kWidth = 40;
        const int filled = lastPercent_ * kWidth / 100;
        // Built by appending: GCC 12 at -O3 warns wrongly about "\r" + a
        // temporary string.
        std::string line = "\r";
        line.append(what_).append(" [").append(static_cast<std::size_t>(filled), '#');
        line.append(static_cast<std::size_t>(kWidth - filled), '.').append("]").append(counts()).append(suffix_);
        if (line == last_)
            return;
        last_ = line;
        const std::size_t length = line.size();
        // A shorter line than the last one wipes what would be left over.
        if (length < drawn_)
            line += std::string(drawn_ - length, ' ');
        drawn_ = length;
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }

    bool shown_;
    bool active_ = false;
    std::string what_;
    std::int64_t total_ = 0;
    int lastPercent_ = -1;
    std::int64_t done_ = 0;
    std::string suffix_;
    std::size_t drawn_ = 0;
    std::string last_;
};

LinkBoard::LinkBoard(BoardPlace place, const Setup& setup)
    : place_(std::move(place)),
      setup_(setup),
      rate_(std::max(1L, std::strtol(setup_.baudRate.c_str(), nullptr, 10))),
      progress_(std::make_unique<LinkProgress>(place_.alone && isTerminal(stderr)))
{
    outcome_.port = place_.port;
    outcome_.logFile = place_.logPath;

    line_.setCommHandler([this] { comm(); });
    QObject::connect(&line_, &QtSerialPort::openFinished, [this](const Status&) { opened(); });
    // A port may tell these inside the write that caused them: each step
    // goes on from the event loop instead, once the write has returned.
    QObject::connect(&line_, &QtSerialPort::bytesWritten, &line_, [this](qint64) { written(); },
                     Qt::QueuedConnection);
    QObject::connect(&line_, &QtSerialPort::portError, &line_, [this](const QString& reason) { portFailed(reason); },
                     Qt::QueuedConnection);
    QObject::connect(&line_, &QtSerialPort::closeFinished, [this](const Status& result) { closed(result); });

    for (QTimer* timer : {&stallTimer_, &quietTimer_, &silenceTimer_, &drainTimer_})
        timer->setSingleShot(true);
    stallTimer_.setInterval(kStallMs);
    QObject::connect(&stallTimer_, &QTimer::timeout, [this] { stalled(); });
    QObject::connect(&quietTimer_, &QTimer::timeout, [this] { quietOver(); });
    QObject::connect(&drainTimer_, &QTimer::timeout, [this] {
        if (!interruptedNow())
            beginQuiet(milliseconds(setup_.options.settleSeconds),
                       milliseconds(setup_.options.timeoutSeconds + setup_.options.settleSeconds));
    });
    silenceTimer_.setInterval(milliseconds(setup_.options.timeoutSeconds));
    QObject::connect(&silenceTimer_, &QTimer::timeout, [this] {
        if (interruptedNow())
            return;
        progress_->finish();
        outcome_.bytesReceived = static_cast<std::int64_t>(answer_.size());
        fail("no complete answer: " + std::to_string(answer_.size()) + " of " + std::to_string(wanted_)
                 + " bytes, then " + secondsText(setup_.options.timeoutSeconds) + " of silence",
             CliExit::kNoAnswer);
    });
    closingTick_.setInterval(kClosingTickMs);
    QObject::connect(&closingTick_, &QTimer::timeout, [this] { progress_->closing(line_.closingTimeLeft()); });
}

LinkBoard::~LinkBoard()
{
    progress_->finish();
    if (place_.logFile)
        std::fclose(place_.logFile);
}

void LinkBoard::start()
{
    if (step_ != Step::Waiting)
        return;
    outcome_.startedAt = QDateTime::currentDateTimeUtc();
    clock_.start();
    if (!checkProgram())
        return;
    step_ = Step::Opening;
    line_.setPortName(place_.port);
    line_.setLineSettings(setup_.baudRate + ",n,8,1");
    // Opens without holding up the event loop: a network port takes a while,
    // and the other boards go on meanwhile.
    line_.startOpen();
}

// The program file as read, before the port opens: a file that cannot be
// used sends nothing, not even --send.
bool LinkBoard::checkProgram()
{
    const CliOptions& options = setup_.options;
    const InputFile& program = setup_.program;
    const bool verify = options.command == CliCommand::Verify;
    if (!program.ok()) {
        const ProgramFileProblem problem = programFileProblem(options.file, program);
        if (verify)
            printReport(FormatErrorText(LinkText::kErrorComparisonFile, problem.failure.value_or(Failure{})));
        fail(problem.description, CliExit::kError);
        return false;
    }
    const auto length = static_cast<std::int64_t>(program.bytes.size());
    // An empty program is most often a step before that failed (a pipe from
    // a tool that found nothing); the monitor would wait for bytes in vain.
    if (length == 0) {
        fail(options.file + " is empty: there is nothing to " + std::string(commandName(options.command)),
             CliExit::kError);
        return false;
    }
    // A flash that could not be verified is not started either.
    if (options.command != CliCommand::Upload && length > kLargestVerifiableFile) {
        const Failure tooLarge = TooLargeToVerify(options.file, length);
        printReport(FormatErrorText(LinkText::kErrorTooLargeToVerify, tooLarge));
        outcome_.error = tooLarge.description;
        outcome_.verdict = notStartedVerdict(inOneLine(outcome_.report));
        finish(CliExit::kError);
        return false;
    }
    return true;
}

// Opening does what Connect does: one carriage return to the target.
void LinkBoard::opened()
{
    if (step_ != Step::Opening || openTaken_)
        return;
    // Taking the result may tell it once more, from a wait of its own.
    openTaken_ = true;
    const Status result = line_.open();
    if (interruptedNow())
        return;
    if (!result) {
        fail("cannot open " + place_.port + " as " + setup_.baudRate + ",n,8,1: " + result.reason(), CliExit::kError);
        return;
    }
    outcome_.started = true;
    if (setup_.options.verbose)
        place_.say(place_.port + ": " + describeLowLatency(line_.lowLatency()));
    if (!send("\r", 1)) {
        fail("cannot write to " + portFailure(), CliExit::kError);
        return;
    }
    if (setup_.options.command == CliCommand::Verify)
        beginQuiet(kQuietMs, milliseconds(setup_.options.timeoutSeconds));
    else
        beginUpload();
}

void LinkBoard::beginUpload()
{
    for (const Bytes& text : setup_.options.sends) {
        if (!send(reinterpret_cast<const char*>(text.data()), static_cast<qint64>(text.size()))) {
            fail("cannot write to " + portFailure(), CliExit::kError);
            return;
        }
    }
    step_ = Step::Sending;
    progress_->begin("upload", static_cast<std::int64_t>(setup_.program.bytes.size()));
    fillQueue();
}

// Keeps the port's queue filled: the next piece goes once the queue is
// short again, so the file is never held twice in memory.
void LinkBoard::fillQueue()
{
    const auto length = static_cast<std::int64_t>(setup_.program.bytes.size());
    std::int64_t& sent = outcome_.bytesSent;
    while (sent < length) {
        if (line_.bytesToWrite() > kUploadQueueBytes) {
            if (!stallTimer_.isActive())
                stallTimer_.start();
            return;
        }
        const std::int64_t want = std::min<std::int64_t>(length - sent, kFileChunkBytes);
        if (!send(setup_.program.bytes.data() + sent, want)) {
            fail("cannot write to " + portFailure(), CliExit::kError);
            return;
        }
        sent += want;
        progress_->update(sent);
    }
    uploadSent();
}

void LinkBoard::uploadSent()
{
    stallTimer_.stop();
    if (setup_.options.command == CliCommand::Flash) {
        // The port stays open: the verification follows on the same line.
        step_ = Step::Draining;
        afterWritten(&LinkBoard::drained);
        return;
    }
    // Done only once the closing step is: every byte has reached the line,
    // over a network port the far line has had the time for it at the rate
    // given, and the connection ended without loss.
    step_ = Step::Closing;
    progress_->closing(std::nullopt);
    closingTick_.start();
    line_.close();
}

// Every byte is with the system; the verification waits until the line can
// have carried them all and the monitor has had its time to take them (it
// ends a load after a pause of the line, then writes its flash).
void LinkBoard::drained()
{
    stallTimer_.stop();
    progress_->finish();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(lineFreeAt_
                                                                            - std::chrono::steady_clock::now());
    drainTimer_.start(static_cast<int>(std::max<std::int64_t>(0, left.count())));
}

// Goes on with `next` once the port has handed everything queued to the
// system (written() looks again at each write); the stall timer watches
// meanwhile.
void LinkBoard::afterWritten(void (LinkBoard::*next)())
{
    if (line_.bytesToWrite() == 0)
        (this->*next)();
    else
        stallTimer_.start();
}

void LinkBoard::beginQuiet(int quietMs, int limitMs)
{
    step_ = Step::Quieting;
    incoming_.clear();
    quietLimitMs_ = limitMs;
    quietClock_.start();
    quietTimer_.start(quietMs);
}

// The line has been quiet: what came meanwhile (the echo and prompt of the
// carriage return, the monitor's answer to the load) is not the dump.
void LinkBoard::quietOver()
{
    if (interruptedNow())
        return;
    incoming_.clear();
    step_ = Step::Asking;
    askStep_ = 0;
    if (!send("UFD", 3)) {
        fail("cannot write to " + portFailure(), CliExit::kError);
        return;
    }
    afterWritten(&LinkBoard::askWritten);
}

// The command and its carriage return go out one after the other, each
// once the one before has left.
void LinkBoard::askWritten()
{
    stallTimer_.stop();
    if (interruptedNow())
        return;
    if (askStep_ == 0) {
        askStep_ = 1;
        if (!send("\r", 1)) {
            fail("cannot write to " + portFailure(), CliExit::kError);
            return;
        }
        afterWritten(&LinkBoard::askWritten);
        return;
    }
    step_ = Step::Answering;
    wanted_ = setup_.program.bytes.size() + static_cast<std::size_t>(kLeadingBytes);
    answer_.clear();
    answer_.reserve(wanted_);
    // The echo of the command may be in already.
    const std::size_t take = std::min(incoming_.size(), wanted_);
    answer_.insert(answer_.end(), incoming_.begin(), incoming_.begin() + static_cast<std::ptrdiff_t>(take));
    incoming_.clear();
    progress_->begin("verify", static_cast<std::int64_t>(wanted_));
    progress_->update(static_cast<std::int64_t>(answer_.size()));
    if (answer_.size() >= wanted_)
        answerComplete();
    else
        silenceTimer_.start();
}

void LinkBoard::comm()
{
    if (step_ == Step::Done)
        return;
    // A signal is heeded at the board's next event: nothing is sent after it.
    if (interruptedNow())
        return;
    const Bytes got = line_.readInput();
    if (got.empty())
        return;
    switch (step_) {
    case Step::Quieting:
        quietTimer_.start();
        if (quietClock_.elapsed() > quietLimitMs_)
            fail("the line did not go quiet within " + secondsText(quietLimitMs_ / 1000.0), CliExit::kNoAnswer);
        return;
    case Step::Asking:
        incoming_.insert(incoming_.end(), got.begin(), got.end());
        return;
    case Step::Answering: {
        const std::size_t take = std::min(got.size(), wanted_ - answer_.size());
        answer_.insert(answer_.end(), got.begin(), got.begin() + static_cast<std::ptrdiff_t>(take));
        progress_->update(static_cast<std::int64_t>(answer_.size()));
        if (answer_.size() >= wanted_)
            answerComplete();
        else
            silenceTimer_.start();
        return;
    }
    default:
        // Echoes and prompts during the upload are not wanted.
        return;
    }
}

void LinkBoard::written()
{
    if (interruptedNow())
        return;
    switch (step_) {
    case Step::Sending:
        // The line takes data: the stall is counted anew.
        if (stallTimer_.isActive())
            stallTimer_.start();
        fillQueue();
        return;
    case Step::Draining:
        // The line takes data: the stall is counted anew.
        afterWritten(&LinkBoard::drained);
        return;
    case Step::Asking:
        afterWritten(&LinkBoard::askWritten);
        return;
    default:
        return;
    }
}

void LinkBoard::stalled()
{
    if (interruptedNow())
        return;
    progress_->finish();
    const bool gone = !line_.isOpen() || line_.failed();
    if ((step_ == Step::Sending || step_ == Step::Draining) && !gone)
        fail("the line took no data for " + std::to_string(kStallMs / 1000) + " s after "
                 + std::to_string(outcome_.bytesSent - line_.bytesToWrite()) + " bytes",
             CliExit::kError);
    else
        fail("cannot write to " + portFailure(), CliExit::kError);
}

// A port that fails for good (adapter unplugged, connection lost) ends the
// board with what the system said; a failure while closing is the closing
// step's to tell.
void LinkBoard::portFailed(const QString&)
{
    switch (step_) {
    case Step::Sending:
    case Step::Draining:
    case Step::Asking:
        progress_->finish();
        fail("cannot write to " + portFailure(), CliExit::kError);
        return;
    case Step::Quieting:
    case Step::Answering:
        progress_->finish();
        outcome_.bytesReceived = static_cast<std::int64_t>(answer_.size());
        fail("cannot read from " + portFailure(), CliExit::kError);
        return;
    default:
        return;
    }
}

void LinkBoard::answerComplete()
{
    silenceTimer_.stop();
    progress_->finish();
    outcome_.bytesReceived = static_cast<std::int64_t>(answer_.size());
    // The answer is complete whatever the end of the connection does; the
    // closing step only lets the server end it in good order.
    step_ = Step::Closing;
    line_.close();
}

void LinkBoard::closed(const Status& result)
{
    if (step_ != Step::Closing)
        return;
    closingTick_.stop();
    progress_->finish();
    if (interruptedNow())
        return;
    if (setup_.options.command != CliCommand::Upload) {
        concludeVerification();
        return;
    }
    if (!result) {
        fail("cannot send everything to " + place_.port + ": " + result.reason(), CliExit::kError);
        return;
    }
    outcome_.verdict = std::to_string(outcome_.bytesSent) + " bytes sent";
    finish(CliExit::kSuccess);
}

void LinkBoard::concludeVerification()
{
    const std::string& program = setup_.program.bytes;
    const VerifyOutcome verified = CompareFlashWithBytes(program, answer_.data() + kLeadingBytes,
                                                         static_cast<std::int64_t>(answer_.size()) - kLeadingBytes);
    printReport(VerifyReport(verified).text);
    outcome_.verdict = inOneLine(outcome_.report);
    outcome_.bytesVerified = verified.equal ? verified.length : verified.position - 1;
    finish(verified.equal ? CliExit::kSuccess : CliExit::kFailed);
}

void LinkBoard::interrupt(int signal)
{
    if (step_ == Step::Done)
        return;
    progress_->finish();
    // What still waits in the port's queue has not been sent.
    if (step_ == Step::Sending || step_ == Step::Draining
        || (step_ == Step::Closing && setup_.options.command == CliCommand::Upload))
        outcome_.bytesSent = std::max<std::int64_t>(0, outcome_.bytesSent - line_.bytesToWrite());
    if (step_ == Step::Answering)
        outcome_.bytesReceived = static_cast<std::int64_t>(answer_.size());
    if (!clock_.isValid()) {
        outcome_.startedAt = QDateTime::currentDateTimeUtc();
        clock_.start();
    }
    outcome_.signal = signal;
    outcome_.verdict = kInterruptedVerdict;
    finish(InterruptWatch::exitStatusFor(signal));
}

void LinkBoard::fail(const std::string& text, int status)
{
    if (step_ == Step::Done)
        return;
    progress_->finish();
    place_.say(text);
    outcome_.error = text;
    outcome_.verdict = outcome_.started ? text : notStartedVerdict(text);
    finish(status);
}

// A report as the window would show it, with LF line breaks.
void LinkBoard::printReport(const std::string& text)
{
    std::string out = WithLineFeeds(text);
    if (out.empty() || out.back() != '\n')
        out.push_back('\n');
    output(out);
    outcome_.report = out;
}

void LinkBoard::output(const std::string& text)
{
    if (place_.alone)
        writeText(stdout, text);
    if (place_.logFile && outcome_.logError.empty()) {
        if (std::fwrite(text.data(), 1, text.size(), place_.logFile) != text.size() || std::fflush(place_.logFile) != 0)
            outcome_.logError = "cannot write the log file " + place_.logPath + ": " + std::strerror(errno);
    }
}

// Queues the bytes in the port and counts the line's time for them; false
// when the port does not take them.
bool LinkBoard::send(const char* data, qint64 size)
{
    if (!PortBytes(line_).write(data, size))
        return false;
    noteWritten(size);
    return true;
}

// The line is busy with what was written until it has carried it at its
// rate; a pause of the program's own lets it catch up meanwhile.
void LinkBoard::noteWritten(std::int64_t bytes)
{
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::duration<double> lineTime = LineSettings::at(rate_).carryTime(bytes);
    lineFreeAt_ = std::max(lineFreeAt_, now) + std::chrono::duration_cast<std::chrono::steady_clock::duration>(lineTime);
}

std::string LinkBoard::portFailure() const
{
    return line_.portName() + ": " + line_.errorString();
}

std::string LinkBoard::statusText() const
{
    switch (step_) {
    case Step::Waiting: return "waiting";
    case Step::Opening: return "opening the port";
    case Step::Sending:
    case Step::Answering: return progress_->text();
    case Step::Draining: return "upload done, the line carries the rest";
    case Step::Quieting:
        return setup_.options.command == CliCommand::Flash ? "waiting for the line to settle"
                                                           : "waiting for the line to be quiet";
    case Step::Asking: return "asking for the flash";
    case Step::Closing:
        return setup_.options.command == CliCommand::Upload ? progress_->text() : "closing the port";
    case Step::Done: break;
    }
    return outcome_.verdict;
}

std::string LinkBoard::amountText() const
{
    if (outcome_.bytesVerified)
        return std::to_string(*outcome_.bytesVerified) + " verified";
    if (setup_.options.command != CliCommand::Verify)
        return std::to_string(outcome_.bytesSent) + " sent";
    return "-";
}

void LinkBoard::finish(int status)
{
    if (step_ == Step::Done)
        return;
    for (QTimer* timer : {&stallTimer_, &quietTimer_, &silenceTimer_, &drainTimer_, &closingTick_})
        timer->stop();
    progress_->finish();
    // A port still open here ends without its closing step: the board failed
    // or was interrupted, and nothing more is sent.
    if (line_.isOpen() || line_.opening() || line_.closing())
        line_.abort();
    step_ = Step::Done;
    // The output is complete now; a log file that could not take all of it
    // costs a success its status, as a lost record would.
    if (!outcome_.logError.empty()) {
        place_.say(outcome_.logError);
        status = statusAfterRecord(status, false);
    }
    outcome_.endedAt = QDateTime::currentDateTimeUtc();
    outcome_.seconds = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    outcome_.exitStatus = status;
    if (place_.ended)
        place_.ended();
}
