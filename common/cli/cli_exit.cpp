#include "cli_exit.h"

namespace {

// Lower is better: success, a doubtful one, a success whose record or log is
// incomplete, the board's failure, no answer, the command's error.
int rank(int status)
{
    switch (status) {
    case CliExit::kSuccess: return 0;
    case CliExit::kDoubtfulSuccess: return 1;
    case CliExit::kRecordNotWritten: return 2;
    case CliExit::kFailed: return 3;
    case CliExit::kNoAnswer: return 4;
    case CliExit::kError: return 5;
    default: return 6;
    }
}

}  // namespace

int statusAfterRecord(int status, bool written)
{
    const bool success = status == CliExit::kSuccess || status == CliExit::kDoubtfulSuccess;
    return !written && success ? CliExit::kRecordNotWritten : status;
}

int worstExitStatus(const std::vector<int>& statuses)
{
    int worst = CliExit::kSuccess;
    for (int status : statuses)
        if (rank(status) > rank(worst) || (rank(status) == rank(worst) && status > worst))
            worst = status;
    return worst;
}
