// quellmark-cli: the loader for scripts and production lines. Runs the same
// boot-loading engine as the window program on a Qt Core event loop.

#include "check_command.h"
#include "cli_exit.h"
#include "cli_options.h"
#include "cli_program.h"
#include "cli_start.h"
#include "download_command.h"
#include "probe_command.h"

#include <array>

namespace {

struct CommandEntry {
    CliCommand command;
    int (*run)(const CliOptions&);
};

constexpr std::array kCommandTable{
    CommandEntry{CliCommand::Internal, runDownload}, CommandEntry{CliCommand::Anywhere, runDownload},
    CommandEntry{CliCommand::Bootstrap, runDownload}, CommandEntry{CliCommand::Check, runCheck},
    CommandEntry{CliCommand::Probe, runProbe},
};

int runCommand(const CliOptions& options)
{
    for (const CommandEntry& entry : kCommandTable)
        if (entry.command == options.command)
            return entry.run(options);
    return CliExit::kError;
}

}  // namespace

int cliProgramMain(int argc, char* argv[])
{
    return runCli("quellmark-cli", argc, argv, parseCliArguments, cliUsage, runCommand);
}
