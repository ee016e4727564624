#pragma once

#include "cli_link.h"
#include "session_record.h"

#include <string>
#include <vector>

// Whether the session record (--report) can be written, before anything
// starts: the rule its write follows, and it is neither the program file,
// one of `outputs` (the log files and their folder) nor where stdout or
// stderr go. Told on stderr when not.
bool linkRecordPathUsable(const CliOptions& options, const std::vector<NamedFile>& outputs = {});

// Fills and writes marlisk-cli's session record (--report FILE.json): the
// command and rate, the file's identity (of the bytes read), every board
// under "boards" (its port, log file, whether it started, the bytes sent,
// received and verified, its verdict, exit status and report text) and the
// exit status of the run; `error` is why no board started, empty when they
// ran. With one board the top level also keeps its port, bytes, verdict and
// report, as the record of one port always has. A record that cannot be
// written is told on stderr. Returns the exit status: `status`, or
// kRecordNotWritten for a success without its record.
int writeLinkRecord(SessionRecord& record, const CliOptions& options, const LinkChoice& link,
                    const InputFile& program, const std::vector<LinkSession>& boards, int status,
                    const std::string& error = {});
