// quellmark-cli: the loader for scripts and production lines. Runs the same
// boot-loading engine as the window program on a Qt Core event loop.

#include "cli_commands.h"
#include "cli_options.h"
#include "console.h"
#include "version.h"

#include <QCoreApplication>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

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

}  // namespace

int main(int argc, char* argv[])
{
    writeBytesUnchanged(stdout);
    writeBytesUnchanged(stderr);
    const CliParse parsed = parseCliArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "quellmark-cli: %s\n%s", parsed.error.c_str(), cliUsage().c_str());
        return CliExit::kNotStarted;
    }
    const CliOptions& options = *parsed.options;
    if (options.help) {
        std::fputs(cliUsage().c_str(), stdout);
        return CliExit::kSuccess;
    }
    if (options.version) {
        std::printf("quellmark-cli %s\n", kProjectVersion);
        return CliExit::kSuccess;
    }

    // The plain POSIX event loop: GLib's adds system calls to every turn, and
    // each record waits on one turn.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);

    for (const CommandEntry& entry : kCommandTable)
        if (entry.command == options.command)
            return entry.run(options);
    return CliExit::kNotStarted;
}
