#pragma once

#include "port_backend.h"
#include "queued_calls.h"
#include "line_drain.h"

#include <QSerialPort>

// A serial device of this machine through QSerialPort. On Linux it asks the
// driver for low-latency mode at open (USB adapters otherwise hold received
// bytes for up to 16 ms) and puts the driver's flags back at close.
//
// Opening a device takes no time worth waiting for, so startOpen() opens at
// once and reports from the event loop. The closing step waits, on timers,
// until the queue of this program and the driver's have gone to the line.
class LocalPortBackend final : public PortBackend {
    Q_OBJECT
public:
    explicit LocalPortBackend(QObject* parent = nullptr);
    ~LocalPortBackend() override;

    QIODevice& device() override { return port_; }
    void startOpen(const std::string& name, const LineSettings& settings) override;
    void startClose(std::chrono::milliseconds stall) override;
    void abort() override;
    bool isOpen() const override { return port_.isOpen() && !drain_.active(); }
    void clear() override { port_.clear(); }
    std::optional<std::chrono::steady_clock::time_point> closingEnds() const override;

    bool hasModemLines() const override { return modemLines_; }
    Status setModemLine(ModemLine line, bool on) override;
    std::optional<bool> lowLatency() const override { return lowLatency_; }

    int nativeHandle() const override;
    bool hungUp() const override;

private:
    Status open(const std::string& name, const LineSettings& settings);
    void close();
    void finishClose(const Status& result);
#ifdef Q_OS_UNIX
    std::optional<std::string> lineLost() const;
#endif
    void askLowLatency();
    void restoreDriverFlags();

    QSerialPort port_;
    bool modemLines_ = false;
    std::optional<bool> lowLatency_;
    // The driver's flags before we asked for low latency, put back at close.
    std::optional<int> savedSerialFlags_;
    long baudRate_ = 9600;
    int bitsPerByte_ = 10;

    LineDrain drain_;
    QueuedCalls later_{this};
};
