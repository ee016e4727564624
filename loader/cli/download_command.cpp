// The download modes: one engine, port and timer per board on the event loop.

#include "boot_entry_port.h"
#include "boot_session.h"
#include "cli_commands.h"
#include "cli_config.h"
#include "cli_log_sink.h"
#include "console_output.h"
#include "preset_file_dialog.h"
#include "qt_serial_port.h"
#include "qt_supervision_timer.h"
#include "text_lines.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Counts the lines of the hex file for the progress line; only done when
// stderr is a terminal.
long countLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    LineReader reader(in, 0);
    std::string line;
    long n = 0;
    while (reader.next(line))
        ++n;
    return n;
}

// Output waits this long at most, so several records' lines go out in one
// write instead of one each.
constexpr int kConsoleFlushMs = 50;

int exitStatusOf(Verdict verdict)
{
    if (verdict == Verdict::Success)
        return CliExit::kSuccess;
    if (verdict == Verdict::UnknownIdSuccess)
        return CliExit::kUnknownId;
    return CliExit::kFailed;
}

class CliListener final : public SessionListener {
public:
    CliListener(ConsoleOutput& console, bool progress, long totalLines)
        : console_(console), progress_(progress), total_(totalLines)
    {
    }

    void recordAcknowledged(long lineNumber) override
    {
        if (!progress_)
            return;
        if (total_ > 0)
            console_.setStatus("  line " + std::to_string(lineNumber) + " of " + std::to_string(total_) + " ("
                               + std::to_string(lineNumber * 100 / total_) + "%)");
        else
            console_.setStatus("  line " + std::to_string(lineNumber));
    }

    void sessionEnded(Verdict verdict) override
    {
        // The log tells how it ended; the progress line has done its job.
        console_.setStatus({});
        QCoreApplication::exit(exitStatusOf(verdict));
    }

private:
    ConsoleOutput& console_;
    bool progress_;
    long total_;
};

CommandOutcome startCommand(BootEngine& engine, CliCommand command)
{
    switch (command) {
    case CliCommand::Internal: return engine.mainRam__Click();
    case CliCommand::Bootstrap: return engine.proper__Click();
    default: return engine.main__Click();
    }
}

// Holds a boot-entry sequence while the event loop goes on serving
// everything else.
void waitMs(int ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

void sayVerbose(const CliOptions& options, const std::string& text)
{
    if (options.verbose)
        std::fprintf(stderr, "quellmark-cli: %s\n", text.c_str());
}

void sayLowLatency(const CliOptions& options, const SerialPort& port)
{
    sayVerbose(options, port.portName() + ": " + describeLowLatency(port.lowLatency()));
}

void sayError(const std::string& text)
{
    std::fprintf(stderr, "quellmark-cli: %s\n", text.c_str());
}

int runDownload(const CliOptions& options)
{
    if (options.ports.size() > 1 || options.reportPath) {
        sayError("this option is not available in this build yet");
        return CliExit::kNotStarted;
    }

    DownloadSettings settings;
    if (options.config) {
        const Status applied = applyConfigFile(*options.config, settings);
        if (!applied) {
            sayError(applied.reason());
            return CliExit::kNotStarted;
        }
    }
    if (!preflightCheck(options))
        return CliExit::kNotStarted;

    const std::string baudRateText = options.baud;
    QtSerialPort line;
    line.setPortName(resolvePortArgument(options.ports.front()));
    BootEntryPort port(line, options.before, options.after, waitMs);
    QtSupervisionTimer timer;
    ConsoleOutput console(stdout, stderr);
    QTimer consoleFlush;
    consoleFlush.setSingleShot(true);
    consoleFlush.setInterval(kConsoleFlushMs);
    QObject::connect(&consoleFlush, &QTimer::timeout, [&console] { console.flush(); });
    console.setPendingHandler([&consoleFlush] {
        if (!consoleFlush.isActive())
            consoleFlush.start();
    });
    CliLogSink log(console, options.rawLog);
    struct NoMenus final : MenuGate {
        void setSessionMenusVisible(bool) override {}
    } menus;
    PresetFileDialog dialog(options.file);

    BootEngine engine(EnginePorts{port, timer, log, menus, dialog, settings, baudRateText});
    line.setCommHandler([&engine] { engine.COM_OnComm(); });
    timer.setExpiryHandler([&engine] { engine.Timer_Timer(); });

    const bool progress = isatty(STDERR_FILENO) && options.command == CliCommand::Anywhere;
    CliListener listener(console, progress, progress ? countLines(options.file) : 0);
    engine.setListener(&listener);
    engine.setTransferOptions(TransferOptions{options.mergeRecords});

    const CommandOutcome outcome = startCommand(engine, options.command);
    log.release();
    console.flush();

    if (!outcome.started) {
        const std::string cause = !dialog.refusal().empty() ? dialog.refusal() : outcome.cause;
        // The failure text has no final line break; on a terminal start the
        // reason on a line of its own.
        if (isatty(STDOUT_FILENO) && isatty(STDERR_FILENO))
            std::fputs("\n", stderr);
        sayError(cause.empty() ? "the download did not start" : cause);
        return CliExit::kNotStarted;
    }
    sayLowLatency(options, port);
    // A port that fails during the session (adapter unplugged, terminal gone)
    // is named once on stderr; the log's verdict then tells how it ended.
    bool portFailed = false;
    QObject::connect(&line, &QtSerialPort::portError, [&](const QString& reason) {
        if (portFailed)
            return;
        portFailed = true;
        console.setStatus({});
        console.flush();
        sayError("lost the port " + port.portName() + " during the session: " + reason.toLocal8Bit().toStdString());
    });
    const int status = QCoreApplication::exec();
    console.flush();
    if (!port.afterFailure().empty())
        sayError("--after " + port.afterFailure());
    return status;
}
