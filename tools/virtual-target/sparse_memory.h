#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

// The target's memory as far as the host wrote it: only written bytes exist,
// so a report can list exactly what arrived and where.
namespace vt {

class SparseMemory {
public:
    struct Segment {
        std::uint32_t address;
        std::vector<std::uint8_t> data;
    };

    void write(std::uint32_t address, std::span<const std::uint8_t> bytes);
    // Contiguous runs of written bytes, sorted by address.
    std::vector<Segment> segments() const;

private:
    static constexpr std::uint32_t kPageSize = 256;
    struct Page {
        std::array<std::uint8_t, kPageSize> data{};
        std::bitset<kPageSize> written;
    };
    std::map<std::uint32_t, Page> pages_;  // key: address / kPageSize
};

}  // namespace vt
