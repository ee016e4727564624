#pragma once

#include "bytes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A TCP server on 127.0.0.1 that accepts one client and plays a script to it
// on a thread of its own, for tests of network ports: a well-behaved RFC 2217
// server, or a hostile one that stays silent, takes data and never reads
// again, withdraws com port control, closes early or resets the connection
// with data unread. Each step waits at most a generous deadline; what went
// wrong on the server's side is kept for the test. At the end of the script
// it closes the connection.
//
//   LoopbackServer server({LoopbackServer::expect(opening), LoopbackServer::send(agreement), ...});
//   ... port.startOpen(server.url(), settings) ...
//   EXPECT_EQ(server.finish(), "");
class LoopbackServer {
public:
    struct Step {
        enum Kind { Expect, Send, Take, UntilClosed, Hold, Reset, Unread, Gate } kind;
        Bytes bytes;
        std::size_t count = 0;
    };
    // Exact bytes from the client.
    static Step expect(Bytes bytes) { return { Step::Expect, std::move(bytes) }; }
    static Step send(Bytes bytes) { return { Step::Send, std::move(bytes) }; }
    // `count` bytes from the client, whatever they are.
    static Step take(std::size_t count) { return { Step::Take, {}, count }; }
    // Takes whatever comes until the client hangs up.
    static Step untilClosed() { return { Step::UntilClosed, {} }; }
    // Reads nothing more until the client hangs up: a server that accepted
    // and stopped reading.
    static Step hold() { return { Step::Hold, {} }; }
    // Ends the connection at once with a reset, whatever waits unread.
    static Step reset() { return { Step::Reset, {} }; }
    // Waits, reading nothing, until `count` bytes wait unread.
    static Step unread(std::size_t count) { return { Step::Unread, {}, count }; }
    // Waits until the test calls release().
    static Step gate() { return { Step::Gate, {} }; }

    // Throws std::runtime_error when it cannot listen.
    explicit LoopbackServer(std::vector<Step> script);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // "rfc2217://127.0.0.1:PORT", "socket://127.0.0.1:PORT"
    std::string url(const char* scheme = "rfc2217") const;
    int port() const { return port_; }
    // Bytes taken from the client so far, by every step.
    std::size_t received() const { return receivedCount_; }
    Bytes receivedBytes() const;
    // Waits until at least `count` bytes have been taken; false at the
    // deadline.
    bool awaitReceived(std::size_t count, std::chrono::milliseconds timeout);
    // Lets the script go on past its gate.
    void release();

    // Waits for the script's end; what went wrong on the server's side, empty
    // when nothing did.
    const std::string& finish();

private:
    void play(const std::vector<Step>& script);
    bool readSome(int client, Bytes& into, std::size_t most);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<std::size_t> receivedCount_ { 0 };
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Bytes received_;
    bool released_ = false;
    std::thread thread_;
    std::string failure_;
};

// Bytes as hex digits, for messages.
std::string hexText(const Bytes& bytes);
