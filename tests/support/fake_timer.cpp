#include "fake_timer.h"

void FakeTimer::start()
{
    running_ = true;
    period_.reset();
    ++starts_;
}

void FakeTimer::startFor(std::chrono::milliseconds period)
{
    start();
    period_ = period;
}

void FakeTimer::stop()
{
    running_ = false;
    ++stops_;
}

bool FakeTimer::expire()
{
    if (!running_)
        return false;
    // A single-shot period: it is over before the handler runs.
    running_ = false;
    if (handler_)
        handler_();
    return true;
}
