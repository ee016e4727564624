#pragma once

#include "bytes.h"
#include "status.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Notification codes of a serial port, as its owner reads them back.
enum class CommEvent : int {
    None = 0,
    Send = 1,     // transmit buffer below its threshold
    Receive = 2,  // at least one byte has arrived and not been read
};

// Modem control lines a port may drive (boot entry through reset and boot
// pins wired to them).
enum class ModemLine { Dtr, Rts };

// The serial line as the protocol code sees it. Only adapters touch a real
// port; the cores and their tests use this interface.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Port number n is COMn on Windows and /dev/ttyS<n-1> elsewhere.
    virtual void setPortNumber(int number) { setPortName(portNameForNumber(number)); }
    // A device path or a system port name (/dev/ttyUSB0, ttyUSB0, COM3).
    virtual void setPortName(const std::string& device) = 0;
    virtual std::string portName() const = 0;

    // "9600,n,8,1": rate, parity, data bits, stop bits; takes effect at open.
    virtual void setLineSettings(const std::string& settings) = 0;
    virtual std::string lineSettings() const = 0;

    // Fails with the system's reason ("No such file or directory") when the
    // port does not exist, another program holds it, or the line settings are
    // not usable; the caller names the port.
    virtual Status open() = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;

    // Queues every byte, in order; returns before transmission ends. False when
    // the port refused the data (closed, unplugged).
    virtual bool write(const Bytes& data) = 0;

    // Everything received and not yet read; may be empty.
    virtual Bytes readInput() = 0;

    // Reason of the last notification.
    virtual CommEvent commEvent() const = 0;

    // Capabilities: asked of the port, never inferred from its name. Known
    // once the port is open.
    // DTR and RTS can be driven (a pseudo-terminal or a raw TCP port cannot).
    virtual bool hasModemLines() const { return false; }
    virtual Status setModemLine(ModemLine /*line*/, bool /*on*/)
    {
        return Status::failure("this port has no modem control lines");
    }
    // The driver's low-latency mode: true when it took, false when the driver
    // refused it, none where it does not apply (a network port).
    virtual std::optional<bool> lowLatency() const { return std::nullopt; }

    static std::string portNameForNumber(int number);
};

// The line's rate and framing, as every port takes them.
struct LineSettings {
    long baudRate = 9600;
    char parity = 'n';  // n, e, o, m, s
    int dataBits = 8;
    int stopBits = 1;

    bool operator==(const LineSettings&) const = default;
    // What a byte takes on the line: start bit, data, parity and stop bits.
    int bitsPerByte() const { return 1 + dataBits + (parity == 'n' ? 0 : 1) + stopBits; }
    // The framing both programs use: no parity, 8 data bits, 1 stop bit.
    static LineSettings at(long baudRate) { return {baudRate, 'n', 8, 1}; }
    // The spare a wait for the line allows for a far end whose clock runs a
    // little slow.
    static constexpr double kSlowClockSpare = 1.03;
    // How long the line needs to carry `bytes`, with that spare: none at a
    // rate of 0.
    std::chrono::duration<double> carryTime(std::int64_t bytes) const
    {
        return std::chrono::duration<double>(
            baudRate > 0 ? static_cast<double>(bytes) * bitsPerByte() * kSlowClockSpare / static_cast<double>(baudRate)
                         : 0.0);
    }
};
// The text form the window programs set, taken apart: "9600,n,8,1".
std::optional<LineSettings> parseLineSettings(const std::string& text);
// And put together, for messages.
std::string lineSettingsText(const LineSettings& settings);

// A command-line port argument: a bare number n means port n, anything else is
// a device path or name, or a network port URL.
std::string resolvePortArgument(const std::string& argument);

// "DTR" or "RTS", for messages.
const char* modemLineName(ModemLine line);
// What the low-latency state means, for --verbose: "low-latency mode is on".
std::string describeLowLatency(std::optional<bool> lowLatency);
