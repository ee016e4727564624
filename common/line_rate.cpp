#include "line_rate.h"

#include "text_fields.h"

LineRateParse parseLineRate(const std::string& text)
{
    LineRateParse result;
    // Nine digits at most: the largest rate has seven, and a longer text is
    // no rate a user means, whatever zeros it begins with.
    const std::optional<long> rate = text.size() <= 9 ? parseWhole<long>(text) : std::nullopt;
    if (!rate || *rate <= 0 || *rate > kLargestLineRate) {
        result.error = "needs a whole number of bit/s from 1 to " + std::to_string(kLargestLineRate) + ", not \""
                       + text + "\"";
        return result;
    }
    result.rate = rate;
    return result;
}
