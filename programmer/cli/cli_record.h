#pragma once

#include "cli_link.h"
#include "session_record.h"

// Fills and writes marlisk-cli's session record (--report FILE.json): the
// command, port and rate, the file's identity, the bytes sent, received and
// verified, the verdict, the exit status and the report text. A record that
// cannot be written is told on stderr.
void WriteLinkRecord(SessionRecord& record, const CliOptions& options, const LinkChoice& link,
                     const LinkSession& session, int status);
