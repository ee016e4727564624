#include "session_log.h"

#include <string>

namespace {

void appendLines(std::string& text, std::initializer_list<std::string_view> messages)
{
    for (std::string_view message : messages) {
        text += message;
        text += SessionLog::kNewLine;
    }
}

}  // namespace

void SessionLog::lineBlock(std::initializer_list<std::string_view> messages)
{
    std::string text{kNewLine};
    appendLines(text, messages);
    sink_.append(text);
}

void SessionLog::framedBlock(std::initializer_list<std::string_view> messages)
{
    // One append of the whole frame: the same text as rule, messages and rule
    // appended one after another, and a log view never shows half a frame.
    std::string text{kNewLine};
    text += kRule;
    text += kNewLine;
    appendLines(text, messages);
    text += kRule;
    text += kNewLine;
    sink_.append(text);
}

void SessionLog::bareLine(std::string_view text)
{
    std::string line{text};
    line += kNewLine;
    sink_.append(line);
}

void SessionLog::appendRaw(std::string_view text)
{
    sink_.append(std::string{text});
}

void SessionLog::replace(std::string_view text)
{
    sink_.replaceAll(std::string{text});
}
