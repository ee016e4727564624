// The download modes: one engine, port and timer per board on the event loop.

#include "board_run.h"
#include "cli_commands.h"
#include "cli_config.h"
#include "console.h"
#include "download_record.h"
#include "gang_rules.h"
#include "interrupts.h"
#include "session_record.h"
#include "status_lines.h"

#include <QEventLoop>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// The boards' status lines are redrawn this often at most.
constexpr int kStatusMs = 200;

// Where each board's log file goes, opened before any board starts so a
// folder that cannot take them stops nothing half-way.
struct LogFiles {
    std::vector<std::FILE*> files;
    std::vector<std::string> paths;
    std::string error;

    ~LogFiles()
    {
        for (std::FILE* file : files)
            if (file)
                std::fclose(file);
    }
    std::FILE* take(std::size_t i) { return std::exchange(files[i], nullptr); }
};

void openLogFiles(const std::filesystem::path& folder, const std::vector<std::string>& ports, LogFiles& logs)
{
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
        logs.error = "cannot make the log folder " + folder.string() + ": " + made.message();
        return;
    }
    for (const std::string& name : logFileNames(ports)) {
        const std::string path = (folder / name).string();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            logs.error = "cannot write the log file " + path + ": " + std::strerror(errno);
            return;
        }
        logs.files.push_back(file);
        logs.paths.push_back(path);
    }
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
    // From the start, so a signal before the boards start still ends with a
    // record that says so; the event loop hears of it once it runs.
    InterruptWatch interrupts;
    // A session that could not be recorded is not started.
    if (options.reportPath) {
        if (const Status writable = checkRecordPath(*options.reportPath); !writable) {
            sayError("cannot write the session record " + *options.reportPath + ": " + writable.reason());
            return CliExit::kNotStarted;
        }
    }
    DownloadRecord record(options);
    const auto refuse = [&](const std::string& reason) {
        sayError(reason);
        return record.write(CliExit::kNotStarted, reason, {});
    };

    DownloadSettings settings;
    if (options.config) {
        const Status applied = applyConfigFile(*options.config, settings);
        if (!applied)
            return refuse(applied.reason());
    }
    const Preflight preflight = preflightCheck(options);
    if (!preflight.start) {
        record.write(CliExit::kNotStarted, "refused by --strict", {});
        return CliExit::kNotStarted;
    }

    std::vector<std::string> ports;
    for (const std::string& argument : options.ports)
        ports.push_back(resolvePortArgument(argument));
    const bool gang = ports.size() > 1;
    LogFiles logs;
    if (gang || options.logDir) {
        openLogFiles(options.logDir.value_or("."), ports, logs);
        if (!logs.error.empty())
            return refuse(logs.error);
    }

    // Every board's status on stdout while they run, when stdout is a
    // terminal; the table at the end in any case.
    const bool live = gang && isTerminal(stdout);
    StatusLines statusLines(stdout, live ? terminalColumns(stdout) : 80);
    const auto say = [&](const std::string& port, const std::string& text) {
        statusLines.erase();
        sayError(gang && !text.starts_with(port) ? port + ": " + text : text);
    };
    const bool progress = options.command == CliCommand::Anywhere
                          && (gang ? live : isTerminal(stderr));
    // The check has read the whole file already: its line count serves.
    const std::int64_t totalLines = progress ? preflight.lines : 0;

    QEventLoop loop;
    std::vector<std::unique_ptr<BoardRun>> boards;
    const auto boardEnded = [&] {
        for (const auto& board : boards)
            if (!board->done())
                return;
        loop.quit();
    };
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const std::string port = ports[i];
        boards.push_back(std::make_unique<BoardRun>(BoardRun::Setup{
            options, settings, port, !gang, logs.files.empty() ? nullptr : logs.take(i),
            logs.paths.empty() ? std::string() : logs.paths[i], totalLines,
            [say, port](const std::string& text) { say(port, text); }, boardEnded}));
    }

    QTimer statusTimer;
    const auto drawStatus = [&] {
        std::vector<std::string> lines;
        std::size_t width = 0;
        for (const std::string& port : ports)
            width = std::max(width, port.size());
        for (std::size_t i = 0; i < boards.size(); ++i)
            lines.push_back(ports[i] + std::string(width - ports[i].size() + 2, ' ') + boards[i]->statusText());
        statusLines.draw(lines);
    };
    if (live) {
        QObject::connect(&statusTimer, &QTimer::timeout, drawStatus);
        statusTimer.start(kStatusMs);
    }

    int signal = 0;
    QObject::connect(&interrupts, &InterruptWatch::interrupted, [&](int caught) {
        signal = caught;
        for (const auto& board : boards)
            board->interrupt(caught);
    });
    // Each board starts from the event loop, so one board's --before hold
    // lets the others start meanwhile.
    for (const auto& board : boards) {
        QTimer::singleShot(0, &loop, [&board] {
            if (InterruptWatch::caught() == 0)
                board->start();
        });
    }
    loop.exec();
    statusTimer.stop();
    // Boards heed a signal at their next event, which may end them all
    // before the watch reports it.
    if (signal == 0)
        signal = InterruptWatch::caught();

    std::vector<int> statuses;
    for (const auto& board : boards)
        statuses.push_back(board->outcome().exitStatus);
    const int status = signal != 0 ? InterruptWatch::exitStatusFor(signal) : worstExitStatus(statuses);
    statusLines.erase();
    if (gang) {
        std::vector<GangRow> rows;
        for (const auto& board : boards) {
            const BoardOutcome& outcome = board->outcome();
            rows.push_back({outcome.port, outcome.verdict,
                            recordsText(options.command == CliCommand::Anywhere, outcome.recordsSent,
                                        outcome.recordsRetried),
                            outcome.seconds});
        }
        std::fputs(formatGangTable(rows).c_str(), stdout);
        std::fflush(stdout);
    }
    if (signal != 0)
        sayError(std::string("interrupted by ") + InterruptWatch::signalName(signal) + "; "
                 + (gang ? "the ports are closed" : "the port is closed"));

    std::vector<BoardOutcome> outcomes;
    for (const auto& board : boards)
        outcomes.push_back(board->outcome());
    return record.write(status, {}, outcomes);
}
