// check: the pre-flight check of a hex file without a port; and the same
// check before every download, its findings as warnings.

#include "check_report.h"
#include "cli_commands.h"
#include "console.h"
#include "interrupts.h"

#include <cstdio>
#include <string>

namespace {

CheckMode checkModeOf(CliCommand command)
{
    switch (command) {
    case CliCommand::Internal: return CheckMode::InternalRam;
    case CliCommand::Bootstrap: return CheckMode::ProperBootstrapFile;
    default: return CheckMode::AnywhereInRam;
    }
}

}  // namespace

InputFile readInput(const std::string& path)
{
    return readInputFile(path, [] { return InterruptWatch::caught() != 0; });
}

int runCheck(const CliOptions& options)
{
    const CheckMode mode = checkModeOf(options.checkMode);
    const InputFile input = readInput(options.file);
    if (input.fault == InputFile::Fault::Stopped) {
        const int signal = InterruptWatch::caught();
        sayError(std::string("interrupted by ") + InterruptWatch::signalName(signal) + " while reading "
                 + options.file);
        return InterruptWatch::exitStatusFor(signal);
    }
    const CheckedFile checked = checkInput(options.file, input, mode);
    if (!checked.check) {
        sayError(checked.error);
        return CliExit::kNotStarted;
    }
    const HexCheck& check = *checked.check;
    std::string out;
    for (const std::string& line : findingLines(options.file, check))
        out += line + "\n";
    out += checkSummary(options.file, commandName(options.checkMode), mode, check, std::stol(options.baud));
    writeText(stdout, out);
    return check.clean() ? CliExit::kSuccess : CliExit::kFailed;
}

Preflight preflightCheck(const CliOptions& options, const InputFile& input)
{
    const CheckedFile checked = checkInput(options.file, input, checkModeOf(options.command));
    if (!checked.check) {
        // The download reports an unreadable file as it always has; only
        // --strict keeps it from starting a session that cannot succeed.
        if (!options.strict)
            return {};
        sayError(checked.error);
        sayError("--strict: the download does not start");
        return {.start = false};
    }
    const HexCheck& check = *checked.check;
    const Preflight go{.start = true, .lines = check.summary.lines};
    if (check.clean())
        return go;
    for (const std::string& line : findingLines(options.file, check))
        sayError("warning: " + line);
    if (!options.strict)
        return go;
    const std::int64_t n = check.findingCount;
    sayError("--strict: " + std::to_string(n) + (n == 1 ? " finding" : " findings") + " in " + options.file +
             ", so the download does not start");
    return {.start = false};
}
