#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The test's end of the simulated line: the pty slave opened raw, as a serial
// program would open its port. Reads and writes wait with deadlines.
class RawTerminal {
public:
    explicit RawTerminal(const std::string& device);  // throws on failure
    ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    bool write(const std::vector<std::uint8_t>& bytes);
    bool write(const std::string& text);
    // Up to `count` bytes: fewer when the deadline passes first.
    std::vector<std::uint8_t> read(std::size_t count, std::chrono::milliseconds timeout);
    std::string readText(std::size_t count, std::chrono::milliseconds timeout);
    void close();

private:
    int fd_ = -1;
};
