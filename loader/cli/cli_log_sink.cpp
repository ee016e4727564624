#include "cli_log_sink.h"

void CliLogSink::replaceAll(const std::string& text)
{
    if (holding_) {
        held_ = text;
        return;
    }
    // Only the download commands replace the log, and they run while it is
    // held back; a later replacement would be a new log on stdout.
    print(text);
}

void CliLogSink::append(const std::string& text)
{
    if (holding_)
        held_ += text;
    else
        print(text);
}

void CliLogSink::release()
{
    if (!holding_)
        return;
    holding_ = false;
    print(held_);
    std::string().swap(held_);
}

void CliLogSink::print(const std::string& text)
{
    if (raw_) {
        out_.appendLog(text);
    } else {
        std::string shown;
        shown.reserve(text.size());
        for (char c : text) {
            if (pendingCr_) {
                pendingCr_ = false;
                if (c == '\n') {
                    shown += '\n';
                    continue;
                }
                shown += '\r';
            }
            if (c == '\r')
                pendingCr_ = true;
            else
                shown += c;
        }
        out_.appendLog(shown);
    }
}
