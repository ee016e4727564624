#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Loader images as a host with default settings sends them, typed from the
// documented examples, plus small builders for variants.
using ByteVector = std::vector<std::uint8_t>;

ByteVector fromHex(std::string_view text);  // "E6 58 22" or "E65822"

// E6 58 22 00 E6 F1 AB 00 E6 F2 00 F6 ... EA 00 00 F6
ByteVector defaultFirstLoader();

struct SecondLoaderValues {
    std::uint16_t registers[10] = {0x1080, 0x0680, 0, 0, 0, 0, 0, 0, 0, 0};
    bool softwareReset = false;
    std::uint8_t startSegment = 0;
    std::uint16_t startAddress = 0;
};
ByteVector secondLoader(const SecondLoaderValues& values = {});
