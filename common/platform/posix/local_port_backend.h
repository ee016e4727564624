#pragma once

#include "device_backend.h"

#include <QSerialPort>

#include <optional>
#include <string>

// The rate a serial device's driver runs its line at, read back from the
// open device after the line was set; none when it does not tell. Linux
// keeps any rate in the termios2 speed fields, set by the driver to what it
// actually runs.
std::optional<long> lineSpeed(int device);

// A serial device of this machine through QSerialPort, on a POSIX system. On
// Linux it asks the driver for low-latency mode at open (USB adapters
// otherwise hold received bytes for up to 16 ms) and puts the driver's flags
// back at close.
class LocalPortBackend final : public DeviceBackend {
    Q_OBJECT
public:
    explicit LocalPortBackend(QObject* parent = nullptr);
    ~LocalPortBackend() override;

    QIODevice& device() override { return port_; }
    void abort() override;
    void clear() override { port_.clear(); }
    std::optional<bool> lowLatency() const override { return lowLatency_; }
    int nativeHandle() const override { return isOpen() ? static_cast<int>(port_.handle()) : -1; }
    qint64 writeDirect(const char* data, qint64 size) override;
    bool hungUp() const override;

private:
    Status openDevice(const std::string& name, const LineSettings& settings) override;
    void closeDevice() override;
    bool deviceOpen() const override { return port_.isOpen(); }
    qint64 waitingOutput() const override;
    Status lineDrained() override;
    Status driveModemLine(ModemLine line, bool on) override;

    void onError(QSerialPort::SerialPortError error);
    std::optional<std::string> lineLost() const;
    void askLowLatency();
    void restoreDriverFlags();

    QSerialPort port_;
    std::optional<bool> lowLatency_;
    // The driver's flags before we asked for low latency, put back at close.
    std::optional<int> savedSerialFlags_;
};
