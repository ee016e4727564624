#pragma once

// A one-shot supervision timer. Starting it begins a new period (also when it
// runs); stopping it cancels the period. Each start gives at most one expiry,
// which the owner routes to its handler.
class SupervisionTimer {
public:
    virtual ~SupervisionTimer() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};
