#pragma once

#include "modem_sequence.h"
#include "serial_port.h"

#include <functional>

// Runs the boot-entry sequences around a session on the port it wraps:
// `before` right after the port opens (so before the zero byte), `after` just
// before it closes at the session's end. Either sequence on a port without
// modem lines fails the open, so nothing is sent. Everything else passes
// through.
class BootEntryPort final : public SerialPort {
public:
    // `wait` holds the sequence for the given milliseconds.
    BootEntryPort(SerialPort& port, ModemSequence before, ModemSequence after, std::function<void(int)> wait);

    void setPortName(const std::string& device) override { port_.setPortName(device); }
    std::string portName() const override { return port_.portName(); }
    void setLineSettings(const std::string& settings) override { port_.setLineSettings(settings); }
    std::string lineSettings() const override { return port_.lineSettings(); }
    Status open() override;
    bool isOpen() const override { return port_.isOpen(); }
    void close() override;
    bool write(const Bytes& data) override { return port_.write(data); }
    Bytes readInput() override { return port_.readInput(); }
    CommEvent commEvent() const override { return port_.commEvent(); }
    bool hasModemLines() const override { return port_.hasModemLines(); }
    Status setModemLine(ModemLine line, bool on) override { return port_.setModemLine(line, on); }
    std::optional<bool> lowLatency() const override { return port_.lowLatency(); }

    // For the next session (the window program's choice can change between
    // sessions).
    void setSequences(ModemSequence before, ModemSequence after);
    bool hasSequences() const { return !before_.empty() || !after_.empty(); }

    // Why the last open failed for a sequence (the port itself opened: the
    // `before` sequence failed, or the port cannot run either); empty when it
    // did not.
    const std::string& openFailure() const { return openFailure_; }
    // Why the `after` sequence could not be run in full; empty when it was.
    const std::string& afterFailure() const { return afterFailure_; }
    // Before a command that may fail before it opens the port.
    void clearFailures()
    {
        openFailure_.clear();
        afterFailure_.clear();
    }

private:
    Status run(const ModemSequence& steps);

    SerialPort& port_;
    ModemSequence before_;
    ModemSequence after_;
    std::function<void(int)> wait_;
    std::string openFailure_;
    std::string afterFailure_;
};
