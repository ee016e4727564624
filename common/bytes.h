#pragma once

#include <cstdint>
#include <vector>

// Bytes on the serial line. Every value 0 to 255 passes unchanged: no text
// conversion happens on any serial path.
using Bytes = std::vector<std::uint8_t>;
