// marlisk-cli: upload, verify and a plain terminal to the flash monitor, for
// scripts and production lines.

#include "cli_link.h"
#include "cli_options.h"
#include "cli_program.h"
#include "cli_record.h"
#include "cli_settings.h"
#include "console.h"
#include "interrupts.h"
#include "qt_settings_location.h"
#include "serial_port.h"
#include "version.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

int cliProgramMain(int argc, char* argv[])
{
    // Before anything else: from here on a signal ends the run cleanly, with
    // its exit status and record, and a closed stdout ends nothing.
    reserveStandardStreams();
    InterruptWatch::catchFromStart();
    setConsoleProgramName("marlisk-cli");

    writeBytesUnchanged(stdout);
    writeBytesUnchanged(stderr);
    const std::vector<std::string> arguments = commandLineArguments(argc, argv);
    const CliParse parsed = ParseCliArguments(arguments);
    if (!parsed.options) {
        writeText(stderr, "marlisk-cli: " + parsed.error + "\nTry 'marlisk-cli --help'.\n");
        return CliExit::kError;
    }
    const CliOptions& options = *parsed.options;
    if (options.help) {
        writeText(stdout, CliUsage());
        return CliExit::kOk;
    }
    if (options.version) {
        writeText(stdout, std::string("marlisk-cli ") + kProjectVersion + "\n");
        return CliExit::kOk;
    }

    QCoreApplication app(argc, argv);
    LinkChoice link = DefaultLinkChoice(QCoreApplication::applicationDirPath().toStdString(), UserSettingsFolder());
    if (options.port)
        link.device = resolvePortArgument(*options.port);
    if (options.baud)
        link.baudRate = *options.baud;

    InterruptWatch interrupts;
    // A session that could not be recorded is not started.
    if (options.reportPath) {
        if (const Status writable = CheckLinkRecordPath(options); !writable) {
            writeText(stderr, "marlisk-cli: cannot write the session record " + *options.reportPath + ": "
                                  + writable.reason() + "\n");
            return CliExit::kError;
        }
    }
    SessionRecord record("marlisk-cli");
    LinkSession session;
    int status = CliExit::kError;
    const InputFile program = ReadProgramFile(options);
    if (const int signal = InterruptWatch::caught(); signal != 0) {
        // Caught before the command could start: nothing goes to the port.
        session.signal = signal;
        session.verdict = "interrupted";
        std::fprintf(stderr, "marlisk-cli: interrupted by %s before the port was opened\n",
                     InterruptWatch::signalName(signal));
        status = InterruptWatch::exitStatusFor(signal);
    } else {
        switch (options.command) {
        case CliCommand::Upload: status = RunUpload(options, link, program, session); break;
        case CliCommand::Verify: status = RunVerify(options, link, program, session); break;
        case CliCommand::Terminal: status = RunTerminal(options, link, session); break;
        }
    }
    if (options.reportPath)
        status = WriteLinkRecord(record, options, link, program, session, status);
    flushStdout();
    return status;
}
