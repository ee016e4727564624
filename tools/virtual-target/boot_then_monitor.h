#pragma once

#include "bootstrap_target.h"
#include "monitor_target.h"
#include "simulated_line.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

// A board whose download starts the resident monitor, as in production: the
// loader puts the monitor into RAM, then the flash programmer talks to it.
// Bytes go to the bootstrap side until a download has ended well, and to the
// monitor from the next byte on; the monitor says nothing until it is
// spoken to.
namespace vt {

class BootThenMonitor {
public:
    BootThenMonitor(BootstrapOptions boot, MonitorOptions monitor, WirePace pace,
                    Nanoseconds turnaround = Nanoseconds::zero());

    void receive(std::span<const std::uint8_t> bytes, TimePoint arrival);
    void tick(TimePoint now);
    std::optional<TimePoint> nextTimer() const;
    void finish();

    // The bootstrap side's answers leave before anything the monitor says.
    OutboundLine& output();
    std::vector<std::string> takeNotes();

    bool vanishing() const;
    std::optional<std::size_t> readQuota() const;
    void markVanished();

    const BootstrapTarget& boot() const { return boot_; }
    const MonitorTarget* monitor() const { return monitor_ ? &*monitor_ : nullptr; }

    // The bootstrap report with the monitor's under "monitor" (null while it
    // has not started).
    std::string reportJson() const;

private:
    BootstrapTarget boot_;
    MonitorOptions monitorOptions_;
    WirePace pace_;
    Nanoseconds turnaround_;
    std::optional<MonitorTarget> monitor_;
};

}  // namespace vt
