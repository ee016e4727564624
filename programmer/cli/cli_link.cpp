#include "cli_link.h"

#include "cli_say.h"
#include "console.h"
#include "interrupts.h"
#include "link_reports.h"
#include "qt_serial_port.h"
#include "shown_text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "terminal_input.h"

namespace {

// A line that takes no data for this long has failed.
constexpr int kStallMs = 10000;
// Most bytes queued in the port at once during an upload.
constexpr qint64 kUploadQueueBytes = 65536;
// The monitor has finished answering the carriage return once the line has
// been quiet this long.
constexpr int kQuietMs = 300;
constexpr char kCtrlRightBracket = 0x1D;
// The closing wait's time left is redrawn this often.
constexpr int kClosingTickMs = 200;

// A failure told on stderr and kept for the session record.
int fail(LinkSession& session, const std::string& text, int status)
{
    // Port and file names are the user's bytes: a line break or an escape
    // sequence in them must not reach the terminal.
    say(shownText(text));
    session.error = text;
    session.verdict = text;
    return status;
}

// A report as the window would show it, on stdout with LF line breaks.
void printReport(LinkSession& session, const std::string& text)
{
    std::string out = WithLineFeeds(text);
    if (out.empty() || out.back() != '\n')
        out.push_back('\n');
    writeText(stdout, out);
    session.report = out;
}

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

// A bar on stderr while bytes move; only when stderr is a terminal. Once
// every byte is on its way it says that the port is closing, and how long
// the far line still needs, when that is known.
class ProgressBar {
public:
    ProgressBar(const char* what, std::int64_t total) : what_(what), total_(total), shown_(isTerminal(stderr)) {}
    ~ProgressBar() { finish(); }

