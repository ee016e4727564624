// The download modes: one engine, port and timer per board on the event loop.

#include "download_command.h"

#include "board_runner.h"
#include "check_command.h"
#include "cli_config.h"
#include "cli_exit.h"
#include "cli_input.h"
#include "cli_say.h"
#include "console.h"
#include "download_board.h"
#include "download_record.h"
#include "gang_rules.h"
#include "session_record.h"

#include <memory>
#include <string>
#include <vector>

int runDownload(const CliOptions& options)
{
    // From the start, so a signal before the boards start still ends with a
    // record that says so.
    BoardRunner runner(options.ports, options.logDir);

    // The files the session reads: no record or log file may replace one.
    std::vector<NamedFile> inputs{
        {options.command == CliCommand::Bootstrap ? "the bootstrap file" : "the hex file", options.file}};
    if (options.config)
        inputs.push_back({"the configuration file", *options.config});

    // A session that could not be recorded, or whose record would replace a
    // file it uses, is not started.
    if (options.reportPath) {
        std::vector<NamedFile> others = inputs;
        for (NamedFile& output : runner.outputs())
            others.push_back(std::move(output));
        if (!recordPathUsable(*options.reportPath, others))
            return CliExit::kError;
    }
    DownloadRecord record(options);
    if (!record.begin())
        return CliExit::kError;
    const auto refuse = [&](const std::string& reason) {
        say(reason);
        return record.write(CliExit::kError, reason, {});
    };
    if (const std::string clash = runner.logClash(inputs); !clash.empty())
        return refuse(clash);

    // Each input is read once, here: the check, the record and every board
    // use these bytes.
    const InputFile file = readInput(options.file);
    record.setFile(file);
    InputFile config;
    if (options.config && file.fault != InputFile::Fault::Stopped)
        config = readInput(*options.config);
    if (file.fault == InputFile::Fault::Stopped || config.fault == InputFile::Fault::Stopped) {
        const int signal = InterruptWatch::caught();
        const std::string reason = interruptedWhileReading(
            signal, file.fault == InputFile::Fault::Stopped ? options.file : *options.config);
        say(reason);
        return record.write(InterruptWatch::exitStatusFor(signal), reason,
                            interruptedBeforeStart<DownloadOutcome>(runner.ports(), signal, reason), signal);
    }

    DownloadSettings settings;
    if (options.config) {
        const Status applied = applyConfigFile(*options.config, config, settings);
        if (!applied)
            return refuse(applied.reason());
    }
    const Preflight preflight = preflightCheck(options, file, config, settings);
    if (!preflight.start) {
        record.write(CliExit::kError, "refused by --strict", {});
        return CliExit::kError;
    }
    if (const std::string failed = runner.openLogs(); !failed.empty())
        return refuse(failed);

    // The progress of the records, on stderr for one board, in the status
    // lines of several; the check has read the whole file already, and its
    // line count serves.
    const bool progress
        = options.command == CliCommand::Anywhere && (runner.several() ? runner.live() : isTerminal(stderr));
    const DownloadBoard::Setup setup{options, settings, file, progress ? preflight.lines : 0};
    const auto [status, outcomes] = runner.runBoards<DownloadBoard>(setup, kRecordsColumn);
    return record.write(status, {}, outcomes);
}
