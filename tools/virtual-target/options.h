#pragma once

#include "bootstrap_target.h"
#include "monitor_target.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vt {

enum class Mode { Bootstrap, Monitor, Loopback };

struct Options {
    Mode mode = Mode::Bootstrap;
    std::uint32_t baud = 0;  // 0: unpaced
    std::chrono::microseconds turnaround{0};  // every answer held this long past its due time
    std::string reportPath;
    std::optional<std::chrono::milliseconds> idleExit;
    // The pseudo-terminal outlives its clients, as a board stays powered and
    // connected; false: the run ends when a client that sent something
    // closes the line.
    bool stay = true;
    // Bootstrap mode: a download that ends well starts the monitor.
    bool thenMonitor = false;
    // A line on stdout once something a test may wait for has happened.
    bool events = false;
    BootstrapOptions bootstrap;
    MonitorOptions monitor;
};

struct ParseResult {
    std::optional<Options> options;  // set when the run can go ahead
    bool help = false;
    bool version = false;
    std::string error;  // why the arguments were refused
};

// Arguments without the program name.
ParseResult parseOptions(std::span<const std::string_view> args);
std::string usageText();

}  // namespace vt
