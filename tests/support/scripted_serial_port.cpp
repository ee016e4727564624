#include "scripted_serial_port.h"

void ScriptedSerialPort::setLineSettings(const std::string& settings)
{
    lineSettings_ = settings;
    lineSettingsHistory_.push_back(settings);
}

Status ScriptedSerialPort::open()
{
    if (failOpen_)
        return Status::failure(openFailure_);
    if (open_)
        return Status::failure("port already open");
    open_ = true;
    ++openCount_;
    return Status::success();
}

void ScriptedSerialPort::close()
{
    open_ = false;
    ++closeCount_;
}

bool ScriptedSerialPort::write(const Bytes& data)
{
    if (!open_ || writes_.size() >= failWritesFrom_) {
        ++refusedWrites_;
        return false;
    }
    writes_.push_back(data);
    return true;
}

Bytes ScriptedSerialPort::readInput()
{
    Bytes input;
    input.swap(input_);
    return input;
}

void ScriptedSerialPort::deliver(const Bytes& bytes)
{
    input_.insert(input_.end(), bytes.begin(), bytes.end());
    event_ = CommEvent::Receive;
    if (notify_)
        notify_();
}

Bytes ScriptedSerialPort::writtenBytes() const
{
    Bytes all;
    for (const Bytes& piece : writes_)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

Bytes bytesOf(std::initializer_list<int> values)
{
    Bytes result;
    result.reserve(values.size());
    for (int v : values)
        result.push_back(static_cast<std::uint8_t>(v));
    return result;
}
