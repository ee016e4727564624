#pragma once

#include "port_backend.h"

#include <QSerialPort>

// A serial device of this machine through QSerialPort. On Linux it asks the
// driver for low-latency mode at open (USB adapters otherwise hold received
// bytes for up to 16 ms) and puts the driver's flags back at close.
class LocalPortBackend final : public PortBackend {
    Q_OBJECT
public:
    explicit LocalPortBackend(QObject* parent = nullptr);
    ~LocalPortBackend() override;

    QIODevice& device() override { return port_; }
    Status open(const std::string& name, const LineSettings& settings) override;
    void close() override;
    bool isOpen() const override { return port_.isOpen(); }
    void clear() override { port_.clear(); }

    bool hasModemLines() const override { return modemLines_; }
    Status setModemLine(ModemLine line, bool on) override;
    std::optional<bool> lowLatency() const override { return lowLatency_; }

    int nativeHandle() const override;
    bool drain(int stallMs) override;
    bool hungUp() const override;

private:
    void askLowLatency();
    void restoreDriverFlags();

    QSerialPort port_;
    bool modemLines_ = false;
    std::optional<bool> lowLatency_;
    // The driver's flags before we asked for low latency, put back at close.
    std::optional<int> savedSerialFlags_;
};
