#include "cli_options.h"

#include "hex_digit.h"
#include "system_calls.h"

#include <array>
#include <cmath>
#include <cstdlib>

std::optional<Bytes> decodeEscapes(const std::string& text, std::string& error)
{
    Bytes bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            bytes.push_back(static_cast<std::uint8_t>(c));
            continue;
        }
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
            const int high = i + 1 < text.size() ? hexDigitValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexDigitValue(text[i + 2]) : -1;
            if (high < 0 || low < 0) {
                error = "\"" + text + "\": \\x needs two hexadecimal digits";
                return std::nullopt;
            }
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
constexpr std::array kCommands{
    Command{"upload", CliCommand::Upload, 2, "upload takes exactly one FILE", takeFile<CliOptions>},
    Command{"verify", CliCommand::Verify, 2, "verify takes exactly one FILE", takeFile<CliOptions>},
    Command{"terminal", CliCommand::Terminal, 1, "terminal takes no file"},
};

std::string takePort(CliOptions& options, const std::string& value)
{
    if (value.empty())
        return "--port needs a device or a port number";
    options.port = value;
    return {};
}

std::string takeSend(CliOptions& options, const std::string& value)
{
    std::string error;
    auto bytes = decodeEscapes(value, error);
    if (!bytes)
        return "--send " + error;
    options.sends.push_back(std::move(*bytes));
    return {};
}

std::string takeTimeout(CliOptions& options, const std::string& value)
{
    char* end = nullptr;
    const double seconds = std::strtod(value.c_str(), &end);
    if (value.empty() || end != value.c_str() + value.size() || !std::isfinite(seconds) || seconds <= 0
        || seconds > 86400)
        return "--timeout needs a number of seconds above 0, not \"" + value + "\"";
    options.timeoutSeconds = seconds;
    return {};
}

using Option = OptionRow<CliOptions>;
constexpr std::array kOptions{
    Option{"--port", {}, true, kEveryCommand, takePort},
    Option{"--baud", {}, true, kEveryCommand, takeBaud<CliOptions>},
    Option{"--send", {}, true, scopeOf(CliCommand::Upload), takeSend, "belongs to upload"},
    Option{"--timeout", {}, true, scopeOf(CliCommand::Verify), takeTimeout, "belongs to verify"},
    Option{"--report", {}, true, kEveryCommand, takeReport<CliOptions>},
    Option{"--verbose", {}, false, kEveryCommand, takeVerbose<CliOptions>},
};

// No option has a short form: a single dash begins a file's name here.
constexpr CommandLine<CliOptions> kCommandLine{
    .options = kOptions,
    .commands = kCommands,
    .noCommand = "missing command: upload FILE, verify FILE or terminal",
    .unknownCommand = "unknown command",
};

}  // namespace

CliParse parseCliArguments(const std::vector<std::string>& arguments)
{
    return parseCommandLine(arguments, kCommandLine);
}

std::string_view commandName(CliCommand command)
{
    for (const Command& row : kCommands)
        if (row.command == command)
            return row.name;
    return {};
}

std::string cliUsage()
{
    return std::string("Usage: marlisk-cli [--port DEVICE] [--baud RATE] [--send TEXT]... upload FILE\n"
           "  or:  marlisk-cli [--port DEVICE] [--baud RATE] [--timeout SEC] verify FILE\n"
           "  or:  marlisk-cli [--port DEVICE] [--baud RATE] terminal\n"
           "\n"
           "  --port DEVICE  device path or name, a bare number n for port n,\n"
           "                 or rfc2217://HOST:PORT or socket://HOST:PORT\n"
           "  --baud RATE    bits per second, 1 to 9999999; for a socket:// port the rate\n"
           "                 of the server's line, which the end of an upload waits out\n"
           "  --send TEXT    sent before the file; escapes \\r \\n \\xHH \\\\ (repeatable)\n"
           "  --timeout SEC  verify gives up after this much silence (default 10)\n"
           "  --report FILE  write a JSON record of the session, also when it fails; refused\n"
           "                 before the port opens when it could not be written or would\n"
           "                 replace FILE or stdout\n"
           "  --verbose      tell more on stderr (low-latency mode of the port)\n"
           "  --help         show this text\n"
           "  --version      show the program's version\n"
           "  --             end of the options (for a FILE that begins with -)\n"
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
           "verify: equal), 1 verify found a difference, 2 file, port or usage error\n"
           "(a network connection lost before its line can have carried every byte\n"
           "included), 4 no complete answer in time,\n"
           "5 done, but the session record could not be written,\n"
           "130/143/131 interrupted by SIGINT, SIGTERM or SIGQUIT (the port is closed);\n"
           "a signal ignored at the start, as under nohup, stays ignored.\n";
}
