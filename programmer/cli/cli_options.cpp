/*
 * Turns the words after the program's name into a CliOptions, or into a message saying why they
 * are refused. Commands and options are rows of two tables that parseCommandLine gets through
 * kCommandLine; an option's row names the function that checks and stores its value. Those
 * functions share one contract: an empty string means accepted, other text is the refusal. Rules
 * that need more than one option wait for checkWholeLine. commandName reads the same command table
 * backwards, from value to word.
 */
#include "cli_options.h"

#include "hex_digit.h"
#include "system_calls.h"

#include <array>
#include <cmath>
#include <cstdlib>

// Walks the text once; a plain character goes over as its byte value, an escape as one byte. Empty
// text gives empty Bytes, not a refusal. On success error is left untouched, so a caller must test
// the result and not error.
std::optional<Bytes> decodeEscapes(const std::string& text, std::string& error)
{
    Bytes bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            bytes.push_back(static_cast<std::uint8_t>(c));
            continue;
        }
        // Two backslashes at the end are not a lone one: the first takes the second along through
        // the ++i below.
        if (i + 1 >= text.size()) {
            error = "\"" + text + "\" ends in a lone backslash";
            return std::nullopt;
        }
        const char kind = text[++i];
        if (kind == 'r') {
            bytes.push_back(0x0D);
        } else if (kind == 'n') {
            bytes.push_back(0x0A);
        } else if (kind == '\\') {
            bytes.push_back('\\');
        } else if (kind == 'x') {
            // A place past the end counts as no digit, so \x4 at the end of the text is refused
            // and nothing is read beyond it.
            const int high = i + 1 < text.size() ? hexDigitValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexDigitValue(text[i + 2]) : -1;
            if (high < 0 || low < 0) {
                error = "\"" + text + "\": \\x needs two hexadecimal digits";
                return std::nullopt;
            }
            // For \x4F, high is 4 and low is 15, which gives 4 * 16 + 15 = 79. i still stands on
            // the x: it skips both digits here, and the loop's own ++i reaches the next character.
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
            i += 2;
        } else {
            error = "\"" + text + "\": unknown escape \\" + std::string(1, kind) + " (use \\r, \\n, \\xHH or \\\\)";
            return std::nullopt;
        }
    }
    return bytes;
}

