/*
 * Wraps a serial port so that opening it also runs one modem line sequence and closing it runs
 * another. A failed sequence at the open closes the port and fails the open; one at the close is
 * only noted, and the port closes all the same. The two failure texts last until the next open,
 * setSequences or clearFailures.
 */
#include "boot_entry_port.h"

namespace {

constexpr const char* kNoModemLines = "needs the modem control lines DTR and RTS, and this port has none";

}  // namespace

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
    // A failure of the port itself leaves openFailure_ empty, which tells it from a failed
    // sequence.
    if (Status opened = port_.open(); !opened)
        return opened;
    // An after sequence the port cannot run is refused now as well: loading a
    // board that then stays in reset helps nobody.
    if (!before_.empty() || (!after_.empty() && !port_.hasModemLines())) {
        const bool before = !before_.empty();
        const Status ran = before ? run(before_) : Status::failure(kNoModemLines);
        if (!ran) {
            // Nothing has been sent; leave the port free.
            port_.close();
            openFailure_ = (before ? "--before " : "--after ") + ran.reason();
            return Status::failure(openFailure_);
        }
    }
    return Status::success();
}

void BootEntryPort::close()
{
    // The open test keeps a second close from running the sequence again.
    if (port_.isOpen() && !after_.empty()) {
        const Status ran = run(after_);
        afterFailure_ = ran ? std::string() : ran.reason();
    }
    port_.close();
}

Status BootEntryPort::run(const ModemSequence& steps)
{
    // Checked before the first step, so even a sequence of waits alone is refused.
    if (!port_.hasModemLines())
        return Status::failure(kNoModemLines);
    for (const ModemStep& step : steps) {
        if (step.kind == ModemStep::Kind::Wait) {
            wait_(step.value);
            continue;
        }
        const ModemLine line = step.kind == ModemStep::Kind::Dtr ? ModemLine::Dtr : ModemLine::Rts;
        // The first failure ends the sequence; lines already set stay as they are.
        if (Status set = port_.setModemLine(line, step.value != 0); !set)
            return Status::failure("failed: " + set.reason());
    }
    return Status::success();
}
