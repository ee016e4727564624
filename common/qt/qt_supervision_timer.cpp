/*
 * Keeps the end of the period as a steady-clock time and lets due() decide, when the QTimer fires,
 * whether to expire, wait out the rest or do nothing.
 */
#include "qt_supervision_timer.h"

QtSupervisionTimer::QtSupervisionTimer(std::chrono::milliseconds period) : period_(period)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { due(); });
}

void QtSupervisionTimer::startFor(std::chrono::milliseconds period)
{
    ends_ = std::chrono::steady_clock::now() + period;
    running_ = true;
    // A running timer only has to move when the new end comes before its own.
    if (!timer_.isActive() || timer_.remainingTimeAsDuration() > period)
        timer_.start(period);
}

void QtSupervisionTimer::due()
{
    if (!running_)
        return;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(ends_ - std::chrono::steady_clock::now());
    if (left > std::chrono::milliseconds::zero()) {
        timer_.start(left);
        return;
    }
    // Cleared before the handler runs, so a handler that starts the next period leaves it running.
    running_ = false;
    if (handler_)
        handler_();
}
