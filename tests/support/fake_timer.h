#pragma once

#include "supervision_timer.h"

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

// The supervision timer under the test's control: no time passes until the
// test calls expire(), which runs the owner's handler as a real expiry would.
class FakeTimer : public SupervisionTimer {
public:
    void start() override;
    void stop() override;
    void startFor(std::chrono::milliseconds period) override;

    // The handler an expiry runs (e.g. the engine's Timer_Timer).
    void onExpiry(std::function<void()> handler) { handler_ = std::move(handler); }
    // Simulates the end of the period. Only a running timer expires; returns
    // whether it did.
    bool expire();

    bool running() const { return running_; }
    int starts() const { return starts_; }
    // The length of the period last started when it was not the timer's own.
    std::optional<std::chrono::milliseconds> period() const { return period_; }
    int stops() const { return stops_; }

private:
    std::function<void()> handler_;
    bool running_ = false;
    std::optional<std::chrono::milliseconds> period_;
    int starts_ = 0;
    int stops_ = 0;
};