namespace {

using Command = CommandRow<CliOptions>;
// The number counts the command's own word too: 2 with a FILE, 1 for terminal alone. terminal's
// row has no function to take a file, so options.file keeps its default there.
constexpr std::array kCommands{
    Command{"upload", CliCommand::Upload, 2, "upload takes exactly one FILE", takeFile<CliOptions>},
    Command{"verify", CliCommand::Verify, 2, "verify takes exactly one FILE", takeFile<CliOptions>},
    Command{"terminal", CliCommand::Terminal, 1, "terminal takes no file"},
    Command{"flash", CliCommand::Flash, 2, "flash takes exactly one FILE", takeFile<CliOptions>},
};

// The commands that run on boards, one per --port.
constexpr CommandScope kBoardCommands
    = scopeOf(CliCommand::Upload) | scopeOf(CliCommand::Verify) | scopeOf(CliCommand::Flash);

// Each --port adds to the list in the order given. Whether several are allowed, or one is
// repeated, can be judged only once the command and the other ports are known, so checkWholeLine
// does that.
std::string takePort(CliOptions& options, const std::string& value)
{
    if (value.empty())
        return "--port needs a device or a port number";
    options.ports.push_back(value);
    return {};
}

// Stores the decoded bytes, one entry for each --send, and beginUpload sends them in this order
// before the file. decodeEscapes' message begins with the quoted text, so the option's name is
// enough in front of it.
std::string takeSend(CliOptions& options, const std::string& value)
{
    std::string error;
    auto bytes = decodeEscapes(value, error);
    if (!bytes)
        return "--send " + error;
    options.sends.push_back(std::move(*bytes));
    return {};
}

// Seconds above 0 and at most a day, in plain decimal.
std::optional<double> parseSeconds(const std::string& value)
{
    char* end = nullptr;
    const double seconds = std::strtod(value.c_str(), &end);
    // The end test refuses trailing text such as 5s, but passes empty text, which is therefore
    // tested by itself. NaN needs isfinite, since both comparisons are false for it. The upper
    // limit keeps the later conversion to int milliseconds in range: 86400 s is 86400000 ms, and
    // even timeout and settle added together stay below 2147483647.
    if (value.empty() || end != value.c_str() + value.size() || !std::isfinite(seconds) || seconds <= 0
        || seconds > 86400)
        return std::nullopt;
    return seconds;
}

std::string takeTimeout(CliOptions& options, const std::string& value)
{
    const std::optional<double> seconds = parseSeconds(value);
    if (!seconds)
        return "--timeout needs a number of seconds above 0, not \"" + value + "\"";
    options.timeoutSeconds = *seconds;
    return {};
}

// The quiet time a flash needs between upload and verification. LinkBoard also adds it to the
// timeout as the limit for the line to go quiet: with --settle 2 and --timeout 10 it wants 2000 ms
// of quiet within 12000 ms.
std::string takeSettle(CliOptions& options, const std::string& value)
{
    const std::optional<double> seconds = parseSeconds(value);
    if (!seconds)
        return "--settle needs a number of seconds above 0, not \"" + value + "\"";
    options.settleSeconds = *seconds;
    return {};
}

// Refuses only an empty name; whether the folder exists or can be written is not looked at here.
std::string takeLogDir(CliOptions& options, const std::string& value)
{
    if (value.empty())
        return "--log-dir needs a folder";
    options.logDir = value;
    return {};
}

using Option = OptionRow<CliOptions>;
// The scope says which commands an option may go with, and the text at the end of a row completes
// the refusal for the others. Rows open to every command need no such text. Only --verbose takes
// no value.
constexpr std::array kOptions{
    Option{"--port", {}, true, kEveryCommand, takePort},
    Option{"--baud", {}, true, kEveryCommand, takeBaud<CliOptions>},
    Option{"--send", {}, true, scopeOf(CliCommand::Upload) | scopeOf(CliCommand::Flash), takeSend,
           "belongs to upload and flash"},
    Option{"--timeout", {}, true, scopeOf(CliCommand::Verify) | scopeOf(CliCommand::Flash), takeTimeout,
           "belongs to verify and flash"},
    Option{"--settle", {}, true, scopeOf(CliCommand::Flash), takeSettle, "belongs to flash"},
    Option{"--report", {}, true, kEveryCommand, takeReport<CliOptions>},
    Option{"--log-dir", {}, true, kBoardCommands, takeLogDir, "belongs to upload, verify and flash"},
    Option{"--verbose", {}, false, kEveryCommand, takeVerbose<CliOptions>},
};

// Runs on the filled options, so it does not matter whether --port came before or after the
// others. The scope test gives 0 for terminal alone, which joins stdin and stdout to a single
// line.
std::string checkWholeLine(const CliOptions& options)
{
    if (options.ports.size() > 1 && (scopeOf(options.command) & kBoardCommands) == 0)
        return "terminal takes one --port";
    return portGivenTwice(options.ports);
}

// No option has a short form: a single dash begins a file's name here.
constexpr CommandLine<CliOptions> kCommandLine{
    .options = kOptions,
    .commands = kCommands,
    .noCommand = "missing command: upload FILE, verify FILE, flash FILE or terminal",
    .unknownCommand = "unknown command",
    .check = checkWholeLine,
};

}  // namespace

CliParse parseCliArguments(const std::vector<std::string>& arguments)
{
    return parseCommandLine(arguments, kCommandLine);
}

// The names are literals in a constant table, so the view stays valid for the whole run. A value
// without a row gives an empty view.
std::string_view commandName(CliCommand command)
{
    for (const Command& row : kCommands)
        if (row.command == command)
            return row.name;
    return {};
}

