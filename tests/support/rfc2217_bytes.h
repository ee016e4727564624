#pragma once

// What a network port's client and server say to each other over RFC 2217,
// as bytes for scripted servers.

#include "bytes.h"

#include <cstdint>
#include <string>

namespace rfc2217 {

constexpr std::uint8_t IAC = 0xFF, SB = 0xFA, SE = 0xF0, WILL = 0xFB, WONT = 0xFC, DO = 0xFD, DONT = 0xFE;
constexpr std::uint8_t BINARY = 0, SGA = 3, COMPORT = 44;

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes comPort(std::uint8_t command, Bytes value)
{
    return Bytes { IAC, SB, COMPORT, command } + value + Bytes { IAC, SE };
}

// What the client sends first, and a server's full agreement to it.
inline const Bytes kOpening { IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL,
    COMPORT };
inline const Bytes kAgreement { IAC, DO, BINARY, IAC, WILL, BINARY, IAC, DO, SGA, IAC, WILL, SGA, IAC, DO,
    COMPORT };

// The four settings for rate,n,8,1 as the client asks (command codes 1 to 4)
// or as the server answers (100 more).
inline Bytes settings(std::uint32_t rate, std::uint8_t base)
{
    const Bytes baud { static_cast<std::uint8_t>(rate >> 24), static_cast<std::uint8_t>(rate >> 16),
        static_cast<std::uint8_t>(rate >> 8), static_cast<std::uint8_t>(rate) };
    return comPort(base + 1, baud) + comPort(base + 2, { 8 }) + comPort(base + 3, { 1 })
        + comPort(base + 4, { 1 });
}

inline Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

} // namespace rfc2217
