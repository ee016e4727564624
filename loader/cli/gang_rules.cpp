/*
 * Turns a session's log into one line of words and formats the progress and record counts shown
 * for a board. The log is only viewed, not changed.
 */
#include "gang_rules.h"

#include "text_fields.h"

namespace {

constexpr std::string_view kRule = "*************************************";

}  // namespace

std::string messagesOf(std::string_view text)
{
    std::string words;
    while (!text.empty()) {
        const auto end = text.find_first_of("\r\n");
        const std::string_view line = trimBlanks(text.substr(0, end));
        // Cutting after the CR of a CR LF leaves an empty line at the LF, which the test below
        // skips.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line == kRule)
            continue;
        if (!words.empty())
            words += ' ';
        words += line;
    }
    return words;
}

std::string verdictOfLog(std::string_view log)
{
    // Every block begins with an empty line: CR LF after the previous line's.
    std::string_view body = log;
    while (body.ends_with("\r\n"))
        body.remove_suffix(2);
    // With the trailing line ends gone, the last empty line marks the last block: "a", CR LF, CR
    // LF, "b" gives "b".
    const auto start = body.rfind("\r\n\r\n");
    return messagesOf(start == std::string_view::npos ? body : body.substr(start));
}

std::string progressText(std::int64_t line, std::int64_t total)
{
    if (total <= 0)
        return "  line " + std::to_string(line);
    return "  line " + std::to_string(line) + " of " + std::to_string(total) + " (" + std::to_string(line * 100 / total)
           + "%)";
}

std::string recordsText(bool recordsApply, std::int64_t sent, std::int64_t retried)
{
    if (!recordsApply)
        return "-";
    std::string text = std::to_string(sent);
    if (retried > 0)
        text += " (" + std::to_string(retried) + " retried)";
    return text;
}
