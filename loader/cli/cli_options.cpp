/*
 * Turns the argument list into a CliOptions value by way of two tables, one for the commands and
 * one for the options, handed together to parseCommandLine(). A table row names the function that
 * stores its words or value; the functions here return an empty string when they accept it and the
 * error text when they do not. An option row also holds the set of commands the option goes with.
 * Rules that depend on several parts of the line are kept apart in checkWholeLine(). The usage
 * text is written by hand, so a change to a table or a limit has to be made there as well.
 */
#include "cli_options.h"

#include "serial_port.h"
#include "text_fields.h"

#include <algorithm>
#include <array>

namespace {

// Has to name the same commands as isDownload(): this set says where an option row applies, while
// that function decides which words `check` takes as a mode and who may repeat --port.
constexpr CommandScope kDownloads
    = scopeOf(CliCommand::Internal) | scopeOf(CliCommand::Anywhere) | scopeOf(CliCommand::Bootstrap);

// Declared ahead of its body because the two need each other: the table stores this function, and
// the function searches the table.
std::string takeCheckWords(CliOptions& options, const std::vector<std::string>& words);

using Command = CommandRow<CliOptions>;
// The number counts the command word too: "check MODE FILE" is 3, "internal HEXFILE" is 2 and
// "probe" alone is 1. The probe row names no function, as it has no further word to store.
constexpr std::array kCommands{
    Command{"internal", CliCommand::Internal, 2, "expected MODE and HEXFILE", takeFile<CliOptions>},
    Command{"anywhere", CliCommand::Anywhere, 2, "expected MODE and HEXFILE", takeFile<CliOptions>},
    Command{"bootstrap", CliCommand::Bootstrap, 2, "expected MODE and HEXFILE", takeFile<CliOptions>},
    Command{"check", CliCommand::Check, 3, "check takes MODE and FILE", takeCheckWords},
    Command{"probe", CliCommand::Probe, 1, "probe takes no file"},
};

// Stores the mode and the file of a check. words[0] is "check" itself, and words[1] and words[2]
// are read without a look at the size, so the count of 3 in the table row has to hold before this
// is called.
std::string takeCheckWords(CliOptions& options, const std::vector<std::string>& words)
{
    const auto mode = std::find_if(kCommands.begin(), kCommands.end(),
                                   [&words](const Command& row) { return row.name == words[1]; });
    // Finding a row is not enough, since the table also holds check and probe: "check probe FILE"
    // finds one and is refused by the second test.
    if (mode == kCommands.end() || !isDownload(mode->command))
        return "check: unknown mode \"" + words[1] + "\" (internal, anywhere or bootstrap)";
    options.checkMode = mode->command;
    options.file = words[2];
    return {};
}

std::string takePort(CliOptions& options, const std::string& value)
{
    if (value.empty())
        return "--port needs a device, a port number or a network URL";
    // Only the first --port drops the default: "--port 2 --port 3" leaves 2 and 3, not 1, 2 and 3.
    // The flag is needed because a list holding just "1" could be the default or the user's own
    // choice.
    if (!options.portsGiven)
        options.ports.clear();
    options.portsGiven = true;
    options.ports.push_back(value);
    return {};
}

std::string takeConfig(CliOptions& options, const std::string& value)
{
    options.config = value;
    return {};
}

// The value stays unnamed because this option takes none; the parameter is there so that the
// function fits the table's signature.
std::string takeRawLog(CliOptions& options, const std::string&)
{
    options.rawLog = true;
    return {};
}

// The length is tested before the number is parsed: the largest nine-digit value, 999999999, still
// fits a 32-bit int.
std::string takeMergeRecords(CliOptions& options, const std::string& value)
{
    // Nine digits at most, as for a rate.
    const std::optional<int> n = value.size() <= 9 ? parseWhole<int>(value) : std::nullopt;
    // The empty result is tested first, as *n may not be read without a value. 0 is refused
    // because in CliOptions it means that merging is off.
    if (!n || *n < 1 || *n > 255)
        return "--merge-records needs a number of data bytes from 1 to 255, not \"" + value + "\"";
    options.mergeRecords = *n;
    return {};
}

// Shared by --before and --after; the name goes in front of the parser's error so that the user
// sees which of the two was wrong. The steps are replaced only after the whole sequence has
// parsed, so a bad one leaves them as they were.
std::string takeSequence(const char* name, ModemSequence& steps, const std::string& value)
{
    ModemSequenceParse parsed = parseModemSequence(value);
    if (!parsed.ok)
        return std::string(name) + ": " + parsed.error;
    steps = std::move(parsed.steps);
    return {};
}

std::string takeBefore(CliOptions& options, const std::string& value)
{
    return takeSequence("--before", options.before, value);
}

std::string takeAfter(CliOptions& options, const std::string& value)
{
    return takeSequence("--after", options.after, value);
}

std::string takeLogDir(CliOptions& options, const std::string& value)
{
    if (value.empty())
        return "--log-dir needs a folder";
    options.logDir = value;
    return {};
}

std::string takeStrict(CliOptions& options, const std::string&)
{
    options.strict = true;
    return {};
}

using Option = OptionRow<CliOptions>;
// Each row gives the long name, the short one if there is one, whether a value follows, the
// commands it goes with and the function that stores it.
constexpr std::array kOptions{
    Option{"--port", {}, true, kDownloads | scopeOf(CliCommand::Probe), takePort},
    Option{"--baud", {}, true, kEveryCommand, takeBaud<CliOptions>},
    Option{"--config", {}, true, kDownloads | scopeOf(CliCommand::Check), takeConfig},
    Option{"--raw-log", {}, false, kDownloads, takeRawLog},
    Option{"--merge-records", {}, true, kDownloads, takeMergeRecords},
    Option{"--before", {}, true, kDownloads, takeBefore},
    Option{"--after", {}, true, kDownloads, takeAfter},
    Option{"--report", {}, true, kDownloads, takeReport<CliOptions>},
    Option{"--log-dir", {}, true, kDownloads, takeLogDir},
    Option{"--strict", {}, false, kDownloads, takeStrict},
    Option{"--verbose", "-v", false, kEveryCommand, takeVerbose<CliOptions>},
};

// These rules need the finished options: in "--merge-records 16 anywhere" the option comes before
// the mode it depends on. A mergeRecords above 0 means that the option was given, since
// takeMergeRecords() accepts nothing below 1.
std::string checkWholeLine(const CliOptions& options)
{
    if (options.mergeRecords > 0 && options.command != CliCommand::Anywhere)
        return "--merge-records goes with anywhere only";
    // In practice this concerns probe, the one command besides the downloads whose scope includes
    // --port.
    if (options.ports.size() > 1 && !isDownload(options.command))
        return "only a download takes several --port";
    return portGivenTwice(options.ports);
}

// The designated initializers have to stay in the order in which CommandLine declares its members,
// or this does not compile.
constexpr CommandLine<CliOptions> kCommandLine{
    .options = kOptions,
    .commands = kCommands,
    .noCommand = "expected MODE and HEXFILE",
    .unknownCommand = "unknown mode",
    .commandHint = " (internal, anywhere or bootstrap; or check, probe)",
    .check = checkWholeLine,
};

}  // namespace