    void update(std::int64_t done)
    {
        const int percent = total_ > 0 ? static_cast<int>(done * 100 / total_) : 100;
        if (percent == lastPercent_)
            return;
        lastPercent_ = percent;
        done_ = done;
        draw({});
    }
    void closing(std::optional<std::chrono::milliseconds> left)
    {
        lastPercent_ = 100;
        done_ = total_;
        draw(", " + QtSerialPort::closingText(left));
    }
    void finish()
    {
        if (shown_ && drawn_ > 0)
            std::fputc('\n', stderr);
        shown_ = false;
    }

private:
    void draw(const std::string& suffix)
    {
        if (!shown_)
            return;
        constexpr int kWidth = 40;
        const int filled = lastPercent_ * kWidth / 100;
        char counts[64];
        std::snprintf(counts, sizeof counts, " %3d%% %lld/%lld bytes", lastPercent_, static_cast<long long>(done_),
                      static_cast<long long>(total_));
        // Built by appending: GCC 12 at -O3 warns wrongly about "\r" + a
        // temporary string.
        std::string line = "\r";
        line.append(what_).append(" [").append(static_cast<std::size_t>(filled), '#');
        line.append(static_cast<std::size_t>(kWidth - filled), '.').append("]").append(counts).append(suffix);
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

    const char* what_;
    std::int64_t total_;
    bool shown_;
    int lastPercent_ = -1;
    std::int64_t done_ = 0;
    std::size_t drawn_ = 0;
    std::string last_;
};

// "3 s", "2.5 s": as the user wrote the timeout, not with six decimals.
std::string secondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

std::string portFailure(const QtSerialPort& port)
{
    return port.portName() + ": " + port.errorString();
}

bool writeAll(QtSerialPort& port, const char* data, qint64 size)
{
    return PortBytes(port).write(data, size);
}

bool portGone(const QtSerialPort& port)
{
    return !port.isOpen() || port.failed();
}

// Runs the event loop until `done` holds; false when `totalMs` pass first
// (none for a negative value), the open port fails, or an interrupt comes.
// `tick` runs every kClosingTickMs meanwhile.
bool waitFor(QtSerialPort& port, int totalMs, const std::function<bool()>& done,
             const std::function<void()>& tick = {})
{
    const auto over = [&] {
        return done() || InterruptWatch::caught() != 0 || (!port.opening() && !port.closing() && portGone(port));
    };
    if (over())
        return done();
    QEventLoop loop;
    const auto check = [&] {
        if (over())
            loop.quit();
    };
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (totalMs >= 0)
        deadline.start(totalMs);
    QTimer ticker;
    if (tick) {
        QObject::connect(&ticker, &QTimer::timeout, &loop, tick);
        ticker.start(kClosingTickMs);
    }
    QObject::connect(&port, &QtSerialPort::received, &loop, check);
    QObject::connect(&port, &QtSerialPort::bytesWritten, &loop, check);
    QObject::connect(&port, &QtSerialPort::portError, &loop, check);
    QObject::connect(&port, &QtSerialPort::openFinished, &loop, check);
    QObject::connect(&port, &QtSerialPort::closeFinished, &loop, check);
    if (InterruptWatch* watch = InterruptWatch::current())
        QObject::connect(watch, &InterruptWatch::interrupted, &loop, check);
    while (!over() && (totalMs < 0 || deadline.isActive()))
        loop.exec();
    return done();
}

// Waits until some of what was queued has been handed to the system.
bool waitSomeWritten(QtSerialPort& port, int totalMs)
{
    const qint64 queued = port.bytesToWrite();
    return waitFor(port, totalMs, [&port, queued] { return port.bytesToWrite() < queued; });
}

// Waits until everything queued has been handed to the system; a line that
// takes nothing for kStallMs has failed.
bool waitAllWritten(QtSerialPort& port)
{
    while (port.bytesToWrite() > 0)
        if (!waitSomeWritten(port, kStallMs))
            return false;
    return true;
}

// The closing step: everything written reaches the line (over a network
// port, the far line has had the time it needs for it), then the port
// closes. Its outcome; `tick` runs meanwhile.
Status closeLink(QtSerialPort& port, const std::function<void()>& tick = {})
{
    std::optional<Status> closed;
    const QMetaObject::Connection told =
        QObject::connect(&port, &QtSerialPort::closeFinished, [&closed](const Status& result) { closed = result; });
    port.close();
    waitFor(port, -1, [&closed] { return closed.has_value(); }, tick);
    QObject::disconnect(told);
    return closed.value_or(Status::failure("interrupted"));
}

// Stops where the command stands: the port dropped through the adapter, so
// the driver gets its settings back.
int interrupted(LinkSession& session, QtSerialPort& port)
{
    const int signal = InterruptWatch::caught();
    port.abort();
    session.signal = signal;
    session.verdict = kInterruptedVerdict;
    say(interruptedWithPortsClosed(signal));
    return InterruptWatch::exitStatusFor(signal);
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

// Opens the link as Connect does; a failure is told on stderr. The open
// waits in the event loop, and a signal ends it before anything is sent.
int openLink(QtSerialPort& port, const LinkChoice& link, bool verbose, LinkSession& session)
{
    port.setPortName(link.device);
    // As Connect opens it: BaudRate (from Marlisk.ini or --baud) followed by
    // ",n,8,1".
    port.setLineSettings(link.baudRate + ",n,8,1");
    const Status opened = port.open();
    if (InterruptWatch::caught() != 0)
        return interrupted(session, port);
    if (!opened)
        return fail(session, "cannot open " + link.device + " as " + link.baudRate + ",n,8,1: " + opened.reason(),
                    CliExit::kError);
    if (verbose)
        say(shownText(link.device) + ": " + describeLowLatency(port.lowLatency()));
    // Opening does what Connect does: one carriage return to the target.
    if (!writeAll(port, "\r", 1))
        return fail(session, "cannot write to " + portFailure(port), CliExit::kError);
    return CliExit::kSuccess;
}

}  // namespace

int runUpload(const CliOptions& options, const LinkChoice& link, const InputFile& program, LinkSession& session)
{
    // What still waits in the port's queue has not been sent.
    const auto stop = [&session](QtSerialPort& line) {
        session.bytesSent = std::max<std::int64_t>(0, session.bytesSent - line.bytesToWrite());
        return interrupted(session, line);
    };
    if (!program.ok())
        return fail(session, programFileProblem(options.file, program).description, CliExit::kError);
    // An empty program is most often a step before that failed (a pipe from
    // a tool that found nothing); the monitor would wait for bytes in vain.
    if (program.bytes.empty())
        return fail(session, options.file + " is empty: there is nothing to upload", CliExit::kError);

    QtSerialPort port;
    if (const int opened = openLink(port, link, options.verbose, session); opened != CliExit::kSuccess)
        return opened;
    QtSerialPort& line = port;
    // Echoes and prompts are not wanted here.
    line.setCommHandler([&line] { line.readInput(); });
    for (const Bytes& text : options.sends) {
        if (InterruptWatch::caught() != 0)
            return stop(line);
        if (!writeAll(line, reinterpret_cast<const char*>(text.data()), static_cast<qint64>(text.size())))
            return fail(session, "cannot write to " + portFailure(line), CliExit::kError);
    }

    const auto length = static_cast<std::int64_t>(program.bytes.size());
    ProgressBar progress("upload", length);
    std::int64_t& sent = session.bytesSent;
    while (sent < length) {
        const std::int64_t want = std::min<std::int64_t>(length - sent, kFileChunkBytes);
        while (line.bytesToWrite() > kUploadQueueBytes) {
            if (!waitSomeWritten(line, kStallMs)) {
                progress.finish();
                if (InterruptWatch::caught() != 0)
                    return stop(line);
                return fail(session,
                            !portGone(line) ? "the line took no data for " + std::to_string(kStallMs / 1000)
                                                  + " s after " + std::to_string(sent) + " bytes"
                                            : "cannot write to " + portFailure(line),
                            CliExit::kError);
            }
        }
        if (InterruptWatch::caught() != 0) {
            progress.finish();
            return stop(line);
        }
        if (!writeAll(line, program.bytes.data() + sent, want)) {
            progress.finish();
            return fail(session, "cannot write to " + portFailure(line), CliExit::kError);
        }
        sent += want;
        progress.update(sent);
    }
    // Done only once the closing step is: every byte has reached the line,
    // over a network port the far line has had the time for it at the rate
    // given, and the connection ended without loss. An interrupt cuts it
    // short.
    progress.closing(std::nullopt);
    const Status closed = closeLink(line, [&] { progress.closing(line.closingTimeLeft()); });
    progress.finish();
    if (InterruptWatch::caught() != 0)
        return stop(line);
    if (!closed)
        return fail(session, "cannot send everything to " + line.portName() + ": " + closed.reason(),
                    CliExit::kError);
    session.verdict = std::to_string(sent) + " bytes sent";
    return CliExit::kSuccess;
}

int runVerify(const CliOptions& options, const LinkChoice& link, const InputFile& program, LinkSession& session)
{
    if (!program.ok()) {
        const ProgramFileProblem problem = programFileProblem(options.file, program);
        printReport(session, FormatErrorText(LinkText::kErrorComparisonFile, problem.failure.value_or(Failure{})));
        return fail(session, problem.description, CliExit::kError);
    }
    const auto length = static_cast<std::int64_t>(program.bytes.size());
    if (length == 0)
        return fail(session, options.file + " is empty: there is nothing to verify", CliExit::kError);
    if (length > kLargestVerifiableFile) {
        const Failure tooLarge = TooLargeToVerify(options.file, length);
        printReport(session, FormatErrorText(LinkText::kErrorTooLargeToVerify, tooLarge));
        session.error = tooLarge.description;
        session.verdict = inOneLine(session.report);
        return CliExit::kError;
    }

    QtSerialPort port;
    if (const int opened = openLink(port, link, options.verbose, session); opened != CliExit::kSuccess)
        return opened;
    QtSerialPort& line = port;
    const int timeoutMs = static_cast<int>(options.timeoutSeconds * 1000);
    Bytes incoming;
    line.setCommHandler([&] {
        const Bytes got = line.readInput();
        incoming.insert(incoming.end(), got.begin(), got.end());
    });
    const auto waitReadable = [&](int ms) { return waitFor(line, ms, [&incoming] { return !incoming.empty(); }); };

    // What the carriage return brings back (echo, prompt) is not the dump.
    QElapsedTimer quiet;
    QElapsedTimer overall;
    quiet.start();
    overall.start();
    for (;;) {
        const qint64 left = kQuietMs - quiet.elapsed();
        if (left <= 0)
            break;
        if (waitReadable(static_cast<int>(left))) {
            incoming.clear();
            quiet.restart();
            if (overall.elapsed() > timeoutMs)
                return fail(session, "the line did not go quiet within " + secondsText(timeoutMs / 1000.0),
                            CliExit::kNoAnswer);
        } else if (InterruptWatch::caught() != 0) {
            return interrupted(session, line);
        } else if (portGone(line)) {
            return fail(session, "cannot read from " + portFailure(line), CliExit::kError);
        }
    }
    incoming.clear();

    if (InterruptWatch::caught() != 0)
        return interrupted(session, line);
    if (!writeAll(line, "UFD", 3) || !waitAllWritten(line) || InterruptWatch::caught() != 0
        || !writeAll(line, "\r", 1) || !waitAllWritten(line)) {
        if (InterruptWatch::caught() != 0)
            return interrupted(session, line);
        return fail(session, "cannot write to " + portFailure(line), CliExit::kError);
    }

    const std::size_t wanted = static_cast<std::size_t>(length + kLeadingBytes);
    Bytes answer;
    answer.reserve(wanted);
    ProgressBar progress("verify", static_cast<std::int64_t>(wanted));
    while (answer.size() < wanted) {
        if (!waitReadable(timeoutMs)) {
            progress.finish();
            session.bytesReceived = static_cast<std::int64_t>(answer.size());
            if (InterruptWatch::caught() != 0)
                return interrupted(session, line);
            if (portGone(line))
                return fail(session, "cannot read from " + portFailure(line), CliExit::kError);
            return fail(session,
                        "no complete answer: " + std::to_string(answer.size()) + " of " + std::to_string(wanted)
                            + " bytes, then " + secondsText(options.timeoutSeconds) + " of silence",
                        CliExit::kNoAnswer);
        }
        const std::size_t take = std::min(incoming.size(), wanted - answer.size());
        answer.insert(answer.end(), incoming.begin(), incoming.begin() + static_cast<std::ptrdiff_t>(take));
        incoming.clear();
        progress.update(static_cast<std::int64_t>(answer.size()));
    }
    progress.finish();
    session.bytesReceived = static_cast<std::int64_t>(answer.size());
    // The answer is complete whatever the end of the connection does; the
    // closing step only lets the server end it in good order.
    closeLink(line);
    if (InterruptWatch::caught() != 0)
        return interrupted(session, line);

    const VerifyOutcome outcome = CompareFlashWithBytes(program.bytes, answer.data() + kLeadingBytes,
                                                        static_cast<std::int64_t>(answer.size()) - kLeadingBytes);
    printReport(session, VerifyReport(outcome).text);
    session.verdict = inOneLine(session.report);
    session.bytesVerified = outcome.equal ? outcome.length : outcome.position - 1;
    return outcome.equal ? CliExit::kSuccess : CliExit::kFailed;
}

int runTerminal(const CliOptions& options, const LinkChoice& link, LinkSession& session)
{
    QtSerialPort port;
    if (const int opened = openLink(port, link, options.verbose, session); opened != CliExit::kSuccess)
        return opened;
    QtSerialPort& line = port;
    // In raw mode Ctrl-C goes to the target like any other key.
    say("terminal on " + shownText(link.device) + " at " + link.baudRate + " baud; Ctrl-] ends it");

    int status = CliExit::kSuccess;
    session.verdict = "end of input";
    QEventLoop loop;
    // After the end of input the answers still on their way are shown until
    // the line has been quiet a moment (bounded, for a line that never is).
    QTimer quiet;
    quiet.setSingleShot(true);
    quiet.setInterval(kQuietMs);
    QTimer lingerLimit;
    lingerLimit.setSingleShot(true);
    lingerLimit.setInterval(kStallMs);
    QObject::connect(&quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&lingerLimit, &QTimer::timeout, &loop, &QEventLoop::quit);

    bool typing = true;
    TerminalInput input([&](std::string_view piece) {
        // Nothing goes to the line after a signal.
        if (InterruptWatch::caught() != 0) {
            loop.quit();
            return;
        }
        if (!typing)
            return;
        if (piece.empty()) {
            typing = false;
            quiet.start();
            lingerLimit.start();
            return;
        }
        const auto end = std::find(piece.begin(), piece.end(), kCtrlRightBracket);
        const auto size = static_cast<qint64>(end - piece.begin());
        if (size > 0 && !writeAll(line, piece.data(), size)) {
            status = fail(session, "cannot write to " + portFailure(line), CliExit::kError);
            loop.quit();
            return;
        }
        session.bytesSent += size;
        if (end != piece.end()) {
            session.verdict = "ended by Ctrl-]";
            typing = false;
            input.stop();
            loop.quit();
        }
    });
    port.setCommHandler([&] {
        const Bytes data = port.readInput();
        session.bytesReceived += static_cast<std::int64_t>(data.size());
        // A closed stdout drops what the target says; the terminal goes on
        // until the end of input or Ctrl-].
        writeText(stdout, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        if (!typing && quiet.isActive())
            quiet.start();
    });
    QObject::connect(&port, &QtSerialPort::portError, &loop, [&](const QString& reason) {
        status = fail(session, line.portName() + ": " + reason.toStdString(), CliExit::kError);
        loop.quit();
    });
    if (InterruptWatch* watch = InterruptWatch::current())
        QObject::connect(watch, &InterruptWatch::interrupted, &loop, &QEventLoop::quit);
    // A signal that came before the loop ran has already been caught.
    if (InterruptWatch::caught() == 0)
        loop.exec();
    input.stop();
    if (InterruptWatch::caught() != 0)
        return interrupted(session, line);

    port.setCommHandler({});
    if (status == CliExit::kSuccess && line.isOpen()) {
        const Status closed = closeLink(line);
        if (InterruptWatch::caught() != 0)
            return interrupted(session, line);
        if (!closed)
            status = fail(session, "cannot send everything to " + line.portName() + ": " + closed.reason(),
                          CliExit::kError);
    }
    return status;
}
