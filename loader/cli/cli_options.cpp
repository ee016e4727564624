#include "cli_options.h"

#include "line_rate.h"
#include "same_port.h"
#include "serial_port.h"

#include <array>
#include <charconv>

namespace {

struct CommandRow {
    std::string_view name;
    CliCommand command;
};

constexpr std::array kCommands{
    CommandRow{"internal", CliCommand::Internal}, CommandRow{"anywhere", CliCommand::Anywhere},
    CommandRow{"bootstrap", CliCommand::Bootstrap}, CommandRow{"check", CliCommand::Check},
    CommandRow{"probe", CliCommand::Probe},
};

std::optional<CliCommand> commandNamed(std::string_view name)
{
    for (const CommandRow& row : kCommands)
        if (row.name == name)
            return row.command;
    return std::nullopt;
}

bool parseWhole(const std::string& text, long& value)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

// Where an option may be given.
enum Scope : unsigned {
    kDownloads = 1,
    kCheck = 2,
    kProbe = 4,
    kEverywhere = kDownloads | kCheck | kProbe,
};

struct Seen {
    unsigned scope = kEverywhere;
    std::string name;
};

}  // namespace

std::string_view commandName(CliCommand command)
{
    for (const CommandRow& row : kCommands)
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
    CliParse result;
    CliOptions options;
    std::vector<std::string> words;
    std::vector<Seen> seen;  // options that belong to some commands only
    bool portGiven = false;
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
        if (!name.starts_with("-") || name == "-") {
            words.push_back(name);
            continue;
        }
        if (name == "--raw-log") {
            options.rawLog = true;
            seen.push_back({kDownloads, name});
            continue;
        }
        if (name == "--strict") {
            options.strict = true;
            seen.push_back({kDownloads, name});
            continue;
        }
        if (name == "--verbose" || name == "-v") {
            options.verbose = true;
            continue;
        }

        std::optional<std::string> value;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        static constexpr std::array kWithValue{"--port",   "--baud",   "--config",  "--merge-records",
                                               "--before", "--after",  "--report",  "--log-dir"};
        bool known = false;
        for (const char* option : kWithValue)
            known = known || name == option;
        if (!known)
            return fail("unknown option " + name);
        if (!value) {
            if (i + 1 >= arguments.size())
                return fail(name + " needs a value");
            value = arguments[++i];
        }

        if (name == "--port") {
            if (value->empty())
                return fail("--port needs a device, a port number or a network URL");
            if (!portGiven)
                options.ports.clear();
            portGiven = true;
            options.ports.push_back(*value);
            seen.push_back({kDownloads | kProbe, name});
        } else if (name == "--baud") {
            if (const LineRateParse rate = parseLineRate(*value); !rate.rate)
                return fail("--baud " + rate.error);
            options.baud = *value;
        } else if (name == "--config") {
            options.config = *value;
            seen.push_back({kDownloads | kCheck, name});
        } else if (name == "--merge-records") {
            long n = 0;
            if (!parseWhole(*value, n) || n < 1 || n > 255)
                return fail("--merge-records needs a number of data bytes from 1 to 255, not \"" + *value + "\"");
            options.mergeRecords = static_cast<int>(n);
            seen.push_back({kDownloads, name});
        } else if (name == "--before" || name == "--after") {
            ModemSequenceParse sequence = parseModemSequence(*value);
            if (!sequence.ok)
                return fail(name + ": " + sequence.error);
            (name == "--before" ? options.before : options.after) = std::move(sequence.steps);
            seen.push_back({kDownloads, name});
        } else if (name == "--report") {
            if (value->empty())
                return fail("--report needs a file name");
            options.reportPath = *value;
            seen.push_back({kDownloads, name});
        } else {
            if (value->empty())
                return fail("--log-dir needs a folder");
            options.logDir = *value;
            seen.push_back({kDownloads, name});
        }
    }

    if (words.empty())
        return fail("expected MODE and HEXFILE");
    const auto command = commandNamed(words[0]);
    if (!command)
        return fail("unknown mode \"" + words[0] + "\" (internal, anywhere or bootstrap; or check, probe)");
    options.command = *command;
    unsigned scope = kDownloads;
    if (isDownload(*command)) {
        if (words.size() != 2)
            return fail("expected MODE and HEXFILE");
        options.file = words[1];
    } else if (*command == CliCommand::Check) {
        scope = kCheck;
        if (words.size() != 3)
            return fail("check takes MODE and FILE");
        const auto mode = commandNamed(words[1]);
        if (!mode || !isDownload(*mode))
            return fail("check: unknown mode \"" + words[1] + "\" (internal, anywhere or bootstrap)");
        options.checkMode = *mode;
        options.file = words[2];
    } else {
        scope = kProbe;
        if (words.size() != 1)
            return fail("probe takes no file");
    }

    for (const Seen& s : seen)
        if ((s.scope & scope) == 0)
            return fail(s.name + " does not go with " + std::string(words[0]));
    if (options.mergeRecords > 0 && options.command != CliCommand::Anywhere)
        return fail("--merge-records goes with anywhere only");
    if (options.ports.size() > 1 && !isDownload(options.command))
        return fail("only a download takes several --port");
    // Two engines on one line would garble each other's session.
    for (std::size_t i = 0; i < options.ports.size(); ++i)
        for (std::size_t j = i + 1; j < options.ports.size(); ++j)
            if (samePort(resolvePortArgument(options.ports[i]), resolvePortArgument(options.ports[j])))
                return fail(options.ports[i] == options.ports[j]
                                ? "--port " + options.ports[i] + " is given twice"
                                : "--port " + options.ports[i] + " and --port " + options.ports[j]
                                      + " are the same port");
    result.options = std::move(options);
    return result;
}

std::string cliUsage()
{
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
