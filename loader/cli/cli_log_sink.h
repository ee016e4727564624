#pragma once

#include "console_output.h"
#include "session_ports.h"

#include <string>

// The session log on stdout. What a download command writes is held back
// until the command has returned, so a replacement of the log never reaches
// stdout as two texts; after release() every append is streamed. CR LF is
// shown as LF unless the raw bytes are asked for.
class CliLogSink final : public LogSink {
public:
    CliLogSink(ConsoleOutput& out, bool rawLog) : out_(out), raw_(rawLog) {}

    void replaceAll(const std::string& text) override;
    void append(const std::string& text) override;

    // Prints the log as it stands and streams every later append.
    void release();

private:
    void print(const std::string& text);

    ConsoleOutput& out_;
    bool raw_;
    bool holding_ = true;
    bool pendingCr_ = false;
    std::string held_;  // the log as it stands, until release()
};
