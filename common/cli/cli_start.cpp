#include "cli_start.h"

#include "cli_exit.h"
#include "cli_say.h"
#include "console.h"
#include "interrupts.h"
#include "version.h"

#include <QCoreApplication>

#include <cstdio>

std::vector<std::string> startCli(const char* program, int argc, char* argv[])
{
    reserveStandardStreams();
    InterruptWatch::catchFromStart();
    setProgramName(program);
    writeBytesUnchanged(stdout);
    writeBytesUnchanged(stderr);
    return commandLineArguments(argc, argv);
}

int refuseCommandLine(const std::string& fault)
{
    writeText(stderr, usageErrorText(fault));
    return CliExit::kError;
}

int showText(const std::string& text)
{
    writeText(stdout, text);
    return CliExit::kSuccess;
}

int showVersion()
{
    return showText(std::string(programName()) + " " + kProjectVersion + "\n");
}

int runOnEventLoop(int argc, char* argv[], const std::function<int()>& command)
{
    // The plain POSIX event loop: GLib's adds system calls to every turn,
    // and each record of a download waits on one turn.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    const int status = command();
    flushStdout();
    return status;
}
