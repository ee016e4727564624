#pragma once

#include "cli_options.h"
#include "download_settings.h"
#include "input_file.h"

#include <cstdint>

// check: reads a file as a download mode would, without a port, and reports
// what would go wrong. Returns the exit status: 0 clean, 1 findings, 2 a
// file that cannot be read.
int runCheck(const CliOptions& options);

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
