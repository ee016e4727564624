#pragma once

#include "network_port_url.h"
#include "port_backend.h"
#include "rfc2217_codec.h"

#include <QTcpSocket>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

// How long open() waits for the connection and, over RFC 2217, for the
// server's answers to the line settings; how long close() waits for the
// server's goodbye beyond the time the line needs for what was written.
struct NetworkPortTimeouts {
    std::chrono::milliseconds connect { 5000 };
    std::chrono::milliseconds settings { 3000 };
    std::chrono::milliseconds close { 1000 };
};

// A serial port on another machine, served by ser2net or the like: raw TCP
// (socket://HOST:PORT) or Telnet with com port control (rfc2217://HOST:PORT).
// device() carries the user's bytes only; the Telnet framing stays inside.
//
// open() blocks, as opening a local device does: it connects, and for RFC 2217
// sets the line and waits for the server's answers before the first data
// byte, each within its own time limit.
class NetworkPortBackend final : public PortBackend {
    Q_OBJECT
public:
    explicit NetworkPortBackend(NetworkPortTimeouts timeouts = {}, QObject* parent = nullptr);
    ~NetworkPortBackend() override;

    QIODevice& device() override;
    Status open(const std::string& name, const LineSettings& settings) override;
    void close() override;
    bool isOpen() const override;
    // Drops what has arrived.
    void clear() override;

    // DTR and RTS through SET-CONTROL; a raw TCP port has no such control.
    bool hasModemLines() const override;
    Status setModemLine(ModemLine line, bool on) override;

    bool drain(int stallMs) override;
    bool hungUp() const override;

private:
    using Clock = std::chrono::steady_clock;
    // A server that still takes data takes this much within the line's time
    // for it.
    static constexpr std::size_t kServerChunk = 8192;

    class Stream;
    friend class Stream;

    Status connectTo(const NetworkPortUrl& url);
    Status negotiate(const LineSettings& settings);
    // Takes what the socket holds, keeps the user data and answers the
    // server; returns the number of user bytes it added.
    std::size_t pull();
    void onSocketReadyRead();
    void onConnectionLost();
    void emitReadyRead();
    bool waitForUserData(int msecs);
    void send(const Bytes& wire);
    void noteWritten(std::size_t userBytes);
    std::chrono::microseconds lineTime(std::size_t bytes) const;
    qint64 lineTimeMs(std::size_t bytes) const;
    // Bytes the system holds that the server's machine has not acknowledged.
    qint64 unacknowledged() const;
    void finishSending();
    void dropConnection();
    std::string address() const;

    NetworkPortTimeouts timeouts_;
    QTcpSocket socket_;
    std::unique_ptr<Stream> stream_;
    Rfc2217Codec codec_;
    std::optional<NetworkPortUrl> url_;
    bool rfc2217_ = false;
    long baudRate_ = 9600;
    int bitsPerByte_ = 10;
    // When the far line will have sent everything written so far, at its rate.
    Clock::time_point lineFreeAt_ {};
    // Reports of a lost connection wait until open() has decided.
    bool opening_ = false;
    // What arrives while the connection ends is dropped unanswered.
    bool closing_ = false;
    bool emittingReadyRead_ = false;
    // User data received and not yet read, from inboxRead_ on.
    Bytes inbox_;
    std::size_t inboxRead_ = 0;
    // Counts the pulls that brought user data, for waitForUserData().
    unsigned long arrivals_ = 0;
};
