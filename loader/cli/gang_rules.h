#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The rules of a download on several boards at once that need no port: the
// process's exit status, the boards' log file names, the verdict in words and
// the closing table.

// The worst of the boards' exit statuses, in the order 2, 1, 5, 3, 0; any
// other status (an interrupt's) outranks them all. 0 for no boards.
int worstExitStatus(const std::vector<int>& statuses);

// One log file name per port, in the same order: the device's path within
// /dev (/dev/ttyUSB0 gives ttyUSB0.log, /dev/pts/3 pts-3.log), the last part
// of any other path, or the whole name of a network port, with every
// character a file name should not hold made a '-'. Two ports that would
// share a name get -2, -3, ... so no board overwrites another's log.
std::vector<std::string> logFileNames(const std::vector<std::string>& ports);

// The messages of a log text in words: rules and empty lines dropped, each
// line stripped of its outer blanks, joined by one blank.
std::string messagesOf(std::string_view text);
// How a session ended, in words: the messages of the log's last block (the
// verdict, or the message of the fault that stopped the transfer).
std::string verdictOfLog(std::string_view log);

// The verdict of a board whose session never started, with the cause (a
// file or port that cannot be opened) that its log does not give.
std::string notStartedVerdict(const std::string& cause);

// "  line 12 of 40 (30%)", or without the total when it is not known.
std::string progressText(std::int64_t line, std::int64_t total);

// The records column: "41", "42 (1 retried)"; "-" where no records are sent.
std::string recordsText(bool recordsApply, std::int64_t sent, std::int64_t retried);

struct GangRow {
    std::string port;
    std::string verdict;
    std::string records;
    double seconds = 0;
};
// A table with a heading line (port, verdict, records, time), columns as
// wide as their longest entry, no blanks at the ends of lines.
std::string formatGangTable(const std::vector<GangRow>& rows);
