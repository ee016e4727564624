#pragma once

#include "simulated_line.h"

#include <cstdint>
#include <span>
#include <string>

// A loop-back plug: the host's transmit wire joined to its receive wire. Each
// byte comes back as its last bit leaves the host, so on a paced line its echo
// is complete when the byte itself has arrived here, one byte time after the
// line took it, and not a second byte time later. Only the turn-around of the
// adapter adds to that.
namespace vt {

class LoopbackTarget {
public:
    LoopbackTarget(WirePace pace, Nanoseconds turnaround);

    void receive(std::span<const std::uint8_t> bytes, TimePoint arrival);
    void finish() {}

    OutboundLine& output() { return output_; }
    std::uint64_t echoed() const { return bytes_; }

    std::string reportJson() const;

private:
    WirePace pace_;
    // The echo shares the wire time of the bytes it mirrors, so this side
    // adds no pace of its own.
    OutboundLine output_;
    std::uint64_t bytes_ = 0;
};

}  // namespace vt