// Reads the name from the table the parser uses, so the two cannot drift apart. A command without
// a row gives an empty view.
std::string_view commandName(CliCommand command)
{
    for (const Command& row : kCommands)
        if (row.command == command)
            return row.name;
    return {};
}

bool isDownload(CliCommand command)
{
    return command == CliCommand::Internal || command == CliCommand::Anywhere || command == CliCommand::Bootstrap;
}

CliParse parseCliArguments(const std::vector<std::string>& arguments)
{
    return parseCommandLine(arguments, kCommandLine);
}

std::string cliUsage()
{
    // Wrapping the first literal in std::string is what lets + join the pieces; the name of port 1
    // is asked of SerialPort at run time instead of being written into the text.
    return std::string("Usage: quellmark-cli [options] MODE HEXFILE\n"
           "  or:  quellmark-cli check MODE FILE [--baud RATE] [--config FILE.cfg]\n"
           "  or:  quellmark-cli probe [--port DEVICE] [--baud RATE]\n"
           "\n"
           "MODE:\n"
           "  internal    main program in the internal RAM (first-level loader only)\n"
           "  anywhere    main program anywhere in the RAM (second-level loader, record by record)\n"
           "  bootstrap   your own 32-byte bootstrap file\n"
           "\n"
           "commands besides the modes:\n"
           "  check       read FILE as MODE would, without a port, and report what would go wrong;\n"
           "              with --config, also what the .cfg file sets otherwise than it may seem\n"
           "  probe       measure the turn-around of a loop-back plug on the port\n"
           "\n"
           "options:\n"
           "  --port DEVICE       device path or name, a number n for port n (default 1: ")
           + SerialPort::portNameForNumber(1)
           + "),\n"
           "                      or rfc2217://HOST:PORT or socket://HOST:PORT;\n"
           "                      repeat to load several boards at once (never the same port twice)\n"
           "  --baud RATE         line rate in bit/s, 1 to 9999999 (default 9600); for a\n"
           "                      socket:// port the rate of the server's line\n"
           "  --config FILE       Download Configuration File (.cfg) with the bus settings\n"
           "  --raw-log           print the log with its CR LF line breaks unchanged\n"
           "  --merge-records N   anywhere: send contiguous data lines as records of up to N bytes (1-255)\n"
           "  --before SEQ        after the port opens, before the zero byte: dtr=0|1,rts=0|1,wait=MS,...\n"
           "  --after SEQ         the same once the session has ended (e.g. to release reset)\n"
           "  --report FILE.json  write a record of the session; refused before the port opens when it\n"
           "                      could not be written or would replace an input, a log file or stdout\n"
           "  --log-dir DIR       one log file per board in DIR (with several --port: default .)\n"
           "  --strict            refuse to start when the check of the file or --config finds anything\n"
           "  --verbose           tell more on stderr (low-latency mode of the port)\n"
           "  --version           print the program's version\n"
           "  --help              show this text\n"
           "  --                  end of the options (for a FILE that begins with -)\n"
           "\n"
           "HEXFILE, FILE and --config are read once, before the port opens: pipes, <(...) and FIFOs\n"
           "work; the check, the record's SHA-256 and every board use the same bytes (64 MiB at most).\n"
           "\n"
           "exit status: 0 transmission successful; 3 successful with an unknown identification byte;\n"
           "             1 any other verdict or a stopped transfer; 2 not started, usage error,\n"
           "             an --after step that failed, or a port lost before its line can\n"
           "             have carried every byte;\n"
           "             5 successful (0 or 3), but the session record or a log file could not\n"
           "             be written; check: 0 clean, 1 findings, 2 unreadable;\n"
           "             130/143/131 interrupted by SIGINT/SIGTERM/SIGQUIT\n"
           "             (a signal ignored at the start, as under nohup, stays ignored)\n"
           "\n"
           "Output to a closed stdout is dropped, with a note on stderr; the session goes on.\n";
}
