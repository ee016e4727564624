#pragma once

#include <vector>

// The exit statuses of both command-line programs, one vocabulary: each
// program gives the ones its commands can end with.
namespace CliExit {
// Done: the transmission was successful, the upload reached the line, the
// flash is equal, the check found nothing.
inline constexpr int kSuccess = 0;
// The board's own verdict is a failure: a stopped transfer, a flash that
// differs, the check's findings.
inline constexpr int kFailed = 1;
// The command could not do its work: a usage error, a file or port that
// cannot be used, a session that did not start, a port lost before its line
// can have carried every byte.
inline constexpr int kError = 2;
// A success the host cannot be sure of: the loader's unknown identification
// byte ("The transmission can be successful.").
inline constexpr int kDoubtfulSuccess = 3;
// No complete answer from the board in time.
inline constexpr int kNoAnswer = 4;
// A success (or a doubtful one) whose session record or log file could not
// be written.
inline constexpr int kRecordNotWritten = 5;
// An interrupted run ends with 128 + the signal: InterruptWatch::exitStatusFor.
}  // namespace CliExit

// The status once the record (or a log file) was written or not: a success,
// doubtful or not, ends in kRecordNotWritten when it was not; any other
// status stays.
int statusAfterRecord(int status, bool written);

// The worst of the boards' statuses, in the order 2, 4, 1, 5, 3, 0; any
// other status (an interrupt's) outranks them all. 0 for no boards.
int worstExitStatus(const std::vector<int>& statuses);
