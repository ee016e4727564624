#include "console_output.h"

#include "console.h"

#include <cerrno>
#include <utility>

void ConsoleOutput::appendLog(std::string_view text)
{
    if (text.empty())
        return;
    const bool wasPending = pending();
    logText_.append(text);
    notePending(wasPending);
}

void ConsoleOutput::setStatus(std::string text)
{
    const bool wasPending = pending();
    wanted_ = std::move(text);
    notePending(wasPending);
}

void ConsoleOutput::notePending(bool wasPending)
{
    if (!wasPending && pending() && onPending_)
        onPending_();
}

void ConsoleOutput::flush()
{
    if (!logText_.empty()) {
        drawStatus({});
        // Text that a closed stdout does not take is dropped, not kept for
        // later: the session goes on.
        if (!writeText(log_, logText_) && logError_ == 0)
            logError_ = errno != 0 ? errno : EIO;
        logText_.clear();
    }
    if (wanted_ != shown_)
        drawStatus(wanted_);
}

// Overwrites the status line in place; a shorter text blanks what is left of
// the longer one, and an empty text leaves the cursor at the line's start.
void ConsoleOutput::drawStatus(const std::string& text)
{
    if (text == shown_)
        return;
    std::string line = "\r" + text;
    if (shown_.size() > text.size()) {
        line.append(shown_.size() - text.size(), ' ');
        line += '\r';
        line += text;
    }
    writeText(status_, line);
    shown_ = text;
}
