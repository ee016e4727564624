#pragma once

// A serial port in memory, for the programs that stand in for a board without
// one: the screenshots, the engine benchmark and the transfer fuzzer. Header
// only, with no test framework, so each of those builds takes it as it is.

#include "serial_port.h"

#include <cstddef>
#include <string>
#include <utility>

// A serial port that takes every write while open and hands out what was
// delivered, with the notification given; a program-specific port adds its
// own checks by overriding.
class MemorySerialPort : public SerialPort {
public:
    void setPortName(const std::string& device) override { name_ = device; }
    std::string portName() const override { return name_; }
    void setLineSettings(const std::string& settings) override { settings_ = settings; }
    std::string lineSettings() const override { return settings_; }
    Status open() override
    {
        open_ = true;
        return Status::success();
    }
    bool isOpen() const override { return open_; }
    void close() override { open_ = false; }
    bool write(const Bytes& data) override
    {
        if (!open_)
            return false;
        bytesWritten += data.size();
        return true;
    }
    Bytes readInput() override { return std::exchange(input_, {}); }
    CommEvent commEvent() const override { return event_; }

    // The next input, and the notification for it (read by the handler the
    // caller runs next).
    void deliver(const Bytes& bytes, CommEvent event = CommEvent::Receive)
    {
        input_.insert(input_.end(), bytes.begin(), bytes.end());
        event_ = event;
    }

    std::size_t bytesWritten = 0;

protected:
    std::string name_ = "/dev/null";
    std::string settings_;
    bool open_ = false;
    Bytes input_;
    CommEvent event_ = CommEvent::None;
};
