/*
 * Stands in for a serial port and terminal, so that code using a TerminalPort can be tested
 * without a device. Calls that change something append a line of text to one list, in order, while
 * queries answer from stored values and leave no trace. Opening succeeds at once, no input arrives
 * and nothing stays queued. A test can hook the moment of closing to look at the state of other
 * things then.
 */
#pragma once

#include "terminal_port.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// A TerminalPort that records every call in order, as text ("setSetting 6 0",
// "writeToDisplay \x1b[2J", "close"), and whose port opens on request.
class ScriptedTerminalPort final : public TerminalPort {
public:
    void setPortNumber(int number) override { record("setPortNumber " + std::to_string(number)); }
    void setPortName(const std::string& device) override
    {
        name_ = device;
        record("setPortName " + device);
    }
    std::string portName() const override { return name_; }
    void setLineSettings(const std::string& settings) override
    {
        line_ = settings;
        record("setLineSettings " + settings);
    }
    std::string lineSettings() const override { return line_; }

    void setSetting(int number, long value) override
    {
        settings_[number] = value;
        record("setSetting " + std::to_string(number) + " " + std::to_string(value));
    }
    // A number that was not set reads as 0. The check also keeps at() from throwing, and
    // operator[] could not be used in a const method.
    long setting(int number) const override { return settings_.count(number) ? settings_.at(number) : 0; }
    void setSettingText(int number, const std::string& text) override
    {
        texts_[number] = text;
        record("setSettingText " + std::to_string(number) + " " + text);
    }
    std::string settingText(int number) const override
    {
        return texts_.count(number) ? texts_.at(number) : std::string();
    }

    bool isOpen() const override { return open_; }
    Status open() override
    {
        record("open");
        open_ = true;
        return Status::success();
    }
    void close() override
    {
        // Recorded before the callback runs, and the port is marked closed after it, so the
        // callback finds "close" as the last call and isOpen() still true.
        record("close");
        // Calling an empty std::function throws, so a test that sets no callback needs this check.
        if (onClose)
            onClose();
        open_ = false;
    }

    bool writeToLine(const Bytes& data) override
    {
        // Built from a range, so zero bytes stay in the record. The attempt is recorded even on a
        // closed port, where the result is false.
        record("writeToLine " + std::string(data.begin(), data.end()));
        return open_;
    }
    // Written data counts as sent at once, so code that waits for the queue to empty goes straight
    // on.
    std::int64_t bytesToWrite() const override { return 0; }
    void writeToDisplay(const std::string& text) override { record("writeToDisplay " + text); }

    void enterDataCaptureMode() override
    {
        capture_ = true;
        record("enterDataCaptureMode");
    }
    void leaveDataCaptureMode() override
    {
        capture_ = false;
        record("leaveDataCaptureMode");
    }
    bool dataCaptureMode() const override { return capture_; }

    CommEvent commEvent() const override { return CommEvent::None; }
    void setTransmitThreshold(int bytes) override { record("setTransmitThreshold " + std::to_string(bytes)); }
    int bytesWaiting() const override { return 0; }
    std::uint8_t readByte() override { return 0; }
    void setCommHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
    void setErrorHandler(std::function<void(const std::string&)>) override {}
    void giveFocus() override { record("giveFocus"); }

    // Opens the port without an "open" entry, for tests that begin with a connected port.
    void markOpen() { open_ = true; }

    std::vector<std::string> calls;
    std::function<void()> onClose;

private:
    // The one place that adds to the list, which keeps the calls in the order they were made.
    void record(std::string call) { calls.push_back(std::move(call)); }

    std::string name_;
    std::string line_;
    std::map<int, long> settings_;
    std::map<int, std::string> texts_;
    bool open_ = false;
    bool capture_ = false;
    std::function<void()> handler_;
};
