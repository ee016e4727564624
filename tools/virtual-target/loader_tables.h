#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The two loaders the host sends, as the target knows them: every byte of the
// template plus a mask of the positions the host fills in from its settings.
// The simulator compares what it receives against these tables; it never
// builds a loader itself.
namespace vt {

inline constexpr std::size_t kFirstLoaderSize = 32;
inline constexpr std::size_t kSecondLoaderSize = 172;

// Acknowledge bytes that the loaders themselves send (they are part of the
// code: offset 2 of the first and offset 46 of the second loader).
inline constexpr std::uint8_t kFirstLoaderAck = 0x22;
inline constexpr std::uint8_t kSecondLoaderAck = 0x55;

struct LoaderTemplate {
    const std::uint8_t* bytes;
    const bool* variable;  // true where the host writes a value of its own
    std::size_t size;

    std::size_t fixedCount() const;
};

const LoaderTemplate& firstLoaderTemplate();
const LoaderTemplate& secondLoaderTemplate();

// First-level loader: where the values sit.
inline constexpr std::size_t kFirstLengthOffset = 6;      // count - 1, low first
inline constexpr std::size_t kFirstIramOffset = 10;       // store address
inline constexpr std::size_t kFirstIramJumpOffset = 30;   // jump address

// Second-level loader: ten groups E6, register code, value low, value high,
// starting at offset 2; then the after-load part at 60 to 63.
inline constexpr std::size_t kRegisterCount = 10;
inline constexpr std::size_t kRegisterGroupOffset = 2;
inline constexpr std::size_t kAfterLoadOffset = 60;

// In the order the groups appear in the loader.
const std::array<const char*, kRegisterCount>& registerNames();

// After-load part: software reset, or an inter-segment jump FA seg addrL addrH.
inline constexpr std::array<std::uint8_t, 4> kSoftwareResetCode{0xB7, 0x48, 0xB7, 0xB7};
inline constexpr std::uint8_t kJumpSegmentOpcode = 0xFA;

}  // namespace vt
