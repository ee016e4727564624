#pragma once

#include "bytes.h"
#include "command_line.h"

#include <optional>
#include <string>
#include <vector>

// The command line of marlisk-cli:
//   marlisk-cli [--port DEVICE] [--baud RATE] [--send TEXT]... upload FILE
//   marlisk-cli [--port DEVICE] [--baud RATE] [--timeout SEC] verify FILE
//   marlisk-cli [--port DEVICE] [--baud RATE] terminal
// each with --report FILE.json and --verbose if wanted.
enum class CliCommand { Upload, Verify, Terminal };

struct CliOptions {
    CliCommand command = CliCommand::Terminal;
    std::string file;
    std::optional<std::string> port;  // as given: a device, or a bare number n for port n
    std::optional<std::string> baud;  // decimal digits
    std::vector<Bytes> sends;         // escapes already decoded
    double timeoutSeconds = 10.0;
    std::optional<std::string> reportPath;  // --report: the session record
    bool verbose = false;
    bool help = false;
    bool version = false;
};

using CliParse = ParsedCommandLine<CliOptions>;

// Arguments without the program name.
CliParse parseCliArguments(const std::vector<std::string>& arguments);

// The word a command is written as on the command line.
std::string_view commandName(CliCommand command);

// C escapes of a --send text: \r, \n, \xHH (two hexadecimal digits) and \\.
// Any other backslash sequence is refused.
std::optional<Bytes> decodeEscapes(const std::string& text, std::string& error);

std::string cliUsage();
