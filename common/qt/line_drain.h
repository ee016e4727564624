#pragma once

#include "serial_port.h"
#include "stall_watch.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

// The closing step of a serial device of this machine: looks, on a timer and
// whenever the device has written, at the bytes this program and the driver
// still hold for the line. Done once none are; failed when the line hangs
// up or takes nothing for the stall time. The device's backend says how to
// count the bytes and what ends the step, and closes the port on `finished`.
class LineDrain {
public:
    struct Line {
        // Bytes not yet on the line.
        std::function<qint64()> waiting;
        // Once nothing is held: the outcome, after whatever the device needs
        // for its last bytes.
        std::function<Status()> drained;
        // The other end has gone.
        std::function<bool()> hungUp = [] { return false; };
    };

    LineDrain(QObject* owner, Line line, std::function<void(const Status&)> finished);

    // The first look comes from the event loop.
    void start(std::chrono::milliseconds stall);
    void stop();
    bool active() const { return active_; }
    // Looks now; for the device's bytesWritten.
    void check();
    // When the line will have carried what is held, at the device's rate.
    std::optional<std::chrono::steady_clock::time_point> ends(const LineSettings& line) const;

private:
    QObject* owner_;
    Line line_;
    std::function<void(const Status&)> finished_;
    bool active_ = false;
    QTimer timer_;
    StallWatch stallWatch_;
};
