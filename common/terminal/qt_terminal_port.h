#pragma once

#include "qt_serial_port.h"
#include "terminal_port.h"

#include <QObject>
#include <QPointer>

#include <map>

class TerminalView;

// TerminalPort over the serial port adapter and a TerminalView. The view belongs to the
// window it sits in; this object only talks to it.
class QtTerminalPort final : public QObject, public TerminalPort {
    Q_OBJECT
public:
    explicit QtTerminalPort(TerminalView* view, QObject* parent = nullptr);
    ~QtTerminalPort() override;

    void setPortName(const std::string& device) override { port_.setPortName(device); }
    std::string portName() const override { return port_.portName(); }
    void setLineSettings(const std::string& settings) override { port_.setLineSettings(settings); }
    std::string lineSettings() const override { return port_.lineSettings(); }

    void setSetting(int number, long value) override;
    long setting(int number) const override;
    void setSettingText(int number, const std::string& text) override { texts_[number] = text; }
    std::string settingText(int number) const override;

    bool isOpen() const override { return port_.isOpen(); }
    Status open() override;
    void close() override;

    bool writeToLine(const Bytes& data) override { return port_.write(data); }
    std::int64_t bytesToWrite() const override { return port_.bytesToWrite(); }
    void writeToDisplay(const std::string& text) override;

    void enterDataCaptureMode() override;
    void leaveDataCaptureMode() override;
    bool dataCaptureMode() const override { return capturing_; }

    CommEvent commEvent() const override { return event_; }
    void setTransmitThreshold(int bytes) override { transmitThreshold_ = bytes; }
    int bytesWaiting() const override;
    std::uint8_t readByte() override;

    void setCommHandler(std::function<void()> handler) override { commHandler_ = std::move(handler); }
    void setErrorHandler(std::function<void(const std::string&)> handler) override
    {
        errorHandler_ = std::move(handler);
    }
    void giveFocus() override;

    // What arrives from the line goes through here: shown in terminal mode,
    // held for readByte() in data-capture mode.
    void receive(const Bytes& data);

private:
    void notify(CommEvent event);
    void onBytesWritten();

    QtSerialPort port_;
    QPointer<TerminalView> view_;
    std::map<int, long> settings_;
    std::map<int, std::string> texts_;

    // In data-capture mode received bytes are held for readByte(), each one
    // raises a Receive notification, and keys no longer go to the line.
    bool capturing_ = false;

    Bytes held_;
    std::size_t heldRead_ = 0;
    CommEvent event_ = CommEvent::None;
    int transmitThreshold_ = 0;
    bool inHandler_ = false;
    bool notifyQueued_ = false;
    std::function<void()> commHandler_;
    std::function<void(const std::string&)> errorHandler_;
};
