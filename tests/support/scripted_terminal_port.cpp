/*
 * Simulates a terminal control, logging opens, closes, settings and writes before acting on them,
 * so refused ones show in the log too. Delivered bytes go to the display in terminal mode; in
 * data-capture mode they wait in held_ for the handler to take with readByte(). Accepted writes
 * are kept as pieces, and while holding is on they also add to queued_, which falls when the test
 * drains it or an open port is closed.
 */
#include "scripted_terminal_port.h"

#include <algorithm>

void ScriptedTerminalPort::setPortNumber(int number)
{
    record("setPortNumber " + std::to_string(number));
    portName_ = SerialPort::portNameForNumber(number);
}

void ScriptedTerminalPort::setPortName(const std::string& device)
{
    record("setPortName " + device);
    portName_ = device;
}

void ScriptedTerminalPort::setLineSettings(const std::string& settings)
{
    record("setLineSettings " + settings);
    lineSettings_ = settings;
}

void ScriptedTerminalPort::setSetting(int number, long value)
{
    record("setSetting " + std::to_string(number) + " " + std::to_string(value));
    settings_[number] = value;
}

long ScriptedTerminalPort::setting(int number) const
{
    const auto it = settings_.find(number);
    return it == settings_.end() ? 0 : it->second;
}

void ScriptedTerminalPort::setSettingText(int number, const std::string& text)
{
    record("setSettingText " + std::to_string(number) + " " + text);
    texts_[number] = text;
}

std::string ScriptedTerminalPort::settingText(int number) const
{
    const auto it = texts_.find(number);
    return it == texts_.end() ? std::string() : it->second;
}

Status ScriptedTerminalPort::open()
{
    record("open");
    if (open_)
        return Status::failure("the port is already open");
    if (!openFailure_.empty())
        return Status::failure(openFailure_);
    open_ = true;
    ++openCount_;
    return Status::success();
}

void ScriptedTerminalPort::close()
{
    record("close");
    if (onClose_)
        onClose_();
    // Closing a port that is not open, or one already unplugged, is logged and runs the hook but
    // is not counted.
    if (!open_)
        return;
    open_ = false;
    queued_ = 0;
    ++closeCount_;
}

bool ScriptedTerminalPort::writeToLine(const Bytes& data)
{
    record("writeToLine " + std::string(data.begin(), data.end()));
    if (!open_ || acceptedWrites_ >= failWritesFrom_)
        return false;
    ++acceptedWrites_;
    writes_.push_back(data);
    captureAtWrite_.push_back(capture_);
    written_ += data.size();
    if (holdWrites_) {
        queued_ += static_cast<std::int64_t>(data.size());
        // A high-water mark that draining does not lower: 10 bytes queued, 4 drained and 3 more
        // written leave 9 queued and 10 here.
        largestQueue_ = std::max(largestQueue_, queued_);
    }
    return true;
}

void ScriptedTerminalPort::writeToDisplay(const std::string& text)
{
    record("writeToDisplay " + text);
    display_.push_back(text);
}

void ScriptedTerminalPort::setTransmitThreshold(int bytes)
{
    record("setTransmitThreshold " + std::to_string(bytes));
    transmitThreshold_ = bytes;
}

void ScriptedTerminalPort::giveFocus()
{
    record("giveFocus");
    ++focusCount_;
}

// Settings, held input, the write queue and the open, close and capture counts stay as they are.
void ScriptedTerminalPort::forgetRecord()
{
    calls_.clear();
    writes_.clear();
    captureAtWrite_.clear();
    written_ = 0;
    // Restarts the numbering for failWritesFrom(): with an index of 1, one more write is accepted
    // and the next refused.
    acceptedWrites_ = 0;
    display_.clear();
    focusCount_ = 0;
}

Bytes ScriptedTerminalPort::writtenBytes() const
{
    Bytes all;
    for (const Bytes& piece : writes_)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

void ScriptedTerminalPort::enterDataCaptureMode()
{
    record("enterDataCaptureMode");
    capture_ = true;
    ++captureEntries_;
}

void ScriptedTerminalPort::leaveDataCaptureMode()
{
    record("leaveDataCaptureMode");
    capture_ = false;
    ++captureExits_;
    // What the program did not take belongs to the display again.
    if (!held_.empty()) {
        display_.emplace_back(held_.begin(), held_.end());
        held_.clear();
    }
}

int ScriptedTerminalPort::bytesWaiting() const
{
    return capture_ ? static_cast<int>(held_.size()) : 0;
}

std::uint8_t ScriptedTerminalPort::readByte()
{
    if (!capture_ || held_.empty())
        return 0;
    const std::uint8_t byte = held_.front();
    held_.pop_front();
    return byte;
}

void ScriptedTerminalPort::deliver(const Bytes& bytes)
{
    if (!capture_) {
        display_.emplace_back(bytes.begin(), bytes.end());
        return;
    }
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    // From inside a handler this only leaves the bytes in held_, because notifyReceive() does not
    // nest.
    notifyReceive();
}

void ScriptedTerminalPort::raise(CommEvent event)
{
    if (inHandler_ || !handler_)
        return;
    inHandler_ = true;
    event_ = event;
    handler_();
    inHandler_ = false;
}

void ScriptedTerminalPort::notifyReceive()
{
    // A running handler reads what waits itself.
    if (inHandler_ || !handler_)
        return;
    // Repeats while the handler makes progress: with 5 bytes held and 2 read per call, it runs at
    // 5, 3 and 1. The mode is checked again each round because the handler may leave data-capture
    // mode.
    while (capture_ && !held_.empty()) {
        const std::size_t before = held_.size();
        inHandler_ = true;
        event_ = CommEvent::Receive;
        handler_();
        inHandler_ = false;
        if (held_.size() >= before)
            break;  // the handler took nothing; another round would not either
    }
}

void ScriptedTerminalPort::unplug()
{
    // Cleared first, so the error handler already sees a closed port. The close hook, the call log
    // and closeCount_ are left alone, as the owner did not call close().
    open_ = false;
    if (errorHandler_)
        errorHandler_("the device has gone");
}
