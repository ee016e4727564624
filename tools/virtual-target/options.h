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
