#pragma once

#include <chrono>
#include <string>

#include <poll.h>
#include <unistd.h>

// Reads from `fd` (a pseudo-terminal held open by the test) into `seen` until
// `text` is in it or the timeout passes. True when the text came.
inline bool awaitText(int fd, std::string& seen, const std::string& text, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (seen.find(text) == std::string::npos) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0))
            return false;
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            seen.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}
