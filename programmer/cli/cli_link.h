#pragma once

#include "cli_options.h"
#include "cli_settings.h"
#include "input_file.h"

#include <cstdint>
#include <optional>
#include <string>

// The three commands of marlisk-cli over a real port. Each returns the exit
// status: 0 done (verify: equal), 1 verify found a difference, 2 a file or
// port error, 4 no complete answer within the timeout, 128 + the signal when
// interrupted (130 Ctrl-C, 143 SIGTERM; the port closed with its driver's
// settings restored). A record that cannot be written turns 0 into 5
// (kRecordNotWritten, session_record.h).
namespace CliExit {
inline constexpr int kOk = 0;
inline constexpr int kDifferent = 1;
inline constexpr int kError = 2;
inline constexpr int kNoAnswer = 4;
}  // namespace CliExit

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

// The program file of upload and verify, read once before the port opens; a
// signal ends a wait for it (a FIFO no one feeds). The command, the record's
// hash and nothing else use these bytes.
InputFile ReadProgramFile(const CliOptions& options);

int RunUpload(const CliOptions& options, const LinkChoice& link, const InputFile& program, LinkSession& session);
int RunVerify(const CliOptions& options, const LinkChoice& link, const InputFile& program, LinkSession& session);
int RunTerminal(const CliOptions& options, const LinkChoice& link, LinkSession& session);
