// check: the pre-flight check of a hex file without a port; and the same
// check before every download, its findings as warnings.

#include "check_command.h"

#include "check_report.h"
#include "cli_config.h"
#include "cli_exit.h"
#include "cli_input.h"
#include "cli_say.h"
#include "config_check.h"
#include "console.h"
#include "interrupts.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

CheckMode checkModeOf(CliCommand command)
{
    switch (command) {
    case CliCommand::Internal: return CheckMode::InternalRam;
    case CliCommand::Bootstrap: return CheckMode::ProperBootstrapFile;
    default: return CheckMode::AnywhereInRam;
    }
}

std::string findingsText(std::size_t n)
{
    return std::to_string(n) + (n == 1 ? " finding" : " findings");
}

// "FILE:LINE: text" per finding of a configuration file kept, "FILE: text"
// for the file as a whole, and a last line for the findings not kept.
std::vector<std::string> configFindingLines(const std::string& path, const ConfigCheck& check)
{
    std::vector<std::string> lines;
    for (const ConfigFinding& f : check.findings) {
        std::string line = path;
        if (f.line > 0)
            line.append(":").append(std::to_string(f.line));
        lines.push_back(line.append(": ").append(f.text));
    }
    if (const std::size_t rest = check.count - check.findings.size(); rest > 0)
        lines.push_back(path + ": and " + std::to_string(rest) + (rest == 1 ? " more finding" : " more findings"));
    return lines;
}

int checkFiles(const CliOptions& options)
{
    const CheckMode mode = checkModeOf(options.checkMode);
    const InputFile input = readInput(options.file);
    InputFile config;
    if (options.config && input.fault != InputFile::Fault::Stopped)
        config = readInput(*options.config);
    if (input.fault == InputFile::Fault::Stopped || config.fault == InputFile::Fault::Stopped) {
        const int signal = InterruptWatch::caught();
        say(interruptedWhileReading(signal,
                                    input.fault == InputFile::Fault::Stopped ? options.file : *options.config));
        return InterruptWatch::exitStatusFor(signal);
    }
    // The settings the download would use: the hex file is checked against
    // them, whatever the configuration's own findings.
    DownloadSettings settings;
    ConfigCheck configCheck;
    if (options.config) {
        if (!config.ok()) {
            say(inputFailure(*options.config, config));
            return CliExit::kError;
        }
        configCheck = checkConfigText(config.bytes, kFindingsKept);
        DownloadSettings applied;
        if (applyConfigFile(*options.config, config, applied))
            settings = applied;
    }
    const CheckedFile checked = checkInput(options.file, input, mode, settings.iramStart.value());
    if (!checked.check) {
        say(checked.error);
        return CliExit::kError;
    }
    const HexCheck& check = *checked.check;
    std::string out;
    for (const std::string& line : findingLines(options.file, check))
        out += line + "\n";
    if (options.config)
        for (const std::string& line : configFindingLines(*options.config, configCheck))
            out += line + "\n";
    out += checkSummary(options.file, commandName(options.checkMode), mode, check, std::stol(options.baud));
    if (options.config)
        out += *options.config + ": configuration: "
               + (configCheck.count == 0 ? std::string("no findings") : findingsText(configCheck.count)) + "\n";
    writeText(stdout, out);
    return check.clean() && configCheck.count == 0 ? CliExit::kSuccess : CliExit::kFailed;
}

}  // namespace

int runCheck(const CliOptions& options)
{
    // The check holds no port: a signal ends it with the status a signal
    // gives, once the read it cut short has returned.
    const int status = checkFiles(options);
    const int signal = InterruptWatch::caught();
    return signal != 0 ? InterruptWatch::exitStatusFor(signal) : status;
}

Preflight preflightCheck(const CliOptions& options, const InputFile& input, const InputFile& config,
                         const DownloadSettings& settings)
{
    const CheckedFile checked
        = checkInput(options.file, input, checkModeOf(options.command), settings.iramStart.value());
    if (!checked.check) {
        // The download reports an unreadable file as it always has; only
        // --strict keeps it from starting a session that cannot succeed.
        if (!options.strict)
            return {};
        say(checked.error);
        say("--strict: the download does not start");
        return {.start = false};
    }
    const HexCheck& check = *checked.check;
    const ConfigCheck configCheck
        = options.config && config.ok() ? checkConfigText(config.bytes, kFindingsKept) : ConfigCheck{};
    const Preflight go{.start = true, .lines = check.summary.lines};
    if (check.clean() && configCheck.count == 0)
        return go;
    for (const std::string& line : findingLines(options.file, check))
        say("warning: " + line);
    if (options.config)
        for (const std::string& line : configFindingLines(*options.config, configCheck))
            say("warning: " + line);
    if (!options.strict)
        return go;
    std::string where;
    if (!check.clean())
        where = options.file;
    if (configCheck.count != 0)
        where += (where.empty() ? "" : " and ") + *options.config;
    const auto n = static_cast<std::size_t>(check.findingCount) + configCheck.count;
    say("--strict: " + findingsText(n) + " in " + where + ", so the download does not start");
    return {.start = false};
}
