/*
 * Turns a comma-separated modem-line text into steps, item by item from left to right, and gives
 * up at the first item it cannot take, naming it in the error.
 */
#include "modem_sequence.h"

#include "text_fields.h"

ModemSequenceParse parseModemSequence(std::string_view text)
{
    ModemSequenceParse result;
    if (trimBlanks(text).empty()) {
        result.error = "an empty sequence (use dtr=0|1, rts=0|1 and wait=MS, separated by commas)";
        return result;
    }
    for (;;) {
        const auto comma = text.find(',');
        const std::string_view item = trimBlanks(text.substr(0, comma));
        const auto eq = item.find('=');
        // Only the ends of an item are trimmed, so "dtr =0" yields the name "dtr " and is refused.
        const std::string_view name = eq == std::string_view::npos ? item : item.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
        ModemStep step;
        const std::optional<int> number = parseWhole<int>(value);
        if ((name == "dtr" || name == "rts") && number && *number <= 1) {
            step.kind = name == "dtr" ? ModemStep::Kind::Dtr : ModemStep::Kind::Rts;
            step.value = *number;
        } else if (name == "wait" && number && *number <= kLongestModemWaitMs) {
            step.kind = ModemStep::Kind::Wait;
            step.value = *number;
        } else {
            result.error = "bad item \"" + std::string(item)
                + "\" (use dtr=0|1, rts=0|1 or wait=MS up to " + std::to_string(kLongestModemWaitMs) + ")";
            // Drop the steps already parsed, so that a failed result never carries half a
            // sequence.
            result.steps.clear();
            return result;
        }
        result.steps.push_back(step);
        if (comma == std::string_view::npos)
            break;
        // After a trailing comma the text is empty but the loop runs once more: "dtr=0," fails on
        // the bad item "".
        text.remove_prefix(comma + 1);
    }
    result.ok = true;
    return result;
}
