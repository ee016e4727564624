// The download modes: one engine, port and timer per board on the event loop.

#include "board_run.h"
#include "cli_commands.h"
#include "cli_config.h"
#include "console.h"
#include "download_record.h"
#include "gang_rules.h"
#include "interrupts.h"
#include "path_text.h"
#include "same_file.h"
#include "session_record.h"
#include "shown_text.h"
#include "status_lines.h"

#include <QEventLoop>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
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

void openLogFiles(const std::filesystem::path& folder, const std::vector<std::string>& paths, LogFiles& logs)
{
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) {
        logs.error = "cannot make the log folder " + pathText(folder) + ": " + made.message();
        return;
    }
    for (const std::string& path : paths) {
        std::FILE* file = openFile(path, "wb");
        if (!file) {
            logs.error = "cannot write the log file " + path + ": " + std::strerror(errno);
            return;
        }
        logs.files.push_back(file);
        logs.paths.push_back(path);
    }
}

std::string sameFileReason(const NamedFile& same)
{
    return "it is the same file as " + same.what + (same.path.empty() ? "" : " " + same.path);
}

}  // namespace

void sayVerbose(const CliOptions& options, const std::string& text)
{
    if (options.verbose)
        writeText(stderr, "quellmark-cli: " + text + "\n");
}

void sayLowLatency(const CliOptions& options, const SerialPort& port)
{
    sayVerbose(options, port.portName() + ": " + describeLowLatency(port.lowLatency()));
}

void sayError(const std::string& text)
{
    writeText(stderr, "quellmark-cli: " + text + "\n");
}

int runDownload(const CliOptions& options)
{
    // From the start, so a signal before the boards start still ends with a
    // record that says so; the event loop hears of it once it runs.
    InterruptWatch interrupts;

    std::vector<std::string> ports;
    for (const std::string& argument : options.ports)
        ports.push_back(resolvePortArgument(argument));
    const bool gang = ports.size() > 1;
    const std::filesystem::path logFolder = filePath(options.logDir.value_or("."));
    std::vector<std::string> logPaths;
    if (gang || options.logDir)
        for (const std::string& name : logFileNames(ports))
            logPaths.push_back(pathText(logFolder / filePath(name)));

    // The files the session reads: no record or log file may replace one.
    std::vector<NamedFile> inputs{
        {options.command == CliCommand::Bootstrap ? "the bootstrap file" : "the hex file", options.file}};
    if (options.config)
        inputs.push_back({"the configuration file", *options.config});

    // A session that could not be recorded, or whose record would replace a
    // file it uses, is not started.
    if (options.reportPath) {
        std::vector<NamedFile> others = inputs;
        for (const std::string& path : logPaths)
            others.push_back({"the log file", path});
        // The folder the logs go to is made before the session, in the
        // record's way if it has the same name.
        if (options.logDir)
            others.push_back({"the log folder", *options.logDir});
        if (const Status writable = checkRecordPath(*options.reportPath, others); !writable) {
            sayError("cannot write the session record " + *options.reportPath + ": " + writable.reason());
            return CliExit::kNotStarted;
        }
    }
    DownloadRecord record(options);
    const auto refuse = [&](const std::string& reason) {
        sayError(reason);
        return record.write(CliExit::kNotStarted, reason, {});
    };
    for (const std::string& path : logPaths)
        if (const std::optional<NamedFile> same = sameFileAmong(path, inputs))
            return refuse("cannot write the log file " + path + ": " + sameFileReason(*same));

    // Each input is read once, here: the check, the record and every board
    // use these bytes.
    const InputFile file = readInput(options.file);
    record.setFile(file);
    InputFile config;
    if (options.config && file.fault != InputFile::Fault::Stopped)
        config = readInput(*options.config);
    if (file.fault == InputFile::Fault::Stopped || config.fault == InputFile::Fault::Stopped) {
        const int signal = InterruptWatch::caught();
        const std::string reason = std::string("interrupted by ") + InterruptWatch::signalName(signal)
                                   + " while reading "
                                   + (file.fault == InputFile::Fault::Stopped ? options.file : *options.config);
        sayError(reason);
        // Every board is named in the record, none of them started.
        std::vector<BoardOutcome> boards;
        for (const std::string& port : ports) {
            BoardOutcome board;
            board.port = port;
            board.signal = signal;
            board.verdict = "interrupted";
            board.exitStatus = InterruptWatch::exitStatusFor(signal);
            board.error = reason;
            boards.push_back(std::move(board));
        }
        return record.write(InterruptWatch::exitStatusFor(signal), reason, boards, signal);
    }

    DownloadSettings settings;
    if (options.config) {
        const Status applied = applyConfigFile(*options.config, config, settings);
        if (!applied)
            return refuse(applied.reason());
    }
    const Preflight preflight = preflightCheck(options, file, config, settings);
    if (!preflight.start) {
        record.write(CliExit::kNotStarted, "refused by --strict", {});
        return CliExit::kNotStarted;
    }

    LogFiles logs;
    if (!logPaths.empty()) {
        openLogFiles(logFolder, logPaths, logs);
        if (!logs.error.empty())
            return refuse(logs.error);
    }

    // Every board's status on stdout while they run, when stdout is a
    // terminal; the table at the end in any case.
    const bool live = gang && isTerminal(stdout);
    StatusLines statusLines(stdout, live ? terminalColumns(stdout) : 80);
    const auto say = [&](const std::string& port, const std::string& text) {
        statusLines.erase();
        sayError(shownText(gang && !text.starts_with(port) ? port + ": " + text : text));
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
            options, settings, file, port, !gang, logs.files.empty() ? nullptr : logs.take(i),
            logs.paths.empty() ? std::string() : logs.paths[i], totalLines,
            [say, port](const std::string& text) { say(port, text); }, boardEnded}));
    }

    QTimer statusTimer;
    const auto drawStatus = [&] {
        std::vector<std::string> lines;
        std::vector<std::string> names;
        std::size_t width = 0;
        for (const std::string& port : ports)
            width = std::max(width, names.emplace_back(shownText(port)).size());
        for (std::size_t i = 0; i < boards.size(); ++i)
            lines.push_back(names[i] + std::string(width - names[i].size() + 2, ' ') + boards[i]->statusText());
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
        writeText(stdout, formatGangTable(rows));
    }
    if (signal != 0)
        sayError(std::string("interrupted by ") + InterruptWatch::signalName(signal) + "; "
                 + (gang ? "the ports are closed" : "the port is closed"));

    std::vector<BoardOutcome> outcomes;
    for (const auto& board : boards)
        outcomes.push_back(board->outcome());
    return record.write(status, {}, outcomes);
}
