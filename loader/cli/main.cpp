// quellmark-cli: the loader for scripts and production lines. Runs the same
// boot-loading engine as the window program on a Qt Core event loop.

#include "boot_session.h"
#include "cli_config.h"
#include "cli_log_sink.h"
#include "console_output.h"
#include "preset_file_dialog.h"
#include "qt_serial_port.h"
#include "qt_supervision_timer.h"
#include "text_lines.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailed = 1;
constexpr int kExitNotStarted = 2;
constexpr int kExitUnknownId = 3;

const char* const kUsage =
    "usage: quellmark-cli [--port DEVICE] [--baud RATE] [--config FILE.cfg] [--raw-log] MODE HEXFILE\n"
    "\n"
    "MODE:\n"
    "  internal    main program in the internal RAM (first-level loader only)\n"
    "  anywhere    main program anywhere in the RAM (second-level loader, record by record)\n"
    "  bootstrap   your own 32-byte bootstrap file\n"
    "\n"
    "options:\n"
    "  --port DEVICE     device path or name, or a number n for port n (default 1: /dev/ttyS0)\n"
    "  --baud RATE       line rate in bit/s (default 9600)\n"
    "  --config FILE     Download Configuration File (.cfg) with the bus settings\n"
    "  --raw-log         print the log with its CR LF line breaks unchanged\n"
    "  --help            show this text\n"
    "\n"
    "exit status: 0 transmission successful; 3 successful with an unknown identification byte;\n"
    "             1 any other verdict or a stopped transfer; 2 not started or usage error\n";

struct Options {
    std::string port = "1";
    std::string baud = "9600";
    std::optional<std::string> config;
    bool rawLog = false;
    std::string mode;
    std::string hexFile;
};

int usageError(const std::string& message)
{
    std::fprintf(stderr, "quellmark-cli: %s\n%s", message.c_str(), kUsage);
    return kExitNotStarted;
}

bool isRate(const std::string& text)
{
    if (text.empty() || text.size() > 7)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return std::stol(text) > 0;
}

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
        int code = kExitFailed;
        if (verdict == Verdict::Success)
            code = kExitSuccess;
        else if (verdict == Verdict::UnknownIdSuccess)
            code = kExitUnknownId;
        QCoreApplication::exit(code);
    }

private:
    ConsoleOutput& console_;
    bool progress_;
    long total_;
};

}  // namespace

int main(int argc, char* argv[])
{
    Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return kExitSuccess;
        } else if (arg == "--raw-log") {
            options.rawLog = true;
        } else if (arg == "--port" || arg == "--baud" || arg == "--config") {
            const auto v = value();
            if (!v)
                return usageError(arg + " needs a value");
            if (arg == "--port")
                options.port = *v;
            else if (arg == "--baud")
                options.baud = *v;
            else
                options.config = *v;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2)
        return usageError("expected MODE and HEXFILE");
    options.mode = positional[0];
    options.hexFile = positional[1];
    if (options.mode != "internal" && options.mode != "anywhere" && options.mode != "bootstrap")
        return usageError("unknown mode \"" + options.mode + "\" (internal, anywhere or bootstrap)");
    if (!isRate(options.baud))
        return usageError("--baud needs a positive whole number, not \"" + options.baud + "\"");

    DownloadSettings settings;
    if (options.config) {
        const Status applied = applyConfigFile(*options.config, settings);
        if (!applied) {
            std::fprintf(stderr, "quellmark-cli: %s\n", applied.reason().c_str());
            return kExitNotStarted;
        }
    }

    // The plain POSIX event loop: GLib's adds system calls to every turn, and
    // each record waits on one turn.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);

    const std::string baudRateText = options.baud;
    QtSerialPort port;
    port.setPortName(resolvePortArgument(options.port));
    QtSupervisionTimer timer;
    ConsoleOutput console(stdout, stderr);
    QTimer consoleFlush;
    consoleFlush.setSingleShot(true);
    consoleFlush.setInterval(kConsoleFlushMs);
    QObject::connect(&consoleFlush, &QTimer::timeout, &app, [&console] { console.flush(); });
    console.setPendingHandler([&consoleFlush] {
        if (!consoleFlush.isActive())
            consoleFlush.start();
    });
    CliLogSink log(console, options.rawLog);
    struct NoMenus final : MenuGate {
        void setSessionMenusVisible(bool) override {}
    } menus;
    PresetFileDialog dialog(options.hexFile);

    BootEngine engine(EnginePorts{port, timer, log, menus, dialog, settings, baudRateText});
    port.setCommHandler([&engine] { engine.COM_OnComm(); });
    timer.setExpiryHandler([&engine] { engine.Timer_Timer(); });

    const bool progress = isatty(STDERR_FILENO) && options.mode == "anywhere";
    CliListener listener(console, progress, progress ? countLines(options.hexFile) : 0);
    engine.setListener(&listener);

    CommandOutcome outcome;
    if (options.mode == "internal")
        outcome = engine.mainRam__Click();
    else if (options.mode == "anywhere")
        outcome = engine.main__Click();
    else
        outcome = engine.proper__Click();
    log.release();
    console.flush();

    if (!outcome.started) {
        const std::string cause = !dialog.refusal().empty() ? dialog.refusal() : outcome.cause;
        // The failure text has no final line break; on a terminal start the
        // reason on a line of its own.
        if (isatty(STDOUT_FILENO) && isatty(STDERR_FILENO))
            std::fputs("\n", stderr);
        std::fprintf(stderr, "quellmark-cli: %s\n",
                     cause.empty() ? "the download did not start" : cause.c_str());
        return kExitNotStarted;
    }
    // A port that fails during the session (adapter unplugged, terminal gone)
    // is named once on stderr; the log's verdict then tells how it ended.
    bool portFailed = false;
    QObject::connect(&port, &QtSerialPort::portError, &app, [&](const QString& reason) {
        if (portFailed)
            return;
        portFailed = true;
        console.setStatus({});
        console.flush();
        std::fprintf(stderr, "quellmark-cli: lost the port %s during the session: %s\n", port.portName().c_str(),
                     reason.toLocal8Bit().constData());
    });
    const int status = app.exec();
    console.flush();
    return status;
}
