#pragma once

#include "serial_port.h"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// A serial port for tests: records every write as its own piece, the line
// settings and each open and close; delivers the bytes a test hands it as the
// next input, with the receive notification. It can refuse to open (with a
// reason) and refuse writes from a chosen write on.
class ScriptedSerialPort : public SerialPort {
public:
    // SerialPort
    void setPortName(const std::string& device) override { portName_ = device; }
    std::string portName() const override { return portName_; }
    void setLineSettings(const std::string& settings) override;
    std::string lineSettings() const override { return lineSettings_; }
    Status open() override;
    bool isOpen() const override { return open_; }
    void close() override;
    bool write(const Bytes& data) override;
    Bytes readInput() override;
    CommEvent commEvent() const override { return event_; }
    bool hasModemLines() const override { return open_ && modemLines_; }
    Status setModemLine(ModemLine line, bool on) override;

    // Script
    // Makes the next bytes available and raises the receive notification:
    // the event code reads Receive and the notification handler, when set,
    // runs at once (as the control's data-arrival event would).
    void deliver(const Bytes& bytes);
    void onNotify(std::function<void()> handler) { notify_ = std::move(handler); }
    // A notification other than data arrival (nothing to read).
    void raise(CommEvent event) { event_ = event; }
    void failOpen(std::string reason) { openFailure_ = std::move(reason); failOpen_ = true; }
    void allowOpen() { failOpen_ = false; }
    // Writes number `index` (0-based, counting accepted writes) and all later
    // ones are refused.
    void failWritesFrom(std::size_t index) { failWritesFrom_ = index; }
    void failWrites() { failWritesFrom(writes_.size()); }
    void allowWrites() { failWritesFrom_ = std::numeric_limits<std::size_t>::max(); }
    // A port with DTR and RTS (a real serial device); a pseudo-terminal has none.
    void giveModemLines(bool available = true) { modemLines_ = available; }

    // Record
    const std::vector<Bytes>& writes() const { return writes_; }
    Bytes writtenBytes() const;  // every accepted write, concatenated
    void clearWrites() { writes_.clear(); }
    std::size_t refusedWrites() const { return refusedWrites_; }
    const std::vector<std::string>& lineSettingsHistory() const { return lineSettingsHistory_; }
    int openCount() const { return openCount_; }   // successful opens
    int closeCount() const { return closeCount_; }
    std::size_t pendingInput() const { return input_.size(); }
    // Opens, closes, writes and modem-line changes in order ("open",
    // "write 00", "DTR=1", "close"), with the test's own notes between them.
    const std::vector<std::string>& calls() const { return calls_; }
    void note(std::string text) { calls_.push_back(std::move(text)); }

private:
    std::string portName_ = "/dev/ttyS0";
    std::string lineSettings_;
    std::vector<std::string> lineSettingsHistory_;
    bool open_ = false;
    bool failOpen_ = false;
    std::string openFailure_;
    int openCount_ = 0;
    int closeCount_ = 0;
    std::vector<Bytes> writes_;
    std::size_t failWritesFrom_ = std::numeric_limits<std::size_t>::max();
    std::size_t refusedWrites_ = 0;
    Bytes input_;
    CommEvent event_ = CommEvent::None;
    std::function<void()> notify_;
    bool modemLines_ = false;
    std::vector<std::string> calls_;
};

// Bytes from a list of values: bytesOf({0x00, 0x22}).
Bytes bytesOf(std::initializer_list<int> values);
