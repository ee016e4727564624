#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// A queue that should empty, watched while a port closes: it makes progress
// while it shrinks, and has stalled once it has not shrunk for the stall time.
class StallWatch {
public:
    using Clock = std::chrono::steady_clock;

    void start(std::chrono::milliseconds stall)
    {
        stall_ = stall;
        least_ = -1;
        lastProgress_ = Clock::now();
    }

    // Told the queue's size now; true once it has stalled.
    bool stalled(std::int64_t waiting)
    {
        const auto now = Clock::now();
        if (least_ < 0 || waiting < least_) {
            least_ = waiting;
            lastProgress_ = now;
            return false;
        }
        return now - lastProgress_ >= stall_;
    }

    // For the message: "took no data for 3 s".
    std::string stallText() const { return durationText(stall_); }

    static std::string durationText(std::chrono::milliseconds time)
    {
        if (time.count() % 1000 != 0)
            return std::to_string(time.count()) + " ms";
        return std::to_string(time.count() / 1000) + " s";
    }

private:
    std::chrono::milliseconds stall_{0};
    std::int64_t least_ = -1;
    Clock::time_point lastProgress_{};
};
