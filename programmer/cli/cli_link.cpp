#include "cli_link.h"

#include "link_reports.h"
#include "qt_serial_port.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <vector>

#ifndef _WIN32
#include <QSocketNotifier>

#include <csignal>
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

void say(const std::string& text)
{
    std::fprintf(stderr, "marlisk-cli: %s\n", text.c_str());
}

// A report as the window would show it, on stdout with LF line breaks.
void printReport(const std::string& text)
{
    std::string out = WithLineFeeds(text);
    if (out.empty() || out.back() != '\n')
        out.push_back('\n');
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
}

bool isTerminal(int fd)
{
#ifdef _WIN32
    (void)fd;
    return false;
#else
    return ::isatty(fd) == 1;
#endif
}

// A bar on stderr while bytes move; only when stderr is a terminal.
class ProgressBar {
public:
    ProgressBar(const char* what, std::int64_t total) : what_(what), total_(total), shown_(isTerminal(2)) {}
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

// Waits until what was written has been handed to the system.
bool waitWritten(QtSerialPort& port)
{
    return port.bytesToWrite() == 0 || port.waitForBytesWritten(kStallMs);
}

// Opens the link as Connect does; a failure is told on stderr.
bool openLink(QtSerialPort& port, const LinkChoice& link, bool verbose)
{
    port.setPortName(link.device);
    port.setLineSettings(link.baudRate + ",n,8,1");
    const Status opened = port.open();
    if (!opened) {
        say("cannot open " + link.device + " as " + link.baudRate + ",n,8,1: " + opened.reason());
        return false;
    }
    if (verbose)
        say(link.device + ": " + describeLowLatency(port.lowLatency()));
    // Opening does what Connect does: one carriage return to the target.
    if (!writeAll(port, "\r", 1)) {
        say("cannot write to " + portFailure(port));
        return false;
    }
    return true;
}

}  // namespace

int RunUpload(const CliOptions& options, const LinkChoice& link)
{
    const LinkFileInfo info = FindProgramFile(options.file);
    if (!info.found) {
        say(info.failure ? info.failure->description : "cannot find " + options.file);
        return CliExit::kError;
    }
    std::ifstream file(options.file, std::ios::binary);
    if (!file) {
        say(ProgramFileOpenFailure(options.file).description);
        return CliExit::kError;
    }

    QtSerialPort port;
    if (!openLink(port, link, options.verbose))
        return CliExit::kError;
    QtSerialPort& line = port;
    for (const Bytes& text : options.sends) {
        if (!writeAll(line, reinterpret_cast<const char*>(text.data()), static_cast<qint64>(text.size()))) {
            say("cannot write to " + portFailure(line));
            return CliExit::kError;
        }
    }

    const std::int64_t length = info.length;
    ProgressBar progress("upload", length);
    std::vector<char> chunk(kFileChunkBytes);
    std::int64_t sent = 0;
    while (sent < length) {
        const auto want = static_cast<std::streamsize>(std::min<std::int64_t>(length - sent, kFileChunkBytes));
        file.read(chunk.data(), want);
        if (file.gcount() != want) {
            progress.finish();
            say(ProgramFileEndsEarly(options.file, sent + file.gcount(), length).description);
            return CliExit::kError;
        }
        while (line.bytesToWrite() > kUploadQueueBytes) {
            if (!line.waitForBytesWritten(kStallMs)) {
                progress.finish();
                say(line.isOpen() && !line.failed()
                        ? "the line took no data for " + std::to_string(kStallMs / 1000) + " s after "
                              + std::to_string(sent) + " bytes"
                        : "cannot write to " + portFailure(line));
                return CliExit::kError;
            }
        }
        if (!writeAll(line, chunk.data(), want)) {
            progress.finish();
            say("cannot write to " + portFailure(line));
            return CliExit::kError;
        }
        // Echoes and prompts are not wanted here.
        line.readInput();
        sent += want;
        progress.update(sent);
    }
    if (!line.drain(kStallMs)) {
        progress.finish();
        say("cannot send everything to " + (line.hungUp() ? line.portName() + ": the line hung up" : portFailure(line)));
        return CliExit::kError;
    }
    progress.finish();
    return CliExit::kOk;
}

