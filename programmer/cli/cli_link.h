#pragma once

#include "board.h"
#include "cli_exit.h"
#include "cli_options.h"
#include "cli_settings.h"
#include "input_file.h"

#include <cstdint>
#include <optional>
#include <string>

// A line that takes no data for this long has failed.
inline constexpr int kStallMs = 10000;
// The monitor has finished answering a carriage return once the line has
// been quiet this long.
inline constexpr int kQuietMs = 300;
// The closing wait's time left is redrawn this often.
inline constexpr int kClosingTickMs = 200;

// What a command did on one board, for the closing table and the session
// record: besides what every board keeps, the bytes and the report.
struct LinkSession : BoardOutcome {
    std::int64_t bytesSent = 0;      // upload, flash: file bytes handed to the line; terminal: input sent
    std::int64_t bytesReceived = 0;  // verify, flash: the answer's bytes; terminal: bytes shown
    std::optional<std::int64_t> bytesVerified;  // verify, flash: equal bytes before the first difference
    std::string report;  // the report text as printed (verify, flash), else empty
};

// marlisk-cli terminal over a real port. Returns the exit status
// (cli_exit.h): 0 done, 2 a port error, 128 + the signal when interrupted
// (the port closed with its driver's settings restored).
int runTerminal(const CliOptions& options, const LinkChoice& link, LinkSession& session);
