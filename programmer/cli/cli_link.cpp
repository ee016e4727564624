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

constexpr char kCtrlRightBracket = 0x1D;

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
