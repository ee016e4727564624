#pragma once

#include "supervision_timer.h"

#include <QTimer>

#include <chrono>
#include <functional>

// SupervisionTimer over a single-shot QTimer: each start gives at most one
// expiry, handed to the owner's handler (the engine's Timer_Timer).
class QtSupervisionTimer final : public SupervisionTimer {
public:
    explicit QtSupervisionTimer(std::chrono::milliseconds period = std::chrono::milliseconds{2000});

    void setExpiryHandler(std::function<void()> handler) { handler_ = std::move(handler); }
    void start() override { timer_.start(period_); }
    void stop() override { timer_.stop(); }
    void startFor(std::chrono::milliseconds period) override { timer_.start(period); }

private:
    std::chrono::milliseconds period_;
    QTimer timer_;
    std::function<void()> handler_;
};
