#pragma once

#include "board_run.h"
#include "cli_options.h"
#include "session_record.h"

#include <string>
#include <vector>

// The session record of a download (--report FILE.json): the mode, rate and
// file, and for every board its port, the bus registers and after-load action
// the second-level loader actually carried (null where none was sent), the
// records sent and retried, the verdict, exit status and whole log.
class DownloadRecord {
public:
    // Starts the record now; the file is identified (size, SHA-256) as it
    // stands at the start.
    explicit DownloadRecord(const CliOptions& options);

    // Ends and writes the record when one was asked for, also after a
    // failure or an interrupt; `error` is why nothing started (empty when
    // the boards ran). Returns `status`; a record that cannot be written is
    // told on stderr.
    int write(int status, const std::string& error, const std::vector<BoardOutcome>& boards);

private:
    const CliOptions& options_;
    SessionRecord record_;
};

// The JSON of one board in the record.
QJsonObject boardJson(const BoardOutcome& board, bool recordsApply);
