#include "cli_link.h"

#include "console.h"
#include "interrupts.h"
#include "link_reports.h"
#include "qt_serial_port.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#ifndef _WIN32
#include <QSocketNotifier>

#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// A line that takes no data for this long has failed.
constexpr int kStallMs = 10000;
// Most bytes queued in the port at once during an upload.
constexpr qint64 kUploadQueueBytes = 65536;
// The monitor has finished answering the carriage return once the line has
// been quiet this long.
constexpr int kQuietMs = 300;
constexpr char kCtrlRightBracket = 0x1D;
// Blocking waits go in pieces this long, so an interrupt ends them promptly.
constexpr int kWaitPieceMs = 100;

void say(const std::string& text)
{
    std::fprintf(stderr, "marlisk-cli: %s\n", text.c_str());
}

// A failure told on stderr and kept for the session record.
int fail(LinkSession& session, const std::string& text, int status)
{
    say(text);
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

// A bar on stderr while bytes move; only when stderr is a terminal.
class ProgressBar {
public:
    ProgressBar(const char* what, std::int64_t total) : what_(what), total_(total), shown_(isTerminal(stderr)) {}
    ~ProgressBar() { finish(); }

    void update(std::int64_t done)
    {
        if (!shown_)
            return;
        const int percent = total_ > 0 ? static_cast<int>(done * 100 / total_) : 100;
        if (percent == lastPercent_)
            return;
        lastPercent_ = percent;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r%s [%s%s] %3d%% %lld/%lld bytes", what_, std::string(filled, '#').c_str(),
                     std::string(kWidth - filled, '.').c_str(), percent, static_cast<long long>(done),
                     static_cast<long long>(total_));
        std::fflush(stderr);
    }
    void finish()
    {
        if (shown_ && lastPercent_ >= 0)
            std::fputc('\n', stderr);
        shown_ = false;
    }

private:
    const char* what_;
    std::int64_t total_;
    bool shown_;
    int lastPercent_ = -1;
};

std::string portFailure(const QtSerialPort& port)
{
    return port.portName() + ": " + port.errorString();
}

bool writeAll(QtSerialPort& port, const char* data, qint64 size)
{
    return port.write(data, size);
}

bool portGone(const QtSerialPort& port)
{
    return !port.isOpen() || port.failed();
}

// A blocking wait in pieces: true as soon as `piece` succeeds; false once
// `totalMs` have passed, the port has failed or an interrupt came.
template <typename Piece>
bool waitInPieces(const QtSerialPort& port, int totalMs, Piece piece)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (InterruptWatch::caught() != 0 || portGone(port))
            return false;
        const qint64 left = totalMs - clock.elapsed();
        if (left <= 0)
            return false;
        if (piece(static_cast<int>(std::min<qint64>(left, kWaitPieceMs))))
            return true;
    }
}

bool waitReadable(QtSerialPort& port, int totalMs)
{
    return waitInPieces(port, totalMs, [&port](int ms) { return port.waitForReadyRead(ms); });
}

// Waits until some of what was queued has been handed to the system.
bool waitSomeWritten(QtSerialPort& port, int totalMs)
{
    return waitInPieces(port, totalMs, [&port](int ms) { return port.waitForBytesWritten(ms); });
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

// Stops where the command stands: the port closed through the adapter, so the
// driver gets its settings back.
int interrupted(LinkSession& session, QtSerialPort& port)
{
    const int signal = InterruptWatch::caught();
    port.close();
    session.signal = signal;
    session.verdict = "interrupted";
    say(std::string("interrupted by ") + InterruptWatch::signalName(signal) + "; the port is closed");
    return InterruptWatch::exitStatusFor(signal);
}

// The program file could not be used. A missing one is "not found", which
// the window reports without a failure code. A signal while it was awaited
// ends the command before the port is opened.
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

int interruptedWhileReading(LinkSession& session, const std::string& path)
{
    const int signal = InterruptWatch::caught();
    session.signal = signal;
    session.verdict = "interrupted";
    say(std::string("interrupted by ") + InterruptWatch::signalName(signal) + " while reading " + path);
    return InterruptWatch::exitStatusFor(signal);
}

// Opens the link as Connect does; a failure is told on stderr.
bool openLink(QtSerialPort& port, const LinkChoice& link, bool verbose, LinkSession& session)
{
    port.setPortName(link.device);
    port.setLineSettings(link.baudRate + ",n,8,1");
    const Status opened = port.open();
    if (!opened) {
        fail(session, "cannot open " + link.device + " as " + link.baudRate + ",n,8,1: " + opened.reason(),
             CliExit::kError);
        return false;
    }
    if (verbose)
        say(link.device + ": " + describeLowLatency(port.lowLatency()));
    // Opening does what Connect does: one carriage return to the target.
    if (!writeAll(port, "\r", 1)) {
        fail(session, "cannot write to " + portFailure(port), CliExit::kError);
        return false;
    }
    return true;
}

}  // namespace

