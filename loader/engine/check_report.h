#pragma once

#include "hex_check.h"
#include "input_file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The pre-flight check of a hex file as the programs show it: findings in
// the shape compilers use, then a short summary.

// The file checked, or why it could not be read ("cannot open x.hex: ...").
struct CheckedFile {
    std::optional<HexCheck> check;
    std::string error;
};
CheckedFile checkFile(const std::string& path, CheckMode mode);
// The same for a file read already (readInputFile), named by `path`; the
// internal-RAM image is placed at `iramStart`.
CheckedFile checkInput(const std::string& path, const InputFile& input, CheckMode mode,
                       std::uint16_t iramStart = kDefaultIramStart);

// One line per finding kept, "FILE:LINE: text" (the file as a whole:
// "FILE: text"), at most `shown` of them, and a last one for the findings
// not shown.
std::vector<std::string> findingLines(const std::string& path, const HexCheck& check,
                                      std::size_t shown = SIZE_MAX);

// "FILE: MODE: n findings" and the summary lines below it, each ending in a
// line break.
std::string checkSummary(const std::string& path, std::string_view modeName, CheckMode mode,
                         const HexCheck& check, long baud);

// "30 ms", "2.70 s", "1 min 26.2 s", "1 h 02 min 05 s".
std::string durationText(double seconds);
