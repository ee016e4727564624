#pragma once

#include "cli_exit.h"
#include "cli_options.h"
#include "cli_settings.h"
#include "input_file.h"

#include <cstdint>
#include <optional>
#include <string>

// What a command did, for the session record.
struct LinkSession {
    std::int64_t bytesSent = 0;      // upload: file bytes handed to the line; terminal: input sent
    std::int64_t bytesReceived = 0;  // verify: the answer's bytes; terminal: bytes shown
    std::optional<std::int64_t> bytesVerified;  // verify: equal bytes before the first difference
    std::string verdict;
    std::string report;  // the report text as printed (verify), else empty
    std::string error;   // the cause told on stderr
    int signal = 0;      // the interrupt that ended it; 0 for none
};

// The three commands of marlisk-cli over a real port. Each returns the exit
// status (cli_exit.h): 0 done (verify: equal), 1 verify found a difference,
// 2 a file or port error, 4 no complete answer within the timeout, 128 + the
// signal when interrupted (130 Ctrl-C, 143 SIGTERM; the port closed with its
// driver's settings restored). upload and verify take the program file as it
// was read once before the port opened: the command, the record's hash and
// nothing else use these bytes.
int runUpload(const CliOptions& options, const LinkChoice& link, const InputFile& program, LinkSession& session);
int runVerify(const CliOptions& options, const LinkChoice& link, const InputFile& program, LinkSession& session);
int runTerminal(const CliOptions& options, const LinkChoice& link, LinkSession& session);
