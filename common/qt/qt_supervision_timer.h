#pragma once

#include "supervision_timer.h"

#include <QTimer>

#include <chrono>
#include <functional>

// SupervisionTimer over a single-shot QTimer: each start gives at most one
// expiry, handed to the owner's handler (the engine's Timer_Timer).
//
// Starting and stopping only set when the period ends, or that none runs;
// the QTimer, once due, runs on for the time left, or lets it be. A download
// stops and starts the period with every answer, and re-arming a precise
// system timer each time is not free: on Windows (under Wine at least) it
// is a round trip to a timer thread that ends with its last timer and is
// made anew with the next, for every record.
class QtSupervisionTimer final : public SupervisionTimer {
public:
    explicit QtSupervisionTimer(std::chrono::milliseconds period = std::chrono::milliseconds{2000});

    void setExpiryHandler(std::function<void()> handler) { handler_ = std::move(handler); }
    void start() override { startFor(period_); }
    void stop() override { running_ = false; }
    void startFor(std::chrono::milliseconds period) override;

private:
    void due();

    std::chrono::milliseconds period_;
    bool running_ = false;
    std::chrono::steady_clock::time_point ends_;
    QTimer timer_;
    std::function<void()> handler_;
};