int RunVerify(const CliOptions& options, const LinkChoice& link)
{
    const LinkFileInfo info = FindProgramFile(options.file);
    if (!info.found) {
        const Failure failure = info.failure.value_or(Failure{});
        printReport(FormatErrorText(LinkText::kErrorComparisonFile, failure));
        say(info.failure ? info.failure->description : "cannot find " + options.file);
        return CliExit::kError;
    }
    const std::int64_t length = info.length;
    if (length == 0) {
        say(options.file + " is empty: there is nothing to verify");
        return CliExit::kError;
    }
    if (length > kLargestVerifiableFile) {
        printReport(FormatErrorText(LinkText::kErrorTooLargeToVerify, TooLargeToVerify(options.file, length)));
        return CliExit::kError;
    }

    QtSerialPort port;
    if (!openLink(port, link, options.verbose))
        return CliExit::kError;
    QtSerialPort& line = port;
    const int timeoutMs = static_cast<int>(options.timeoutSeconds * 1000);
    const auto portGone = [&line] { return !line.isOpen() || line.failed(); };

    // What the carriage return brings back (echo, prompt) is not the dump.
    QElapsedTimer quiet;
    QElapsedTimer overall;
    quiet.start();
    overall.start();
    for (;;) {
        const qint64 left = kQuietMs - quiet.elapsed();
        if (left <= 0)
            break;
        if (line.waitForReadyRead(static_cast<int>(left))) {
            line.readInput();
            quiet.restart();
            if (overall.elapsed() > timeoutMs) {
                say("the line did not go quiet within " + std::to_string(timeoutMs / 1000.0) + " s");
                return CliExit::kNoAnswer;
            }
        } else if (portGone()) {
            say("cannot read from " + portFailure(line));
            return CliExit::kError;
        }
    }
    line.readInput();

    if (!writeAll(line, "UFD", 3) || !waitWritten(line) || !writeAll(line, "\r", 1) || !waitWritten(line)) {
        say("cannot write to " + portFailure(line));
        return CliExit::kError;
    }

    const std::size_t wanted = static_cast<std::size_t>(length + kLeadingBytes);
    Bytes answer;
    answer.reserve(wanted);
    ProgressBar progress("verify", static_cast<std::int64_t>(wanted));
    while (answer.size() < wanted) {
        if (line.bytesAvailable() == 0 && !line.waitForReadyRead(timeoutMs)) {
            progress.finish();
            if (portGone()) {
                say("cannot read from " + portFailure(line));
                return CliExit::kError;
            }
            say("no complete answer: " + std::to_string(answer.size()) + " of " + std::to_string(wanted)
                + " bytes, then " + std::to_string(options.timeoutSeconds) + " s of silence");
            return CliExit::kNoAnswer;
        }
        const QByteArray got = line.read(static_cast<qint64>(wanted - answer.size()));
        answer.insert(answer.end(), got.begin(), got.end());
        progress.update(static_cast<std::int64_t>(answer.size()));
    }
    progress.finish();

    const VerifyOutcome outcome = CompareFlashWithFile(options.file, length, answer.data() + kLeadingBytes,
                                                       static_cast<std::int64_t>(answer.size()) - kLeadingBytes);
    if (outcome.failure) {
        printReport(FormatErrorText(LinkText::kErrorComparisonFile, *outcome.failure));
        return CliExit::kError;
    }
    printReport(VerifyReport(outcome).text);
    return outcome.equal ? CliExit::kOk : CliExit::kDifferent;
}

#ifdef _WIN32

int RunTerminal(const CliOptions&, const LinkChoice&)
{
    say("terminal needs a POSIX system; use a terminal program on this one");
    return CliExit::kError;
}

#else

namespace {

termios savedTerminal;
volatile std::sig_atomic_t terminalSaved = 0;

extern "C" void restoreAndExit(int signal)
{
    if (terminalSaved)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    ::_exit(128 + signal);
}

// stdin in raw mode for the time of the session, when it is a terminal.
class RawInput {
public:
    RawInput()
    {
        if (::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &savedTerminal) != 0)
            return;
        termios raw = savedTerminal;
        ::cfmakeraw(&raw);
        terminalSaved = 1;
        for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT})
            std::signal(signal, restoreAndExit);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    ~RawInput()
    {
        if (terminalSaved) {
            ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
            terminalSaved = 0;
        }
    }
    RawInput(const RawInput&) = delete;
    RawInput& operator=(const RawInput&) = delete;
};

bool writeOut(const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int RunTerminal(const CliOptions& options, const LinkChoice& link)
{
    std::signal(SIGPIPE, SIG_IGN);
    QtSerialPort port;
    if (!openLink(port, link, options.verbose))
        return CliExit::kError;
    QtSerialPort& line = port;
    RawInput raw;

    int status = CliExit::kOk;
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
            say("cannot write to " + portFailure(line));
            status = CliExit::kError;
            loop.quit();
            return;
        }
        if (end != buffer + n) {
            input.setEnabled(false);
            loop.quit();
        }
    });
    port.setCommHandler([&] {
        const Bytes data = port.readInput();
        if (!writeOut(reinterpret_cast<const char*>(data.data()), data.size())) {
            loop.quit();
            return;
        }
        if (!input.isEnabled() && quiet.isActive())
            quiet.start();
    });
    QObject::connect(&port, &QtSerialPort::portError, &loop, [&](const QString& reason) {
        say(line.portName() + ": " + reason.toStdString());
        status = CliExit::kError;
        loop.quit();
    });
    loop.exec();

    if (status == CliExit::kOk && line.isOpen() && !line.drain(kStallMs)) {
        say("cannot send everything to " + portFailure(line));
        status = CliExit::kError;
    }
    return status;
}

#endif
