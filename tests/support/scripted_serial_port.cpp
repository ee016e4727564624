/*
 * Plays a serial port from a test's script and logs what the caller does with it. Successful
 * opens, accepted writes, modem-line changes and closes share one ordered log, and accepted writes
 * are also kept whole. Input goes the other way: deliver() appends bytes, sets the event and runs
 * the handler, which can collect them with readInput().
 */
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
    calls_.push_back("open");
    return Status::success();
}

void ScriptedSerialPort::close()
{
    open_ = false;
    ++closeCount_;
    calls_.push_back("close");
}

bool ScriptedSerialPort::write(const Bytes& data)
{
    // The size of writes_ is the index of the next write, so clearWrites() restarts the numbering.
    // With a limit of 2, writes 0 and 1 pass and the next is refused.
    if (!open_ || writes_.size() >= failWritesFrom_) {
        ++refusedWrites_;
        return false;
    }
    writes_.push_back(data);
    std::string text = "write";
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // The first bytes tell which write it was; a 64 KiB image needs no more.
    constexpr std::size_t kShown = 16;
    for (std::size_t i = 0; i < data.size() && i < kShown; ++i) {
        text += ' ';
        // High half first: 0x2F becomes "2F".
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 15];
    }
    if (data.size() > kShown)
        text += " ...";
    calls_.push_back(std::move(text));
    return true;
}

Status ScriptedSerialPort::setModemLine(ModemLine line, bool on)
{
    if (!hasModemLines())
        return SerialPort::setModemLine(line, on);
    calls_.push_back(std::string(modemLineName(line)) + (on ? "=1" : "=0"));
    return Status::success();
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
    // Set before the handler runs, so commEvent() reads Receive inside it.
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
