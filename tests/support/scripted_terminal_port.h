#pragma once

#include "terminal_port.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

// Marlisk's terminal control for tests. Records every setting, write, open,
// close and focus, both as structured records and as one call log in order
// ("setSetting 6 0", "writeToDisplay \x1b[2J", "close"); holds delivered bytes
// for readByte() in data-capture mode and raises the receive notification for
// them the way the real control does (never nested; bytes left when the
// handler returns bring a fresh notification). The write queue can be kept
// full to test pacing and draining.
class ScriptedTerminalPort : public TerminalPort {
public:
    // TerminalPort
    // Logged as the number alone (not as the device name it stands for), so
    // a log shows what the caller asked for.
    void setPortNumber(int number) override;
    void setPortName(const std::string& device) override;
    std::string portName() const override { return portName_; }
    void setLineSettings(const std::string& settings) override;
    std::string lineSettings() const override { return lineSettings_; }
    void setSetting(int number, long value) override;
    long setting(int number) const override;
    void setSettingText(int number, const std::string& text) override;
    std::string settingText(int number) const override;
    bool isOpen() const override { return open_; }
    Status open() override;
    void close() override;
    bool writeToLine(const Bytes& data) override;
    std::int64_t bytesToWrite() const override { return queued_; }
    void writeToDisplay(const std::string& text) override;
    void enterDataCaptureMode() override;
    void leaveDataCaptureMode() override;
    bool dataCaptureMode() const override { return capture_; }
    CommEvent commEvent() const override { return event_; }
    void setTransmitThreshold(int bytes) override;
    int bytesWaiting() const override;
    std::uint8_t readByte() override;
    void setCommHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
    void setErrorHandler(std::function<void(const std::string&)> handler) override
    {
        errorHandler_ = std::move(handler);
    }
    void giveFocus() override;

    // Script
    // Bytes arriving from the target: held and announced in data-capture
    // mode, shown on the display in terminal mode.
    void deliver(const Bytes& bytes);
    void raise(CommEvent event);  // a notification with nothing to read
    void failOpen(std::string reason) { openFailure_ = std::move(reason); }
    // The port is open as if an earlier session had opened it; nothing is
    // recorded or counted.
    void markOpen() { open_ = true; }
    // Write number `index` (counting accepted writes from 0) and all later
    // ones are refused.
    void failWritesFrom(std::size_t index) { failWritesFrom_ = index; }
    // With holding on, written bytes stay queued until drainQueue().
    void holdWrites(bool hold) { holdWrites_ = hold; }
    void drainQueue() { queued_ = 0; }
    // A slow line: only `count` of the queued bytes leave.
    void drainSome(std::int64_t count) { queued_ -= std::min(count, queued_); }
    void unplug();  // the port closes under its owner
    // Runs at every close() call, before the port closes and drops its queue.
    void onClose(std::function<void()> hook) { onClose_ = std::move(hook); }

    // Record
    // Forgets what was recorded so far (a test's set-up steps).
    void forgetRecord();
    const std::vector<std::string>& calls() const { return calls_; }
    const std::vector<Bytes>& writes() const { return writes_; }
    Bytes writtenBytes() const;
    std::size_t writtenCount() const { return written_; }
    const std::vector<std::string>& display() const { return display_; }
    int focusCount() const { return focusCount_; }
    int openCount() const { return openCount_; }
    int closeCount() const { return closeCount_; }
    int captureEntries() const { return captureEntries_; }
    int captureExits() const { return captureExits_; }
    int transmitThreshold() const { return transmitThreshold_; }
    std::int64_t largestQueue() const { return largestQueue_; }
    // The mode at each write, so tests see the request went out capturing.
    const std::vector<bool>& captureAtWrite() const { return captureAtWrite_; }

private:
    void record(std::string call) { calls_.push_back(std::move(call)); }
    void notifyReceive();

    std::string portName_ = "/dev/ttyS1";
    std::string lineSettings_;
    std::map<int, long> settings_;
    std::map<int, std::string> texts_;
    bool open_ = false;
    std::string openFailure_;
    int openCount_ = 0;
    int closeCount_ = 0;
    std::function<void()> onClose_;
    std::vector<std::string> calls_;
    std::vector<Bytes> writes_;
    std::vector<bool> captureAtWrite_;
    std::size_t written_ = 0;
    std::size_t acceptedWrites_ = 0;
    std::size_t failWritesFrom_ = std::numeric_limits<std::size_t>::max();
    bool holdWrites_ = false;
    std::int64_t queued_ = 0;
    std::int64_t largestQueue_ = 0;
    std::vector<std::string> display_;
    bool capture_ = false;
    int captureEntries_ = 0;
    int captureExits_ = 0;
    std::deque<std::uint8_t> held_;
    CommEvent event_ = CommEvent::None;
    int transmitThreshold_ = 0;
    bool inHandler_ = false;
    std::function<void()> handler_;
    std::function<void(const std::string&)> errorHandler_;
    int focusCount_ = 0;
};