// Only the settings folder is worked out at run time. Defaults and limits are plain text here, so
// a change to CliOptions::timeoutSeconds or to the range in parseSeconds does not reach the help
// by itself.
std::string cliUsage()
{
    return std::string("Usage: marlisk-cli [--port DEVICE]... [--baud RATE] [--send TEXT]... upload FILE\n"
           "  or:  marlisk-cli [--port DEVICE]... [--baud RATE] [--timeout SEC] verify FILE\n"
           "  or:  marlisk-cli [--port DEVICE]... [--baud RATE] [--send TEXT]... [--settle SEC]\n"
           "                   [--timeout SEC] flash FILE\n"
           "  or:  marlisk-cli [--port DEVICE] [--baud RATE] terminal\n"
           "\n"
           "  --port DEVICE  device path or name, a bare number n for port n,\n"
           "                 or rfc2217://HOST:PORT or socket://HOST:PORT; repeat it for\n"
           "                 several boards at once (upload, verify, flash; never the same\n"
           "                 port twice)\n"
           "  --baud RATE    bits per second, 1 to 9999999; for a socket:// port the rate\n"
           "                 of the server's line, which the end of an upload waits out\n"
           "  --send TEXT    sent before the file; escapes \\r \\n \\xHH \\\\ (repeatable)\n"
           "  --timeout SEC  verify and flash give up after this much silence (default 10)\n"
           "  --settle SEC   flash: after the upload, the line must be quiet this long\n"
           "                 before the verification is asked for (default 1)\n"
           "  --report FILE  write a JSON record of the session, also when it fails; refused\n"
           "                 before the port opens when it could not be written or would\n"
           "                 replace FILE, a log file or stdout\n"
           "  --log-dir DIR  one log file per board in DIR (with several --port: default .)\n"
           "  --verbose      tell more on stderr (low-latency mode of the port)\n"
           "  --help         show this text\n"
           "  --version      show the program's version\n"
           "  --             end of the options (for a FILE that begins with -)\n"
           "\n"
           "flash uploads FILE, waits until the line can have carried it and has been\n"
           "quiet for --settle seconds, then verifies the flash on the same open port as\n"
           "verify does: exit 0 only when every byte is verified equal. Over a socket://\n"
           "port nothing else tells that the upload arrived: the verification is the proof.\n"
           "\n"
           "With several --port the boards run at once; each board's output goes to its\n"
           "log file, named after its port, and a table ends the run.\n"
           "\n"
           "terminal joins stdin and stdout to the line until the end of input or\n"
           "Ctrl-]; on a terminal Ctrl-C goes to the target like any other key.\n"
           "\n"
           "Port and rate default to the window program's Marlisk.ini: the one beside\n"
           "this program (a portable copy), else the one in the per-user configuration\n"
           "folder (")
           // The per-user folder of Marlisk.ini, as the user finds it on this system.
           + platform::userSettingsFolderText("Marlisk") + ", where an installed copy keeps it);\n"
           "without one, port 2 at 9600.\n"
           "\n"
           "FILE is read once, before the port opens: a pipe, <(...) or a FIFO works, and\n"
           "the record's SHA-256 is of the bytes sent (64 MiB at most).\n"
           "\n"
           "Exit status: 0 done (upload: the line can have carried every byte;\n"
           "verify, flash: equal), 1 the flash differs, 2 file, port or usage error\n"
           "(a network connection lost before its line can have carried every byte\n"
           "included), 4 no complete answer in time,\n"
           "5 done, but the session record or a log file could not be written;\n"
           "several boards: the worst board's, in the order 2, 4, 1, 5, 0;\n"
           "130/143/131 interrupted by SIGINT, SIGTERM or SIGQUIT (the port is closed);\n"
           "a signal ignored at the start, as under nohup, stays ignored.\n";
}
