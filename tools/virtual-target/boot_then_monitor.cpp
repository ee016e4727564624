/*
 * Puts two simulated targets behind one line and hands over from the first to the second. The
 * empty or filled monitor_ is the switch: receive() fills it once the bootstrap side reports a
 * started program, and nothing here empties it again. Output and notes lag behind that switch
 * until the bootstrap side's queue has drained.
 */
#include "boot_then_monitor.h"

#include <utility>

namespace vt {

BootThenMonitor::BootThenMonitor(BootstrapOptions boot, MonitorOptions monitor, WirePace pace,
                                 Nanoseconds turnaround)
    : boot_(std::move(boot), pace, turnaround), monitorOptions_(monitor), pace_(pace), turnaround_(turnaround) {}

void BootThenMonitor::receive(std::span<const std::uint8_t> bytes, TimePoint arrival) {
    std::size_t taken = 0;
    // Byte by byte while loading, so the byte that ends the download is the
    // last one the bootstrap side sees.
    while (!monitor_ && taken < bytes.size()) {
        boot_.receive(bytes.subspan(taken, 1), arrival);
        ++taken;
        if (boot_.programStarted()) {
            // Built only now, from the options kept since construction, so timers and ticks have
            // no monitor to reach during the download.
            monitor_.emplace(monitorOptions_, pace_, turnaround_);
            boot_.output().note("monitor running");
        }
    }
    if (monitor_ && taken < bytes.size()) {
        monitor_->receive(bytes.subspan(taken), arrival);
    }
}

void BootThenMonitor::tick(TimePoint now) {
    if (monitor_) {
        monitor_->tick(now);
    }
}

std::optional<TimePoint> BootThenMonitor::nextTimer() const {
    return monitor_ ? monitor_->nextTimer() : std::nullopt;
}

void BootThenMonitor::finish() {
    boot_.finish();
    if (monitor_) {
        monitor_->finish();
    }
}

OutboundLine& BootThenMonitor::output() {
    // The last checksum answer may still be queued when the monitor starts, so the bootstrap queue
    // stays in front until it is empty.
    if (!monitor_ || !boot_.output().empty()) {
        return boot_.output();
    }
    return monitor_->output();
}

std::vector<std::string> BootThenMonitor::takeNotes() {
    std::vector<std::string> notes = boot_.output().takeNotes();
    if (monitor_ && boot_.output().empty()) {
        for (std::string& note : monitor_->output().takeNotes()) {
            notes.push_back(std::move(note));
        }
    }
    return notes;
}

bool BootThenMonitor::vanishing() const {
    return boot_.vanishing() || (monitor_ && monitor_->vanishing());
}

std::optional<std::size_t> BootThenMonitor::readQuota() const {
    return monitor_ ? monitor_->readQuota() : boot_.readQuota();
}

void BootThenMonitor::markVanished() {
    boot_.markVanished();
    if (monitor_) {
        monitor_->markVanished();
    }
}

std::string BootThenMonitor::reportJson() const {
    std::string json = boot_.reportJson();
    std::string monitor = monitor_ ? monitor_->reportJson() : "null";
    while (!monitor.empty() && monitor.back() == '\n') {
        monitor.pop_back();
    }
    // The last brace closes the outer object: {"a":1} followed by a newline becomes
    // {"a":1,"monitor":null}, newline kept.
    const std::size_t end = json.rfind('}');
    if (end != std::string::npos) {
        json.insert(end, ",\"monitor\":" + monitor);
    }
    return json;
}

}  // namespace vt
