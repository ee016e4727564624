#pragma once

#include "session_ports.h"

#include <initializer_list>
#include <string>
#include <string_view>

// Every message of the session log goes through these shapes, so no message
// builds its own line breaks. Line break: CR LF.
class SessionLog {
public:
    static constexpr std::string_view kNewLine = "\r\n";
    static constexpr std::string_view kRule = "*************************************";

    explicit SessionLog(LogSink& sink) : sink_(sink) {}

    // CR LF, then each message followed by CR LF.
    void lineBlock(std::initializer_list<std::string_view> messages);
    // CR LF and the rule; CR LF, each message followed by CR LF; the rule, CR LF.
    void framedBlock(std::initializer_list<std::string_view> messages);
    // The text followed by CR LF.
    void bareLine(std::string_view text);
    // Plain text appended as it is (command prompts build their own layout from kNewLine).
    void appendRaw(std::string_view text);
    void replace(std::string_view text);

private:
    LogSink& sink_;
};
