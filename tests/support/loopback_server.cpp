/*
 * Plays one side of a TCP conversation for a test: the constructor opens a listening socket on a
 * port the system picks, then a thread accepts one client and works through the steps in order.
 * Bytes read by a step pass through readSome(), which also appends them to a log shared with the
 * test under a mutex. One condition variable serves both directions: new bytes wake
 * awaitReceived(), and release() wakes a waiting Gate step. The first failure stops the script,
 * and its message may be read only after finish() has joined the thread.
 */
#include "loopback_server.h"

#include <cstdio>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Every wait of the script ends after this long at most.
constexpr int kStepMs = 30000;

} // namespace

std::string hexText(const Bytes& bytes)
{
    std::string out;
    // Two digits, a space and the terminating null; the bytes 0D FF give "0D FF " with the space
    // kept at the end.
    char field[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(field, sizeof field, "%02X ", b);
        out += field;
    }
    return out;
}

LoopbackServer::LoopbackServer(std::vector<Step> script)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0, left by the zero initialisation, makes bind() choose a free port; getsockname() then
    // writes the chosen one back into `address`.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::listen(listener_, 1) != 0) {
        // The destructor does not run when a constructor throws, so the socket has to be closed
        // here.
        if (listener_ >= 0)
            ::close(listener_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Started last, because play() uses the listener at once. A client may connect even before the
    // thread reaches accept4(), since the kernel queues it.
    thread_ = std::thread([this, script = std::move(script)] { play(script); });
}

LoopbackServer::~LoopbackServer()
{
    finish();
}

std::string LoopbackServer::url(const char* scheme) const
{
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
}

const std::string& LoopbackServer::finish()
{
    // A second call, such as the destructor's after the test's own, finds nothing to join and
    // returns the same message.
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        ::close(listener_);
    listener_ = -1;
    return failure_;
}

// Up to `most` bytes once some are there; false at the deadline or when the
// client has gone.
bool LoopbackServer::readSome(int client, Bytes& into, std::size_t most)
{
    pollfd fd { client, POLLIN, 0 };
    if (::poll(&fd, 1, kStepMs) <= 0)
        return false;
    std::uint8_t buffer[4096];
    // Never reads past `most`, so bytes meant for the next step stay in the socket.
    const ssize_t n = ::read(client, buffer, std::min(most, sizeof buffer));
    if (n <= 0)
        return false;
    into.insert(into.end(), buffer, buffer + n);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        received_.insert(received_.end(), buffer, buffer + n);
        receivedCount_ = received_.size();
    }
    changed_.notify_all();
    return true;
}

Bytes LoopbackServer::receivedBytes() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

bool LoopbackServer::awaitReceived(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before waiting, so bytes that came earlier count too.
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

void LoopbackServer::release()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Stays set: a release before the script reaches its gate is not lost, and later gates
        // open at once.
        released_ = true;
    }
    changed_.notify_all();
}

void LoopbackServer::play(const std::vector<Step>& script)
{
    pollfd waiting { listener_, POLLIN, 0 };
    if (::poll(&waiting, 1, kStepMs) <= 0) {
        failure_ = "no client";
        return;
    }
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        failure_ = "cannot accept";
        return;
    }
    bool closed = false;
    for (const Step& step : script) {
        switch (step.kind) {
        case Step::Send:
            // A client that has gone must not end the test with SIGPIPE.
            if (::send(client, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL)
                != static_cast<ssize_t>(step.bytes.size()))
                failure_ = "cannot send";
            break;
        // Only the local copy is dropped; the bytes still count in received(). A silent client
        // ends this step at the deadline without a failure.
        case Step::UntilClosed: {
            Bytes ignored;
            while (readSome(client, ignored, 4096))
                ignored.clear();
            break;
        }
        case Step::Hold: {
            // A client's end shows as RDHUP even with its data unread.
            pollfd fd { client, POLLRDHUP, 0 };
            ::poll(&fd, 1, kStepMs);
            break;
        }
        case Step::Gate: {
            // Waiting gives up the mutex, which release() needs to set the flag.
            std::unique_lock<std::mutex> lock(mutex_);
            if (!changed_.wait_for(lock, std::chrono::milliseconds(kStepMs), [this] { return released_; }))
                failure_ = "never released";
            break;
        }
        case Step::Unread: {
            // Nothing signals more data while data waits unread: look again
            // every few milliseconds, up to the deadline.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepMs);
            // FIONREAD reports what the kernel holds without taking it, so these bytes do not show
            // in received().
            int waiting = 0;
            while (::ioctl(client, FIONREAD, &waiting) == 0 && static_cast<std::size_t>(waiting) < step.count
                && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (static_cast<std::size_t>(waiting) < step.count)
                failure_ = std::to_string(waiting) + " of " + std::to_string(step.count) + " bytes came";
            break;
        }
        case Step::Reset: {
            // Lingering for zero seconds makes close() send a reset instead of an orderly end.
            const linger now { 1, 0 };
            ::setsockopt(client, SOL_SOCKET, SO_LINGER, &now, sizeof now);
            ::close(client);
            closed = true;
            break;
        }
        case Step::Take:
        case Step::Expect: {
            const std::size_t wanted = step.kind == Step::Take ? step.count : step.bytes.size();
            Bytes got;
            // TCP may split the data: for 5 wanted bytes arriving as 3 and 2, the second read asks
            // for 2 at most. Each read has its own deadline.
            while (got.size() < wanted && readSome(client, got, wanted - got.size())) { }
            if (step.kind == Step::Take && got.size() < wanted)
                failure_ = "took " + std::to_string(got.size()) + " of " + std::to_string(wanted) + " bytes";
            // Also catches a short read, as a shorter sequence is never equal.
            if (step.kind == Step::Expect && got != step.bytes)
                failure_ = "expected " + hexText(step.bytes) + ", got " + hexText(got);
            break;
        }
        }
        if (closed || !failure_.empty())
            break;
    }
    if (!closed)
        ::close(client);
}
