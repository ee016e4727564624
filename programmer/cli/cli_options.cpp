#include "cli_options.h"

#include "hex_digit.h"
#include "line_rate.h"
#include "system_calls.h"

#include <cmath>
#include <cstdlib>

std::optional<Bytes> DecodeEscapes(const std::string& text, std::string& error)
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

CliParse ParseCliArguments(const std::vector<std::string>& arguments)
{
    CliParse result;
    CliOptions options;
    std::vector<std::string> words;
    bool sawTimeout = false;
    const auto fail = [&result](std::string error) {
        result.error = std::move(error);
        return result;
    };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        // What follows "--" is never an option: a file may begin with '-'.
        if (name == "--") {
            words.insert(words.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
            break;
        }
        if (name == "--help" || name == "-h") {
            options.help = true;
            result.options = options;
            return result;
        }
        if (name == "--version") {
            options.version = true;
            result.options = options;
            return result;
        }
        if (!name.starts_with("--")) {
            words.push_back(name);
            continue;
        }
        if (name == "--verbose") {
            options.verbose = true;
            continue;
        }
        std::optional<std::string> value;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (name != "--port" && name != "--baud" && name != "--send" && name != "--timeout" && name != "--report")
            return fail("unknown option " + name);
        if (!value) {
            if (i + 1 >= arguments.size())
                return fail(name + " needs a value");
            value = arguments[++i];
        }
        if (name == "--port") {
            if (value->empty())
                return fail("--port needs a device or a port number");
            options.port = *value;
        } else if (name == "--baud") {
            if (const LineRateParse rate = parseLineRate(*value); !rate.rate)
                return fail("--baud " + rate.error);
            options.baud = *value;
        } else if (name == "--report") {
            if (value->empty())
                return fail("--report needs a file name");
            options.reportPath = *value;
        } else if (name == "--send") {
            std::string error;
            auto bytes = DecodeEscapes(*value, error);
            if (!bytes)
                return fail("--send " + error);
            options.sends.push_back(std::move(*bytes));
        } else {
            char* end = nullptr;
            const double seconds = std::strtod(value->c_str(), &end);
            if (value->empty() || end != value->c_str() + value->size() || !std::isfinite(seconds) || seconds <= 0
                || seconds > 86400)
                return fail("--timeout needs a number of seconds above 0, not \"" + *value + "\"");
            options.timeoutSeconds = seconds;
            sawTimeout = true;
        }
    }

    if (words.empty())
        return fail("missing command: upload FILE, verify FILE or terminal");
    const std::string& command = words[0];
    if (command == "upload" || command == "verify") {
        if (words.size() != 2)
            return fail(command + " takes exactly one FILE");
        options.command = command == "upload" ? CliCommand::Upload : CliCommand::Verify;
        options.file = words[1];
    } else if (command == "terminal") {
        if (words.size() != 1)
            return fail("terminal takes no file");
        options.command = CliCommand::Terminal;
    } else {
        return fail("unknown command \"" + command + "\"");
    }
    if (!options.sends.empty() && options.command != CliCommand::Upload)
        return fail("--send belongs to upload");
    if (sawTimeout && options.command != CliCommand::Verify)
        return fail("--timeout belongs to verify");
    result.options = std::move(options);
    return result;
}

std::string CliUsage()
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
