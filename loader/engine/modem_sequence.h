#pragma once

#include <string>
#include <string_view>
#include <vector>

// A boot-entry sequence for boards whose reset and boot pins hang on the
// adapter's modem lines: "dtr=0,rts=1,wait=50,rts=0".
struct ModemStep {
    enum class Kind { Dtr, Rts, Wait };
    Kind kind = Kind::Wait;
    int value = 0;  // 0 or 1 for a line; milliseconds for a wait

    bool operator==(const ModemStep&) const = default;
};
using ModemSequence = std::vector<ModemStep>;

// Longest single wait, so a typo cannot hang a production line for hours.
inline constexpr int kLongestModemWaitMs = 60000;

struct ModemSequenceParse {
    bool ok = false;
    ModemSequence steps;
    std::string error;  // names the bad item
};

ModemSequenceParse parseModemSequence(std::string_view text);
