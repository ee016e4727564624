#pragma once

#include "line_drain.h"
#include "port_backend.h"
#include "queued_calls.h"

// A serial device of this machine, whatever the system's calls for it:
// opening takes no time worth waiting for, so startOpen() opens at once and
// reports from the event loop; the closing step waits, on timers, until the
// queue of this program and the driver's have gone to the line. Each system
// has its device in its own file.
class DeviceBackend : public PortBackend {
    Q_OBJECT
public:
    explicit DeviceBackend(QObject* parent = nullptr);

    void startOpen(const std::string& name, const LineSettings& settings) final;
    void startClose(std::chrono::milliseconds stall) final;
    bool isOpen() const final { return deviceOpen() && !drain_.active(); }
    std::optional<std::chrono::steady_clock::time_point> closingEnds() const final;

    bool hasModemLines() const final { return modemLines_; }
    Status setModemLine(ModemLine line, bool on) final;

protected:
    // Opens and sets up the device; the reason in words when it cannot.
    virtual Status openDevice(const std::string& name, const LineSettings& settings) = 0;
    // Releases the device, with the driver's settings put back.
    virtual void closeDevice() = 0;
    virtual bool deviceOpen() const = 0;
    // Bytes this program and the driver still hold for the line.
    virtual qint64 waitingOutput() const = 0;
    // Once nothing is held: the outcome, after whatever the device needs for
    // its last bytes.
    virtual Status lineDrained() = 0;
    virtual Status driveModemLine(ModemLine line, bool on) = 0;

    // The closing step ends: the device is released and closed() follows.
    void finishClose(const Status& result);
    // Drops what was under way: queued reports, a closing step.
    void dropSteps();
    bool draining() const { return drain_.active(); }
    // The device's bytes went out: the closing step looks again.
    void lookAtDrain() { drain_.check(); }

    bool modemLines_ = false;

private:
    LineSettings settings_;
    LineDrain drain_;
    QueuedCalls later_{this};
};
