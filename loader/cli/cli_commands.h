#pragma once

#include "cli_options.h"
#include "download_settings.h"
#include "input_file.h"

#include <cstdint>

// Exit statuses of quellmark-cli.
namespace CliExit {
inline constexpr int kSuccess = 0;
inline constexpr int kFailed = 1;  // check: findings
inline constexpr int kNotStarted = 2;
inline constexpr int kUnknownId = 3;
}  // namespace CliExit

// The commands, each run on the QCoreApplication that main() made. Each
// returns the exit status.
int runDownload(const CliOptions& options);
int runCheck(const CliOptions& options);
int runProbe(const CliOptions& options);

// An input file of a command, read once; a signal ends a wait for it (a FIFO
// no one feeds) with Fault::Stopped.
InputFile readInput(const std::string& path);

// Before a download: the check of its file and of its --config (`config`,
// read already, as the settings it gave), the findings on stderr as
// warnings. `start` is false when --strict keeps the download from starting;
// `lines` counts the file's lines for the progress line (0 when unreadable).
struct Preflight {
    bool start = true;
    std::int64_t lines = 0;
};
Preflight preflightCheck(const CliOptions& options, const InputFile& input, const InputFile& config,
                         const DownloadSettings& settings);

class SerialPort;

// "quellmark-cli: <text>" on stderr; the verbose ones only with --verbose.
void sayError(const std::string& text);
void sayVerbose(const CliOptions& options, const std::string& text);
// Whether the driver's low-latency mode took, with --verbose.
void sayLowLatency(const CliOptions& options, const SerialPort& port);
