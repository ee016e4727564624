#include "sparse_memory.h"

namespace vt {

void SparseMemory::write(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    // 64-bit arithmetic: a record near the top of the address range must not
    // wrap around to address 0.
    std::uint64_t at = address;
    for (const std::uint8_t b : bytes) {
        if (at > UINT32_MAX) {
            return;
        }
        Page& page = pages_[static_cast<std::uint32_t>(at / kPageSize)];
        page.data[at % kPageSize] = b;
        page.written.set(at % kPageSize);
        ++at;
    }
}

std::vector<SparseMemory::Segment> SparseMemory::segments() const {
    std::vector<Segment> result;
    std::uint64_t nextAddress = UINT64_MAX;  // address the open segment would continue at
    for (const auto& [index, page] : pages_) {
        for (std::uint32_t offset = 0; offset < kPageSize; ++offset) {
            if (!page.written.test(offset)) {
                continue;
            }
            const std::uint64_t address = std::uint64_t{index} * kPageSize + offset;
            if (result.empty() || address != nextAddress) {
                result.push_back(Segment{static_cast<std::uint32_t>(address), {}});
            }
            result.back().data.push_back(page.data[offset]);
            nextAddress = address + 1;
        }
    }
    return result;
}

}  // namespace vt
