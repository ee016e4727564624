#pragma once

#include "bytes.h"
#include "serial_port.h"
#include "status.h"

#include <cstdint>
#include <functional>
#include <string>

// Marlisk's serial line and terminal display in one control.
//
// Terminal mode (the normal one): what arrives is shown on the display, what
// the user types into the display is sent while the port is open, and the
// owner gets no receive notifications. Data-capture mode: arriving bytes are
// not shown but held for the owner, a receive notification is raised whenever
// bytes are waiting, and each readByte() returns one of them in arrival order.
class TerminalPort {
public:
    // Numbered settings given at start-up. Only the display history has an
    // effect; the others are kept so they read back as given.
    static constexpr int kReceiveBufferSetting = 1;
    static constexpr int kTransmitBufferSetting = 2;
    static constexpr int kEmulationSetting = 3;
    static constexpr int kTextSetting = 4;  // the one text setting
    static constexpr int kDisplaySetting = 5;
    static constexpr int kHistorySetting = 6;  // lines of scroll-back kept
    static constexpr long kDefaultHistoryLines = 500;

    virtual ~TerminalPort() = default;

    // Port number n is COMn on Windows and /dev/ttyS<n-1> elsewhere.
    virtual void setPortNumber(int number) { setPortName(SerialPort::portNameForNumber(number)); }
    virtual void setPortName(const std::string& device) = 0;
    virtual std::string portName() const = 0;
    // "9600,n,8,1"; takes effect at the next open.
    virtual void setLineSettings(const std::string& settings) = 0;
    virtual std::string lineSettings() const = 0;

    virtual void setSetting(int number, long value) = 0;
    virtual long setting(int number) const = 0;
    virtual void setSettingText(int number, const std::string& text) = 0;
    virtual std::string settingText(int number) const = 0;

    // Drops the scroll-back and keeps the default amount from now on.
    void resetDisplayHistory()
    {
        setSetting(kHistorySetting, 0);
        setSetting(kHistorySetting, kDefaultHistoryLines);
    }

    virtual bool isOpen() const = 0;
    // Fails with the system's reason (no such port, held by another program,
    // unusable line settings).
    virtual Status open() = 0;
    virtual void close() = 0;

    // Every byte goes out in order; returns before transmission ends. False
    // when the port refused the data (closed, unplugged).
    virtual bool writeToLine(const Bytes& data) = 0;
    // Bytes queued and not yet handed to the system.
    virtual std::int64_t bytesToWrite() const = 0;

    // Shown as if received (escape sequences interpreted; ESC "[2J" erases
    // the display); never sent on the line.
    virtual void writeToDisplay(const std::string& text) = 0;

    // Entering turns the four capture switches in the order display-received
    // off, receive threshold 1, keyboard-to-line off, read length 1; leaving
    // turns them back in the same order.
    virtual void enterDataCaptureMode() = 0;
    virtual void leaveDataCaptureMode() = 0;
    virtual bool dataCaptureMode() const = 0;

    // Reason of the notification being handled: Send (1) or Receive (2).
    virtual CommEvent commEvent() const = 0;
    // A Send notification is raised when fewer than this many bytes wait to
    // be sent; 0 (the default) raises none.
    virtual void setTransmitThreshold(int bytes) = 0;
    // Bytes held for readByte() (data-capture mode only; 0 in terminal mode).
    virtual int bytesWaiting() const = 0;
    // The oldest waiting byte; 0 when none is waiting.
    virtual std::uint8_t readByte() = 0;

    // Called on the window thread for every notification, with commEvent()
    // set. Not called again while a call is running; bytes still waiting when
    // it returns bring a fresh notification.
    virtual void setCommHandler(std::function<void()> handler) = 0;
    // Called when the open port fails (adapter unplugged); the port is then
    // closed.
    virtual void setErrorHandler(std::function<void(const std::string& reason)> handler) = 0;

    // The display takes the keyboard.
    virtual void giveFocus() = 0;
};
