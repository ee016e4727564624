// marlisk-cli: upload, verify, flash and a plain terminal to the flash
// monitor, for scripts and production lines.

#include "board_runner.h"
#include "cli_input.h"
#include "cli_link.h"
#include "cli_options.h"
#include "cli_program.h"
#include "cli_record.h"
#include "cli_say.h"
#include "cli_settings.h"
#include "cli_start.h"
#include "gang_outputs.h"
#include "interrupts.h"
#include "link_board.h"
#include "qt_settings_location.h"
#include "serial_port.h"

#include <QCoreApplication>

#include <memory>

namespace {

// The heading of the closing table's column of what went to each board.
constexpr std::string_view kBytesColumn = "bytes";

// Every board named, none started, for `cause`.
std::vector<LinkSession> notStarted(const std::vector<std::string>& ports, const std::string& cause)
{
    std::vector<LinkSession> boards;
    for (const std::string& port : ports) {
        LinkSession& board = boards.emplace_back();
        board.port = port;
        board.verdict = notStartedVerdict(cause);
        board.error = cause;
    }
    return boards;
}

// upload, verify and flash: a board per --port (the settings file's port
// when none is given), all on one event loop, the program file read once
// for all of them, the session record written also when they fail.
int runBoards(const CliOptions& options, const LinkChoice& link)
{
    // From the start, so a signal before the boards start still ends with a
    // record that says so.
    BoardRunner runner(options.ports.empty() ? std::vector<std::string>{link.device} : options.ports,
                       options.logDir);
    const std::vector<NamedFile> inputs{{"the program file", options.file}};
    // A session that could not be recorded, or whose record would replace a
    // file it uses, is not started.
    if (options.reportPath && !linkRecordPathUsable(options, runner.outputs()))
        return CliExit::kError;
    SessionRecord record("marlisk-cli");
    if (options.reportPath && !record.begin(*options.reportPath))
        return CliExit::kError;
    InputFile program;
    const auto finished = [&](int status, const std::vector<LinkSession>& boards, const std::string& error = {}) {
        if (!options.reportPath)
            return status;
        return writeLinkRecord(record, options, link, program, boards, status, error);
    };
    const auto refuse = [&](const std::string& reason) {
        say(reason);
        return finished(CliExit::kError, notStarted(runner.ports(), reason), reason);
    };
    if (const std::string clash = runner.logClash(inputs); !clash.empty())
        return refuse(clash);

    program = readInput(options.file);
    if (const int signal = InterruptWatch::caught(); signal != 0) {
        // Caught before the command could start: nothing goes to any port.
        const std::string reason = interruptedBeforeThePort(signal);
        say(reason);
        return finished(InterruptWatch::exitStatusFor(signal),
                        interruptedBeforeStart<LinkSession>(runner.ports(), signal, reason));
    }
    if (const std::string failed = runner.openLogs(); !failed.empty())
        return refuse(failed);

    const LinkBoard::Setup setup{options, link.baudRate, program};
    const auto [status, outcomes] = runner.runBoards<LinkBoard>(setup, kBytesColumn);
    return finished(status, outcomes);
}

// The terminal: one port, stdin and stdout joined to it.
int runTerminalCommand(const CliOptions& options, const LinkChoice& link)
{
    InterruptWatch interrupts;
    // A session that could not be recorded is not started.
    if (options.reportPath && !linkRecordPathUsable(options))
        return CliExit::kError;
    SessionRecord record("marlisk-cli");
    if (options.reportPath && !record.begin(*options.reportPath))
        return CliExit::kError;
    LinkSession session;
    session.port = link.device;
    int status = CliExit::kError;
    if (const int signal = InterruptWatch::caught(); signal != 0) {
        // Caught before the command could start: nothing goes to the port.
        session.signal = signal;
        session.verdict = kInterruptedVerdict;
        say(interruptedBeforeThePort(signal));
        status = InterruptWatch::exitStatusFor(signal);
    } else {
        status = runTerminal(options, link, session);
    }
    session.exitStatus = status;
    if (options.reportPath)
        status = writeLinkRecord(record, options, link, InputFile{}, {session}, status);
    return status;
}

// Every command: the link as Marlisk.ini and the command line give it.
int runCommand(const CliOptions& options)
{
    LinkChoice link = defaultLinkChoice(QCoreApplication::applicationDirPath().toStdString(), UserSettingsFolder());
    if (!options.ports.empty())
        link.device = resolvePortArgument(options.ports.front());
    if (options.baud)
        link.baudRate = *options.baud;
    if (options.command == CliCommand::Terminal)
        return runTerminalCommand(options, link);
    return runBoards(options, link);
}

}  // namespace

int cliProgramMain(int argc, char* argv[])
{
    return runCli("marlisk-cli", argc, argv, parseCliArguments, cliUsage, runCommand);
}
