#pragma once

#include <optional>
#include <string>

// A line rate as a user writes it, in bit/s: decimal digits only, from 1 to
// 9999999. The window program and the CLI take rates by the same rule.
struct LineRateParse {
    std::optional<long> rate;
    // Why the text is no rate, to follow the name of what was asked:
    // "needs a positive whole number, not \"fast\"".
    std::string error;
};

LineRateParse parseLineRate(const std::string& text);
