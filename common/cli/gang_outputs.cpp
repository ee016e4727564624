#include "gang_outputs.h"

#include "path_text.h"
#include "shown_text.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace {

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
    // Nor a trailing dot: Windows drops it, so "COM7." would name the device.
    while (!name.empty() && (name.back() == '-' || name.back() == '.'))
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

}  // namespace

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

std::string notStartedVerdict(const std::string& cause)
{
    return "not started: " + cause;
}

std::string formatBoardTable(const std::vector<BoardRow>& rows, std::string_view amountHeading)
{
    struct Line {
        std::string port, verdict, amount, time;
    };
    std::vector<Line> lines{{"port", "verdict", std::string(amountHeading), "time"}};
    for (const BoardRow& row : rows) {
        char time[32];
        std::snprintf(time, sizeof time, "%.1f s", row.seconds);
        // A name with a line break or an escape sequence in it must neither
        // break the table nor reach the terminal.
        lines.push_back({shownText(row.port), shownText(row.verdict), row.amount, time});
    }
    std::size_t port = 0, verdict = 0, amount = 0, timeWidth = 0;
    for (const Line& line : lines) {
        port = std::max(port, line.port.size());
        verdict = std::max(verdict, line.verdict.size());
        amount = std::max(amount, line.amount.size());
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
        table += left(line.port, port) + "  " + left(line.verdict, verdict) + "  " + right(line.amount, amount)
                 + "  " + right(line.time, timeWidth) + "\n";
    return table;
}
