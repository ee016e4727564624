#include "boot_entry_port.h"

BootEntryPort::BootEntryPort(SerialPort& port, ModemSequence before, ModemSequence after,
                             std::function<void(int)> wait)
    : port_(port), before_(std::move(before)), after_(std::move(after)), wait_(std::move(wait))
{
}

void BootEntryPort::setSequences(ModemSequence before, ModemSequence after)
{
    before_ = std::move(before);
    after_ = std::move(after);
    clearFailures();
}

Status BootEntryPort::open()
{
    clearFailures();
    if (Status opened = port_.open(); !opened)
        return opened;
    if (before_.empty())
        return Status::success();
    const Status ran = run(before_);
    if (!ran) {
        // Nothing has been sent; leave the port free.
        port_.close();
        beforeFailure_ = "--before " + ran.reason();
        return Status::failure(beforeFailure_);
    }
    return Status::success();
}

void BootEntryPort::close()
{
    if (port_.isOpen() && !after_.empty()) {
        const Status ran = run(after_);
        afterFailure_ = ran ? std::string() : ran.reason();
    }
    port_.close();
}

Status BootEntryPort::run(const ModemSequence& steps)
{
    if (!port_.hasModemLines())
        return Status::failure("needs the modem control lines DTR and RTS, and this port has none");
    for (const ModemStep& step : steps) {
        if (step.kind == ModemStep::Kind::Wait) {
            wait_(step.value);
            continue;
        }
        const ModemLine line = step.kind == ModemStep::Kind::Dtr ? ModemLine::Dtr : ModemLine::Rts;
        if (Status set = port_.setModemLine(line, step.value != 0); !set)
            return Status::failure("failed: " + set.reason());
    }
    return Status::success();
}
