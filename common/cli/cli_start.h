#pragma once

#include "command_line.h"

#include <functional>
#include <string>
#include <vector>

// How every command-line program starts and ends. main() is one call:
//   return runCli("quellmark-cli", argc, argv, parseCliArguments, cliUsage, runCommand);
// It prepares the process before anything else, reads the command line,
// answers a usage error, --help and --version without an event loop, and
// runs the command on a Qt Core event loop.

// First of all: a standard stream the program was started without is
// opened on the null device, a signal ends the run cleanly from here on
// (with its exit status and record), a closed stdout ends nothing, output
// goes out byte for byte, and every message is named after `program`.
// Returns the arguments after the program's name, in UTF-8.
std::vector<std::string> startCli(const char* program, int argc, char* argv[]);

// The answers that need no event loop, each with its exit status: the
// refusal on stderr with "Try 'PROGRAM --help'.", `text` on stdout (the
// help), the program's version on stdout.
int refuseCommandLine(const std::string& fault);
int showText(const std::string& text);
int showVersion();

// Runs `command` on the event loop's application object; what stdio holds
// for stdout goes out before the program ends. Its exit status.
int runOnEventLoop(int argc, char* argv[], const std::function<int()>& command);

template <typename Options>
int runCli(const char* program, int argc, char* argv[],
           ParsedCommandLine<Options> (*parse)(const std::vector<std::string>&), std::string (*usage)(),
           int (*run)(const Options&))
{
    const ParsedCommandLine<Options> parsed = parse(startCli(program, argc, argv));
    if (!parsed.options)
        return refuseCommandLine(parsed.error);
    const Options& options = *parsed.options;
    if (options.help)
        return showText(usage());
    if (options.version)
        return showVersion();
    return runOnEventLoop(argc, argv, [&options, run] { return run(options); });
}
