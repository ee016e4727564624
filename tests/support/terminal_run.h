#pragma once

#include "child_process.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Runs a built program with its stdout and stderr on a terminal, through
// script(1), so it draws what it draws only for a terminal (progress lines).
// The output is both streams as the terminal got them (line ends as CR LF);
// none when script(1) is not installed.
inline std::optional<ProgramRun> runOnTerminal(const std::string& program,
    const std::vector<std::string>& arguments, std::chrono::milliseconds timeout = std::chrono::seconds(120))
{
    const auto script = installedProgram("script");
    if (!script)
        return std::nullopt;
    const auto quoted = [](const std::string& text) {
        std::string out = "'";
        for (char c : text)
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    std::string command = quoted(program);
    // Appended piece by piece: GCC 12 at -O3 warns wrongly about " " + a
    // temporary string.
    for (const std::string& argument : arguments)
        command.append(" ").append(quoted(argument));
    return runToEnd(*script, { "-qfec", command, "/dev/null" }, timeout);
}
