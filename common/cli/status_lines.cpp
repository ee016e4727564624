/*
 * Draws and removes a block of terminal lines with escape sequences; between calls the cursor
 * rests on the line below the block, so shown_.size() is the way back up.
 */
#include "status_lines.h"

#include "console.h"

void StatusLines::draw(const std::vector<std::string>& lines)
{
    std::vector<std::string> wanted;
    wanted.reserve(lines.size());
    // The last column stays free: width 80 gives 79, and a width of 1 or less gives 1.
    const std::size_t room = width_ > 1 ? static_cast<std::size_t>(width_ - 1) : 1;
    for (const std::string& line : lines)
        wanted.push_back(line.substr(0, room));
    if (wanted == shown_)
        return;
    std::string text;
    // Skipped for an empty block, as terminals take a count of 0 as 1.
    if (!shown_.empty())
        text += "\x1b[" + std::to_string(shown_.size()) + "A";
    for (const std::string& line : wanted)
        text += "\r" + line + "\x1b[K\n";
    // From 3 lines down to 2, this clears the third.
    if (wanted.size() < shown_.size())
        text += "\x1b[J";
    writeText(out_, text);
    shown_ = std::move(wanted);
}

void StatusLines::erase()
{
    if (shown_.empty())
        return;
    const std::string text = "\x1b[" + std::to_string(shown_.size()) + "A\r\x1b[J";
    writeText(out_, text);
    shown_.clear();
}
