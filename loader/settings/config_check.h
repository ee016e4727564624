#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What a Download Configuration File sets otherwise than its author may
// think: lines that are no configuration line, values that are empty, not
// hexadecimal or longer than the reader takes, chip-select states other than
// 0 and 1, and settings the file has no line for. The file is read as ever;
// these are findings for the command line's check and --strict.
struct ConfigFinding {
    int line = 0;  // 0: the file as a whole
    std::string text;
};

struct ConfigCheck {
    // The first `keep` findings on lines, in line order, then the one on the
    // file as a whole, if any.
    std::vector<ConfigFinding> findings;
    std::size_t count = 0;  // all findings, kept or not
};

ConfigCheck checkConfigText(const std::string& contents, std::size_t keep = 50);
