#pragma once

#include "cli_options.h"
#include "download_board.h"
#include "session_record.h"

#include <string>
#include <vector>

// The session record of a download (--report FILE.json): the mode, rate and
// file, and for every board its port, the bus registers and after-load action
// the second-level loader actually carried (null where none was sent), the
// records sent and retried, the verdict, exit status and whole log.
class DownloadRecord {
public:
    // Starts the record now; the file is named, not yet identified.
    explicit DownloadRecord(const CliOptions& options);

    // Writes the record as the session starts, when one was asked for (see
    // SessionRecord::begin); false when it cannot be written.
    bool begin() const { return !options_.reportPath || record_.begin(*options_.reportPath); }

    // Identifies the file (size, SHA-256) by the bytes read, the ones every
    // board is given.
    void setFile(const InputFile& input);

    // Ends and writes the record when one was asked for, also after a
    // failure or an interrupt; `error` is why nothing started (empty when
    // the boards ran), `signal` the interrupt that ended the run before any
    // board started (0 for none). Returns the exit status: `status`, or
    // kRecordNotWritten for a success whose record cannot be written (told
    // on stderr).
    int write(int status, const std::string& error, const std::vector<DownloadOutcome>& boards, int signal = 0);

private:
    const CliOptions& options_;
    SessionRecord record_;
};
