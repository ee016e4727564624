#pragma once

#include "port_backend.h"
#include "serial_port.h"

#include <QObject>

#include <functional>
#include <memory>

// SerialPort over a port backend: a serial device of this machine
// (QSerialPort) or a network port, picked from the name at each open.
// Arriving data becomes a Receive notification that is handed to the owner's
// handler (the engine's COM_OnComm); a port that fails for good (adapter
// unplugged, pseudo-terminal or connection gone) is closed, so the next write
// fails instead of blocking.
class QtSerialPort final : public QObject, public SerialPort {
    Q_OBJECT
public:
    explicit QtSerialPort(QObject* parent = nullptr);
    ~QtSerialPort() override;

    // Called on every notification, after commEvent() has been set.
    void setCommHandler(std::function<void()> handler) { handler_ = std::move(handler); }

    void setPortName(const std::string& device) override { portName_ = device; }
    std::string portName() const override { return portName_; }
    void setLineSettings(const std::string& settings) override { lineSettings_ = settings; }
    std::string lineSettings() const override { return lineSettings_; }

    Status open() override;
    bool isOpen() const override;
    void close() override;
    bool write(const Bytes& data) override;
    Bytes readInput() override;
    CommEvent commEvent() const override { return event_; }

    bool hasModemLines() const override;
    Status setModemLine(ModemLine line, bool on) override;
    std::optional<bool> lowLatency() const override;

    // For front ends that drive the line themselves (marlisk-cli, the
    // terminal). Bytes queued and not yet handed to the system:
    qint64 bytesToWrite() const;
    qint64 bytesAvailable() const;
    bool write(const char* data, qint64 size);
    QByteArray read(qint64 maxSize);
    // Blocking waits, for command-line programs only; false when nothing
    // came within `msecs` or the port failed.
    bool waitForReadyRead(int msecs);
    bool waitForBytesWritten(int msecs);
    // Waits until every byte has left this machine; false when the port
    // failed, the line hung up, or nothing moved for `stallMs`.
    bool drain(int stallMs);
    bool hungUp() const;
    // The port reported an error since it was opened (see errorString()).
    bool failed() const { return failed_; }
    std::string errorString() const;
    // Bytes read while a handler let events through raise no notification of
    // their own; this raises one once control is back in the event loop.
    void notifyLaterIfUnread();

signals:
    void portError(QString reason);
    void bytesWritten(qint64 bytes);

private:
    void notify(CommEvent event);
    void sendHeld();
    bool useBackendFor(const std::string& name);

    std::unique_ptr<PortBackend> backend_;
    bool networkBackend_ = false;
    std::string portName_;
    std::string lineSettings_ = "9600,n,8,1";
    CommEvent event_ = CommEvent::None;
    bool failed_ = false;
    std::string lastError_;
    std::function<void()> handler_;
    // Writes made inside the handler, sent together once it returns.
    bool inHandler_ = false;
    Bytes held_;
};
