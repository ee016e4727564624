// marlisk-cli: upload, verify and a plain terminal to the flash monitor, for
// scripts and production lines.

#include "cli_input.h"
#include "cli_link.h"
#include "cli_options.h"
#include "cli_program.h"
#include "cli_record.h"
#include "cli_say.h"
#include "cli_settings.h"
#include "cli_start.h"
#include "interrupts.h"
#include "qt_settings_location.h"
#include "serial_port.h"

#include <QCoreApplication>

namespace {

int runLinkCommand(const CliOptions& options, const LinkChoice& link, const InputFile& program,
                   LinkSession& session)
{
    switch (options.command) {
    case CliCommand::Upload: return runUpload(options, link, program, session);
    case CliCommand::Verify: return runVerify(options, link, program, session);
    case CliCommand::Terminal: break;
    }
    return runTerminal(options, link, session);
}

// Every command: the link as Marlisk.ini and the command line give it, the
// program file read once, the session record written also when it fails.
int runCommand(const CliOptions& options)
{
    LinkChoice link = defaultLinkChoice(QCoreApplication::applicationDirPath().toStdString(), UserSettingsFolder());
    if (options.port)
        link.device = resolvePortArgument(*options.port);
    if (options.baud)
        link.baudRate = *options.baud;

    InterruptWatch interrupts;
    // A session that could not be recorded is not started.
    if (options.reportPath && !linkRecordPathUsable(options))
        return CliExit::kError;
    SessionRecord record("marlisk-cli");
    LinkSession session;
    int status = CliExit::kError;
    const InputFile program = options.command == CliCommand::Terminal ? InputFile{} : readInput(options.file);
    if (const int signal = InterruptWatch::caught(); signal != 0) {
        // Caught before the command could start: nothing goes to the port.
        session.signal = signal;
        session.verdict = kInterruptedVerdict;
        say(interruptedBeforeThePort(signal));
        status = InterruptWatch::exitStatusFor(signal);
    } else {
        status = runLinkCommand(options, link, program, session);
    }
    if (options.reportPath)
        status = writeLinkRecord(record, options, link, program, session, status);
    return status;
}

}  // namespace

int cliProgramMain(int argc, char* argv[])
{
    return runCli("marlisk-cli", argc, argv, parseCliArguments, cliUsage, runCommand);
}
