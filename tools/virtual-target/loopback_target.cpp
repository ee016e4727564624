/*
 * Echoes received bytes through an outbound line and counts them for a JSON report.
 */
#include "loopback_target.h"

#include "json_writer.h"

namespace vt {

LoopbackTarget::LoopbackTarget(WirePace pace, Nanoseconds turnaround)
    : pace_(pace), output_(WirePace(), turnaround) {}

void LoopbackTarget::receive(std::span<const std::uint8_t> bytes, TimePoint arrival) {
    bytes_ += bytes.size();
    // Queues a copy, stamped with the arrival time.
    output_.send(arrival, Bytes(bytes.begin(), bytes.end()));
}

std::string LoopbackTarget::reportJson() const {
    JsonWriter json;
    json.beginObject();
    json.key("mode").value("loopback");
    json.key("echoed").value(bytes_);
    // The pace serves only this figure; nanoseconds become milliseconds, so 2,500,000 is reported
    // as 2.500.
    json.key("wireTimeMs").value(static_cast<double>(pace_.duration(bytes_).count()) / 1e6);
    json.key("turnaroundUs").value(static_cast<double>(output_.turnaround().count()) / 1e3);
    json.stringArray("errors", {});
    json.endObject();
    return json.text() + "\n";
}

}  // namespace vt
