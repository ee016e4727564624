#pragma once

#include <chrono>

// A one-shot supervision timer. Starting it begins a new period (also when it
// runs); stopping it cancels the period. Each start gives at most one expiry,
// which the owner routes to its handler.
class SupervisionTimer {
public:
    virtual ~SupervisionTimer() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Starts a period of the given length instead of the timer's own, for
    // this one expiry. A timer that cannot runs its own period.
    virtual void startFor(std::chrono::milliseconds /*period*/) { start(); }
};