InputFile ReadProgramFile(const CliOptions& options)
{
    if (options.command == CliCommand::Terminal)
        return {};
    return readInputFile(options.file, [] { return InterruptWatch::caught() != 0; });
}

int RunUpload(const CliOptions& options, const LinkChoice& link, const InputFile& program, LinkSession& session)
{
    // What still waits in the port's queue has not been sent.
    const auto stop = [&session](QtSerialPort& line) {
        session.bytesSent = std::max<std::int64_t>(0, session.bytesSent - line.bytesToWrite());
        return interrupted(session, line);
    };
    if (program.fault == InputFile::Fault::Stopped)
        return interruptedWhileReading(session, options.file);
    if (!program.ok())
        return fail(session, programFileProblem(options.file, program).description, CliExit::kError);

    QtSerialPort port;
    if (!openLink(port, link, options.verbose, session))
        return CliExit::kError;
    QtSerialPort& line = port;
    for (const Bytes& text : options.sends) {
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
        // Echoes and prompts are not wanted here.
        line.readInput();
        sent += want;
        progress.update(sent);
    }
    // What sits in the port's queue first, in pieces; then the system's own
    // buffer, whose wait an interrupt cuts short.
    const bool drained = waitAllWritten(line) && line.drain(kStallMs);
    progress.finish();
    if (InterruptWatch::caught() != 0)
        return stop(line);
    if (!drained)
        return fail(session,
                    "cannot send everything to "
                        + (line.hungUp() ? line.portName() + ": the line hung up" : portFailure(line)),
                    CliExit::kError);
    session.verdict = std::to_string(sent) + " bytes sent";
    return CliExit::kOk;
}

int RunVerify(const CliOptions& options, const LinkChoice& link, const InputFile& program, LinkSession& session)
{
    if (program.fault == InputFile::Fault::Stopped)
        return interruptedWhileReading(session, options.file);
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
    if (!openLink(port, link, options.verbose, session))
        return CliExit::kError;
    QtSerialPort& line = port;
    const int timeoutMs = static_cast<int>(options.timeoutSeconds * 1000);

    // What the carriage return brings back (echo, prompt) is not the dump.
    QElapsedTimer quiet;
    QElapsedTimer overall;
    quiet.start();
    overall.start();
    for (;;) {
        const qint64 left = kQuietMs - quiet.elapsed();
        if (left <= 0)
            break;
        if (waitReadable(line, static_cast<int>(left))) {
            line.readInput();
            quiet.restart();
            if (overall.elapsed() > timeoutMs)
                return fail(session, "the line did not go quiet within " + std::to_string(timeoutMs / 1000.0) + " s",
                            CliExit::kNoAnswer);
        } else if (InterruptWatch::caught() != 0) {
            return interrupted(session, line);
        } else if (portGone(line)) {
            return fail(session, "cannot read from " + portFailure(line), CliExit::kError);
        }
    }
    line.readInput();

    if (!writeAll(line, "UFD", 3) || !waitAllWritten(line) || !writeAll(line, "\r", 1) || !waitAllWritten(line)) {
        if (InterruptWatch::caught() != 0)
            return interrupted(session, line);
        return fail(session, "cannot write to " + portFailure(line), CliExit::kError);
    }

    const std::size_t wanted = static_cast<std::size_t>(length + kLeadingBytes);
    Bytes answer;
    answer.reserve(wanted);
    ProgressBar progress("verify", static_cast<std::int64_t>(wanted));
    while (answer.size() < wanted) {
        if (line.bytesAvailable() == 0 && !waitReadable(line, timeoutMs)) {
            progress.finish();
            session.bytesReceived = static_cast<std::int64_t>(answer.size());
            if (InterruptWatch::caught() != 0)
                return interrupted(session, line);
            if (portGone(line))
                return fail(session, "cannot read from " + portFailure(line), CliExit::kError);
            return fail(session,
                        "no complete answer: " + std::to_string(answer.size()) + " of " + std::to_string(wanted)
                            + " bytes, then " + std::to_string(options.timeoutSeconds) + " s of silence",
                        CliExit::kNoAnswer);
        }
        const QByteArray got = line.read(static_cast<qint64>(wanted - answer.size()));
        answer.insert(answer.end(), got.begin(), got.end());
        progress.update(static_cast<std::int64_t>(answer.size()));
    }
    progress.finish();
    session.bytesReceived = static_cast<std::int64_t>(answer.size());

    const VerifyOutcome outcome = CompareFlashWithBytes(program.bytes, answer.data() + kLeadingBytes,
                                                        static_cast<std::int64_t>(answer.size()) - kLeadingBytes);
    printReport(session, VerifyReport(outcome).text);
    session.verdict = inOneLine(session.report);
    session.bytesVerified = outcome.equal ? outcome.length : outcome.position - 1;
    return outcome.equal ? CliExit::kOk : CliExit::kDifferent;
}

