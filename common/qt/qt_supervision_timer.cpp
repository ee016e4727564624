#include "qt_supervision_timer.h"

QtSupervisionTimer::QtSupervisionTimer(std::chrono::milliseconds period) : period_(period)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(period);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (handler_)
            handler_();
    });
}
