#include "gang_rules.h"

#include "shown_text.h"
#include "path_text.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace {

// Lower is better: success, unknown identification, a success whose log
// file is incomplete, failed, not started.
int rank(int status)
{
    switch (status) {
    case 0: return 0;
    case 3: return 1;
    case 5: return 2;
    case 1: return 3;
    case 2: return 4;
    default: return 5;
    }
}

bool safeInFileName(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
           || c == '-';
}

std::string safeName(std::string_view port)
{
    // A device is named by its path within /dev (pts/3, serial/by-id/...),
    // any other path by its last part; a network port needs its host and
    // port number to tell it apart.
    if (port.starts_with("/dev/")) {
        port.remove_prefix(5);
    } else if (port.find("://") == std::string_view::npos) {
        const auto slash = port.find_last_of("/\\");
        if (slash != std::string_view::npos)
            port.remove_prefix(slash + 1);
    }
    std::string name;
    for (char c : port) {
        const char kept = safeInFileName(c) ? c : '-';
        if (kept == '-' && !name.empty() && name.back() == '-')
            continue;
        name += kept;
    }
    // No hidden files and no "." or "..".
    const auto first = name.find_first_not_of(".-");
    name = first == std::string::npos ? std::string() : name.substr(first);
    while (!name.empty() && name.back() == '-')
        name.pop_back();
    return name.empty() ? "port" : name;
}

std::string lowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

constexpr std::string_view kRule = "*************************************";

}  // namespace

int worstExitStatus(const std::vector<int>& statuses)
{
    int worst = 0;
    for (int status : statuses)
        if (rank(status) > rank(worst) || (rank(status) == rank(worst) && status > worst))
            worst = status;
    return worst;
}

std::vector<std::string> logFileNames(const std::vector<std::string>& ports)
{
    std::vector<std::string> names;
    // Compared without case: some file systems do not tell COM3 from com3.
    std::set<std::string> taken;
    for (const std::string& port : ports) {
        std::string base = safeName(port);
        // Windows keeps COM3.log and the like for the device itself, in every
        // folder: a log written there would go to the board's own port.
        if (isReservedDeviceName(base + ".log"))
            base += "-port";
        std::string name = base + ".log";
        for (int n = 2; taken.contains(lowerCase(name)); ++n)
            name = base + "-" + std::to_string(n) + ".log";
        taken.insert(lowerCase(name));
        names.push_back(name);
    }
    return names;
}

std::string messagesOf(std::string_view text)
{
    std::string words;
    while (!text.empty()) {
        const auto end = text.find_first_of("\r\n");
        const std::string_view line = trimmed(text.substr(0, end));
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
    const auto start = body.rfind("\r\n\r\n");
    return messagesOf(start == std::string_view::npos ? body : body.substr(start));
}

std::string notStartedVerdict(const std::string& cause)
{
    return "not started: " + cause;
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

std::string formatGangTable(const std::vector<GangRow>& rows)
{
    struct Line {
        std::string port, verdict, records, time;
    };
    std::vector<Line> lines{{"port", "verdict", "records", "time"}};
    for (const GangRow& row : rows) {
        char time[32];
        std::snprintf(time, sizeof time, "%.1f s", row.seconds);
        // A name with a line break or an escape sequence in it must neither
        // break the table nor reach the terminal.
        lines.push_back({shownText(row.port), shownText(row.verdict), row.records, time});
    }
    std::size_t port = 0, verdict = 0, records = 0, timeWidth = 0;
    for (const Line& line : lines) {
        port = std::max(port, line.port.size());
        verdict = std::max(verdict, line.verdict.size());
        records = std::max(records, line.records.size());
        timeWidth = std::max(timeWidth, line.time.size());
    }
    // Text to the left, numbers to the right.
    const auto left = [](const std::string& text, std::size_t width) {
        return text + std::string(width - text.size(), ' ');
    };
    const auto right = [](const std::string& text, std::size_t width) {
        return std::string(width - text.size(), ' ') + text;
    };
    std::string table;
    for (const Line& line : lines)
        table += left(line.port, port) + "  " + left(line.verdict, verdict) + "  " + right(line.records, records)
                 + "  " + right(line.time, timeWidth) + "\n";
    return table;
}
