#pragma once

#include <string>
#include <utility>

// Outcome of an operation whose failure the user must see: success, or the
// system's reason in words (for a message box, a log line or stderr).
class Status {
public:
    static Status success() { return Status{}; }
    static Status failure(std::string reason)
    {
        Status s;
        s.failed_ = true;
        s.reason_ = std::move(reason);
        return s;
    }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& reason() const { return reason_; }

private:
    bool failed_ = false;
    std::string reason_;
};