#ifdef _WIN32

int RunTerminal(const CliOptions&, const LinkChoice&, LinkSession& session)
{
    return fail(session, "terminal needs a POSIX system; use a terminal program on this one", CliExit::kError);
}

#else

namespace {

// stdin in raw mode for the time of the session, when it is a terminal. An
// interrupt that ends the program at once puts the settings back as well.
class RawInput {
public:
    RawInput()
    {
        if (::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &saved_) != 0)
            return;
        termios raw = saved_;
        ::cfmakeraw(&raw);
        InterruptWatch::restoreTerminalOnExit(STDIN_FILENO, saved_);
        active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~RawInput() { restore(); }
    void restore()
    {
        if (active_)
            ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
        active_ = false;
        InterruptWatch::clearTerminalRestore();
    }
    RawInput(const RawInput&) = delete;
    RawInput& operator=(const RawInput&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

}  // namespace

int RunTerminal(const CliOptions& options, const LinkChoice& link, LinkSession& session)
{
    QtSerialPort port;
    if (!openLink(port, link, options.verbose, session))
        return CliExit::kError;
    QtSerialPort& line = port;
    // In raw mode Ctrl-C goes to the target like any other key.
    say("terminal on " + link.device + " at " + link.baudRate + " baud; Ctrl-] ends it");
    RawInput raw;

    int status = CliExit::kOk;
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

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0) {
            input.setEnabled(false);
            quiet.start();
            lingerLimit.start();
            return;
        }
        const char* end = std::find(buffer, buffer + n, kCtrlRightBracket);
        if (end != buffer && !writeAll(line, buffer, end - buffer)) {
            status = fail(session, "cannot write to " + portFailure(line), CliExit::kError);
            loop.quit();
            return;
        }
        session.bytesSent += end - buffer;
        if (end != buffer + n) {
            session.verdict = "ended by Ctrl-]";
            input.setEnabled(false);
            loop.quit();
        }
    });
    port.setCommHandler([&] {
        const Bytes data = port.readInput();
        session.bytesReceived += static_cast<std::int64_t>(data.size());
        // A closed stdout drops what the target says; the terminal goes on
        // until the end of input or Ctrl-].
        writeText(stdout, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        if (!input.isEnabled() && quiet.isActive())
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
    if (InterruptWatch::caught() != 0) {
        raw.restore();
        return interrupted(session, line);
    }

    if (status == CliExit::kOk && line.isOpen() && !line.drain(kStallMs)) {
        if (InterruptWatch::caught() != 0)
            return interrupted(session, line);
        status = fail(session, "cannot send everything to " + portFailure(line), CliExit::kError);
    }
    return status;
}

#endif
