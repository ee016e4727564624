#pragma once

#include "command_line.h"
#include "modem_sequence.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The command line of quellmark-cli, parsed once into a plain value that each
// command reads:
//   quellmark-cli [options] internal|anywhere|bootstrap HEXFILE
//   quellmark-cli check MODE FILE [--baud R]
//   quellmark-cli probe [--port DEVICE] [--baud R]
enum class CliCommand { Internal, Anywhere, Bootstrap, Check, Probe };

struct CliOptions {
    CliCommand command = CliCommand::Anywhere;
    // The download mode a `check` reads its file as.
    CliCommand checkMode = CliCommand::Anywhere;
    std::string file;

    // As given: device paths, names, numbers or network URLs. One entry
    // unless --port was repeated.
    std::vector<std::string> ports{"1"};
    bool portsGiven = false;  // the first --port replaces the default
    std::string baud = "9600";
    std::optional<std::string> config;
    bool rawLog = false;

    int mergeRecords = 0;  // 0: every line its own record
    ModemSequence before;
    ModemSequence after;
    std::optional<std::string> reportPath;
    std::optional<std::string> logDir;
    bool strict = false;
    bool verbose = false;

    bool help = false;
    bool version = false;
};

using CliParse = ParsedCommandLine<CliOptions>;

// Arguments without the program name.
CliParse parseCliArguments(const std::vector<std::string>& arguments);

std::string cliUsage();

// The word a command or mode is written as on the command line.
std::string_view commandName(CliCommand command);
bool isDownload(CliCommand command);
