#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

// stdout carries the session log; stderr may carry a one-line status (the
// progress of the records) that is redrawn in place. Text is collected and
// written only by flush(): a terminal write costs tens of microseconds, and it
// must not sit between a checksum answer and the next record. The caller
// flushes shortly after text comes in, so nothing visibly lags.
//
// Before log text is written the status line is wiped, and afterwards drawn
// again, so on a shared terminal the two never run into each other.
class ConsoleOutput {
public:
    ConsoleOutput(std::FILE* log, std::FILE* status) : log_(log), status_(status) {}

    void appendLog(std::string_view text);
    // The status line wanted; empty for none.
    void setStatus(std::string text);
    // Called when output starts waiting for a flush (none was waiting).
    void setPendingHandler(std::function<void()> handler) { onPending_ = std::move(handler); }

    bool pending() const { return !logText_.empty() || wanted_ != shown_; }
    void flush();
    // The system's error number of the first log text that could not be
    // written (a full disk); 0 while all of it went.
    int logError() const { return logError_; }

private:
    void notePending(bool wasPending);
    void drawStatus(const std::string& text);

    std::FILE* log_;
    std::FILE* status_;
    std::function<void()> onPending_;
    std::string logText_;
    std::string wanted_;
    std::string shown_;
    int logError_ = 0;
};
