// quellmark-cli: the loader for scripts and production lines. Runs the same
// boot-loading engine as the window program on a Qt Core event loop.

#include "cli_commands.h"
#include "cli_options.h"
#include "cli_program.h"
#include "console.h"
#include "interrupts.h"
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

// The check holds no port: a signal ends it with the status a signal gives,
// once the read it cut short has returned.
int runCheckUntilInterrupted(const CliOptions& options)
{
    const int status = runCheck(options);
    const int signal = InterruptWatch::caught();
    return signal != 0 ? InterruptWatch::exitStatusFor(signal) : status;
}

constexpr std::array kCommandTable{
    CommandEntry{CliCommand::Internal, runDownload}, CommandEntry{CliCommand::Anywhere, runDownload},
    CommandEntry{CliCommand::Bootstrap, runDownload}, CommandEntry{CliCommand::Check, runCheckUntilInterrupted},
    CommandEntry{CliCommand::Probe, runProbe},
};

}  // namespace

int cliProgramMain(int argc, char* argv[])
{
    // Before anything else: from here on a signal ends the run cleanly, with
    // its exit status and record, and a closed stdout ends nothing.
    reserveStandardStreams();
    InterruptWatch::catchFromStart();
    setConsoleProgramName("quellmark-cli");

    writeBytesUnchanged(stdout);
    writeBytesUnchanged(stderr);
    const CliParse parsed = parseCliArguments(commandLineArguments(argc, argv));
    if (!parsed.options) {
        writeText(stderr, "quellmark-cli: " + parsed.error + "\nTry 'quellmark-cli --help'.\n");
        return CliExit::kNotStarted;
    }
    const CliOptions& options = *parsed.options;
    if (options.help) {
        writeText(stdout, cliUsage());
        return CliExit::kSuccess;
    }
    if (options.version) {
        writeText(stdout, std::string("quellmark-cli ") + kProjectVersion + "\n");
        return CliExit::kSuccess;
    }

    // The plain POSIX event loop: GLib's adds system calls to every turn, and
    // each record waits on one turn.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);

    int status = CliExit::kNotStarted;
    for (const CommandEntry& entry : kCommandTable)
        if (entry.command == options.command)
            status = entry.run(options);
    flushStdout();
    return status;
}
