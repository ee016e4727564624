#pragma once

#include "network_port_url.h"
#include "serial_port.h"

#include <QIODevice>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>

// What stands behind QtSerialPort: a serial device of this machine or a port
// reached over the network. QtSerialPort moves the bytes through device();
// the backend opens, configures and closes it and answers for the line's
// capabilities.
class PortBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The byte stream: the same object for the backend's whole life, readable
    // and writable while the port is open.
    virtual QIODevice& device() = 0;

    // Fails with the reason in words; the caller names the port.
    virtual Status open(const std::string& name, const LineSettings& settings) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Drops whatever waits in either direction.
    virtual void clear() = 0;

    virtual bool hasModemLines() const { return false; }
    virtual Status setModemLine(ModemLine line, bool on);
    virtual std::optional<bool> lowLatency() const { return std::nullopt; }

    // A descriptor that takes bytes straight to the device, or -1.
    virtual int nativeHandle() const { return -1; }
    // Waits until every queued byte has left this machine. False when the
    // port failed or the other end hung up first, or nothing moved for
    // `stallMs`.
    virtual bool drain(int stallMs) = 0;
    // The other end has gone (pseudo-terminal closed, adapter pulled): what
    // the system took may never arrive.
    virtual bool hungUp() const { return false; }

signals:
    // The open port reported an error. A port that has failed for good
    // (adapter unplugged, connection lost) has been closed first.
    void failed(const QString& reason);
};

// The backend for a port name: network URLs (isNetworkPortName) get the
// network backend, every other name a local serial device.
std::unique_ptr<PortBackend> makePortBackend(const std::string& name);
