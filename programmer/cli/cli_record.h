#pragma once

#include "cli_link.h"
#include "session_record.h"

// Whether the session record (--report) can be written, before anything
// starts: the rule its write follows, and it is neither the program file nor
// where stdout or stderr go. Told on stderr when not.
bool linkRecordPathUsable(const CliOptions& options);

// Fills and writes marlisk-cli's session record (--report FILE.json): the
// command, port and rate, the file's identity (of the bytes read), the bytes
// sent, received and verified, the verdict, the exit status and the report
// text. A record that cannot be written is told on stderr. Returns the exit
// status: `status`, or kRecordNotWritten for a success without its record.
int writeLinkRecord(SessionRecord& record, const CliOptions& options, const LinkChoice& link,
                    const InputFile& program, const LinkSession& session, int status);
