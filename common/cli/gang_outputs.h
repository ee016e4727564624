#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a run on several boards at once leaves behind, apart from any port:
// each board's log file name, the verdict of a board that never started and
// the closing table.

// One log file name per port, in the same order: the device's path within
// /dev (/dev/ttyUSB0 gives ttyUSB0.log, /dev/pts/3 pts-3.log), the last part
// of any other path, or the whole name of a network port, with every
// character a file name should not hold made a '-'. Two ports that would
// share a name get -2, -3, ... so no board overwrites another's log.
std::vector<std::string> logFileNames(const std::vector<std::string>& ports);

// The verdict of a board whose session never started, with the cause (a
// file or port that cannot be opened) that its log does not give.
std::string notStartedVerdict(const std::string& cause);

// A board's line in the closing table: its port, its verdict, what went to
// it (the column named by the program: records, bytes) and its time.
struct BoardRow {
    std::string port;
    std::string verdict;
    std::string amount;
    double seconds = 0;
};
// A table with a heading line (port, verdict, `amountHeading`, time),
// columns as wide as their longest entry, no blanks at the ends of lines.
std::string formatBoardTable(const std::vector<BoardRow>& rows, std::string_view amountHeading);
