/*
 * Counts written bytes and serves reads straight from the caller's buffer, so no data is copied or
 * queued in the port. deliver() points the read window at that buffer and runs the handler on the
 * same call; the handler takes the bytes through bytesWaiting() and readByte(). The next delivery
 * replaces the window.
 */
#pragma once

// A terminal port in memory, for the link benchmark. Header only, with no test
// framework.

#include "terminal_port.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

// A terminal port that takes every write at once; in data-capture mode it
// hands out what the caller delivers, raising the receive notification per
// delivered piece.
class InstantTerminalPort final : public TerminalPort {
public:
    void setPortName(const std::string& device) override { name_ = device; }
    std::string portName() const override { return name_; }
    void setLineSettings(const std::string&) override {}
    std::string lineSettings() const override { return "115200,n,8,1"; }
    void setSetting(int, long) override {}
    long setting(int) const override { return 0; }
    void setSettingText(int, const std::string&) override {}
    std::string settingText(int) const override { return {}; }
    bool isOpen() const override { return open_; }
    Status open() override
    {
        open_ = true;
        return Status::success();
    }
    void close() override { open_ = false; }
    bool writeToLine(const Bytes& data) override
    {
        written += data.size();
        return open_;
    }
    // Always empty, so a sender that waits for the queue to drain goes straight on.
    std::int64_t bytesToWrite() const override { return 0; }
    void writeToDisplay(const std::string&) override {}
    void enterDataCaptureMode() override { capture_ = true; }
    void leaveDataCaptureMode() override { capture_ = false; }
    bool dataCaptureMode() const override { return capture_; }
    CommEvent commEvent() const override { return CommEvent::Receive; }
    void setTransmitThreshold(int) override {}
    int bytesWaiting() const override { return static_cast<int>(end_ - at_); }
    // Gives 0 once the window is used up, which looks the same as a delivered zero byte;
    // bytesWaiting() tells them apart.
    std::uint8_t readByte() override { return at_ < end_ ? *at_++ : 0; }
    void setCommHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
    void setErrorHandler(std::function<void(const std::string&)>) override {}
    void giveFocus() override {}

    // Borrows the buffer, which must stay alive until its bytes are read; three bytes make
    // bytesWaiting() 3. A handler must be set first, since calling an empty std::function throws.
    void deliver(const std::uint8_t* data, std::size_t size)
    {
        at_ = data;
        end_ = data + size;
        handler_();
    }

    std::size_t written = 0;

private:
    std::string name_ = "bench";
    bool open_ = false;
    bool capture_ = false;
    const std::uint8_t* at_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::function<void()> handler_;
};
