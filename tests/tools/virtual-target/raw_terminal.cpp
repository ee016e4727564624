/*
 * Moves bytes through a raw terminal with deadlines. The descriptor is non-blocking: read and
 * write try first, wait in poll only when nothing moved, and try again until done, failed or out
 * of time.
 */
#include "raw_terminal.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;
}

RawTerminal::RawTerminal(const std::string& device) {
    // O_CLOEXEC keeps child processes from inheriting the descriptor and holding the line open
    // after close.
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        throw std::runtime_error("cannot open " + device + ": " + std::strerror(errno));
    }
    termios settings{};
    // A throwing constructor runs no destructor, so the descriptor is closed by hand.
    if (tcgetattr(fd_, &settings) != 0) {
        ::close(fd_);
        throw std::runtime_error(device + " is not a terminal");
    }
    // Without raw mode the terminal would echo, edit lines and translate CR and LF.
    cfmakeraw(&settings);
    cfsetspeed(&settings, B9600);
    tcsetattr(fd_, TCSANOW, &settings);
}

RawTerminal::~RawTerminal() {
    close();
}

void RawTerminal::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Makes a second close, such as the destructor's, do nothing.
        fd_ = -1;
    }
}

bool RawTerminal::write(const std::vector<std::uint8_t>& bytes) {
    // One deadline for the whole buffer, not for each piece.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        pollfd fd{fd_, POLLOUT, 0};
        ::poll(&fd, 1, 100);
    }
    return true;
}

bool RawTerminal::write(const std::string& text) {
    return write(std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> RawTerminal::read(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::vector<std::uint8_t> bytes(count);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_, bytes.data() + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Checked after the read, so bytes already waiting are taken even with a zero timeout.
        if (left <= 0) {
            break;
        }
        pollfd fd{fd_, POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left));
    }
    // Cuts the buffer to what arrived.
    bytes.resize(done);
    return bytes;
}

std::string RawTerminal::readText(std::size_t count, std::chrono::milliseconds timeout) {
    const auto bytes = read(count, timeout);
    return std::string(bytes.begin(), bytes.end());
}
