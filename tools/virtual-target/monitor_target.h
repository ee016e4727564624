#pragma once

#include "simulated_line.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A resident flash monitor: echoes what it is sent, runs a command at each
// carriage return, takes a program into its flash with LOAD and dumps the
// flash with UFD. Like the bootstrap side it is driven with received bytes and
// their arrival times, plus tick() for the silence that ends a LOAD.
namespace vt {

struct MonitorOptions {
    std::size_t flashSize = 1048576;
    bool silent = false;                       // never answers anything
    std::optional<std::size_t> corruptOffset;  // this byte of the UFD dump is inverted
    std::chrono::milliseconds loadSilence{500};
    // After this many bytes taken by LOAD the pseudo-terminal is closed and
    // the program ends: a pulled cable in the middle of an upload.
    std::optional<std::uint64_t> vanishAfterBytes;
};

class MonitorTarget {
public:
    MonitorTarget(MonitorOptions options, WirePace pace, Nanoseconds turnaround = Nanoseconds::zero());

    void receive(std::span<const std::uint8_t> bytes, TimePoint arrival);
    void tick(TimePoint now);
    std::optional<TimePoint> nextTimer() const;
    // The client is gone: a LOAD in progress keeps what it got.
    void finish();

    OutboundLine& output() { return output_; }

    const std::vector<std::uint8_t>& flash() const { return flash_; }
    std::uint64_t loaded() const { return loaded_; }
    const std::vector<std::string>& commands() const { return commands_; }
    const std::vector<std::string>& errors() const { return errors_; }
    bool loading() const { return loading_; }

    // --vanish-after-bytes reached; the event loop closes the pseudo-terminal.
    bool vanishing() const;
    // How many more bytes may be read before the line vanishes; none: no limit.
    std::optional<std::size_t> readQuota() const;
    static constexpr std::size_t kCommandReadPiece = 64;
    void markVanished() { vanished_ = true; }

    std::string reportJson() const;

private:
    void commandByte(std::uint8_t byte, TimePoint arrival);
    void runCommand(TimePoint arrival);
    std::size_t loadBytes(std::span<const std::uint8_t> bytes, TimePoint arrival);
    void endLoad(TimePoint at);
    void emit(TimePoint due, std::string_view text);
    void flushEcho(TimePoint due);
    // Bytes taken by every LOAD so far, the running one included.
    std::uint64_t loadedSoFar() const;

    MonitorOptions options_;
    WirePace pace_;
    OutboundLine output_;
    std::vector<std::uint8_t> flash_;
    std::size_t highWater_ = 0;  // end of what LOAD wrote since the last erase

    std::string line_;
    bool lastWasCr_ = false;
    Bytes echo_;  // echo of the bytes handled so far in this receive()

    bool loading_ = false;
    std::size_t loadCount_ = 0;
    std::uint64_t loadDropped_ = 0;
    TimePoint lastLoadByte_{};
    std::uint64_t loaded_ = 0;

    std::uint64_t bytesIn_ = 0;
    // When the first and the last byte came: the session on the line's clock.
    std::optional<TimePoint> firstByteAt_;
    TimePoint lastByteAt_{};
    std::vector<std::string> commands_;
    std::vector<std::string> errors_;
    bool vanished_ = false;
};

}  // namespace vt
