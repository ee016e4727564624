#pragma once

#include <optional>
#include <string>

// A line rate as a user writes it, in bit/s: decimal digits only, nothing
// around them, from 1 to kLargestLineRate. Both command lines and the window
// program's "Other rate" take rates by this one rule.
inline constexpr long kLargestLineRate = 9999999;

struct LineRateParse {
    std::optional<long> rate;
    // Why the text is no rate, to follow the name of what was asked:
    // "needs a whole number of bit/s from 1 to 9999999, not \"fast\"".
    std::string error;
};

LineRateParse parseLineRate(const std::string& text);
