#include "line_rate.h"

#include <charconv>

LineRateParse parseLineRate(const std::string& text)
{
    LineRateParse result;
    long rate = 0;
    bool digits = !text.empty() && text.size() <= 9;
    for (char c : text)
        digits = digits && c >= '0' && c <= '9';
    if (digits) {
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rate);
        digits = ec == std::errc {} && end == text.data() + text.size();
    }
    if (!digits || rate <= 0 || rate > kLargestLineRate) {
        result.error = "needs a whole number of bit/s from 1 to " + std::to_string(kLargestLineRate) + ", not \""
                       + text + "\"";
        return result;
    }
    result.rate = rate;
    return result;
}
