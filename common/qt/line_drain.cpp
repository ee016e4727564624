/*
 * Polls a line's queue until it is empty, the line hangs up or it stalls, then hands one result to
 * the owner's callback. Timer ticks and outside calls share check(), which does nothing unless a
 * drain is active.
 */
#include "line_drain.h"

#include <QMetaObject>

#include <algorithm>

namespace {

// The closing step looks at the queues this often.
constexpr int kPollMs = 10;

}  // namespace

LineDrain::LineDrain(QObject* owner, Line line, std::function<void(const Status&)> finished)
    : owner_(owner), line_(std::move(line)), finished_(std::move(finished))
{
    timer_.setInterval(kPollMs);
    QObject::connect(&timer_, &QTimer::timeout, owner_, [this] { check(); });
}

void LineDrain::start(std::chrono::milliseconds stall)
{
    active_ = true;
    stallWatch_.start(stall);
    timer_.start();
    QMetaObject::invokeMethod(owner_, [this] { check(); }, Qt::QueuedConnection);
}

void LineDrain::stop()
{
    active_ = false;
    timer_.stop();
}

void LineDrain::check()
{
    if (!active_)
        return;
    const auto finish = [this](const Status& result) {
        // Stopping first makes active() false inside the callback and keeps a later check() from
        // reporting twice.
        stop();
        finished_(result);
    };
    if (line_.hungUp())
        return finish(Status::failure("the line hung up"));
    const qint64 waiting = line_.waiting();
    if (waiting == 0)
        return finish(line_.drained());
    if (stallWatch_.stalled(waiting))
        finish(Status::failure("the line took no data for " + stallWatch_.stallText()));
}

std::optional<std::chrono::steady_clock::time_point> LineDrain::ends(const LineSettings& line) const
{
    if (!active_)
        return std::nullopt;
    const long long baudRate = std::max(line.baudRate, 1L);
    // With 960 bytes waiting, 10 bits each, at 9600 baud this gives 1000000 microseconds, one
    // second from now.
    const auto lineTime = std::chrono::microseconds(line_.waiting() * line.bitsPerByte() * 1'000'000LL / baudRate);
    return std::chrono::steady_clock::now() + lineTime;
}
