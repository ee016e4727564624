#pragma once

#include "serial_port.h"

#include <QObject>
#include <QSerialPort>

#include <functional>

// SerialPort over QSerialPort. readyRead becomes a Receive notification that
// is handed to the owner's handler (the engine's COM_OnComm); a resource error
// (adapter unplugged, pseudo-terminal gone) closes the port so the next write
// fails instead of blocking.
class QtSerialPort final : public QObject, public SerialPort {
    Q_OBJECT
public:
    explicit QtSerialPort(QObject* parent = nullptr);
    ~QtSerialPort() override;

    // Called on every notification, after commEvent() has been set.
    void setCommHandler(std::function<void()> handler) { handler_ = std::move(handler); }

    void setPortName(const std::string& device) override;
    std::string portName() const override { return portName_; }
    void setLineSettings(const std::string& settings) override { lineSettings_ = settings; }
    std::string lineSettings() const override { return lineSettings_; }

    Status open() override;
    bool isOpen() const override { return port_.isOpen(); }
    void close() override;
    bool write(const Bytes& data) override;
    Bytes readInput() override;
    CommEvent commEvent() const override { return event_; }

    // Bytes queued and not yet handed to the system.
    qint64 bytesToWrite() const { return port_.bytesToWrite(); }
    QSerialPort& qport() { return port_; }

signals:
    void portError(QString reason);

private:
    void notify(CommEvent event);
    void sendHeld();

    QSerialPort port_;
    std::string portName_;
    std::string lineSettings_ = "9600,n,8,1";
    CommEvent event_ = CommEvent::None;
    std::function<void()> handler_;
    // Writes made inside the handler, sent together once it returns.
    bool inHandler_ = false;
    Bytes held_;
};
