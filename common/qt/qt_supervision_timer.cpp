#include "qt_supervision_timer.h"

QtSupervisionTimer::QtSupervisionTimer(std::chrono::milliseconds period) : period_(period)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { due(); });
}

void QtSupervisionTimer::start()
{
    ends_ = std::chrono::steady_clock::now() + period_;
    running_ = true;
    if (!timer_.isActive())
        timer_.start(period_);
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
    running_ = false;
    if (handler_)
        handler_();
}
