#pragma once

#include "name_lookup.h"
#include "network_port_url.h"
#include "port_backend.h"
#include "queued_calls.h"
#include "stall_watch.h"
#include "rfc2217_codec.h"

#include <QHostAddress>
#include <QList>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

// Time limits of a network port. The open waits for the name look-up, then
// for the connection, each up to `connect`, and over RFC 2217 for the
// server's answers to the line settings up to `settings`. The closing step
// waits for the server's goodbye up to `close` once the far line can have
// carried everything.
struct NetworkPortTimeouts {
    std::chrono::milliseconds connect { 5000 };
    std::chrono::milliseconds settings { 3000 };
    std::chrono::milliseconds close { 1000 };
};

// A serial port on another machine, served by ser2net or the like: raw TCP
// (socket://HOST:PORT) or Telnet with com port control (rfc2217://HOST:PORT).
// device() carries the user's bytes only; the Telnet framing stays inside.
//
// A state machine driven by the socket's signals and single-shot timers, so
// it never holds up the event loop:
//   open: name look-up, connect, and for RFC 2217 the line settings and the
//     wait for the server's answers, so the first data byte leaves at the
//     rate asked for;
//   closing step: everything written leaves this machine and is
//     acknowledged by the server's, then the far line gets the time it needs
//     for it at the stated rate (ser2net drops what its device has not sent
//     when a connection ends), then our side shuts down and the server's
//     goodbye is awaited. A connection that ends before the far line can
//     have carried every byte fails the step.
class NetworkPortBackend final : public PortBackend {
    Q_OBJECT
public:
    explicit NetworkPortBackend(NetworkPortTimeouts timeouts = {}, QObject* parent = nullptr);
    ~NetworkPortBackend() override;

    QIODevice& device() override;
    void startOpen(const std::string& name, const LineSettings& settings) override;
    void startClose(std::chrono::milliseconds stall) override;
    void abort() override;
    bool isOpen() const override { return state_ == State::Open; }
    // Drops what has arrived.
    void clear() override;
    std::optional<std::chrono::steady_clock::time_point> closingEnds() const override;

    // DTR and RTS through SET-CONTROL; a raw TCP port has no such control,
    // nor has a server that withdrew com port control.
    bool hasModemLines() const override;
    Status setModemLine(ModemLine line, bool on) override;

    bool hungUp() const override;

private:
    using Clock = std::chrono::steady_clock;
    enum class State { Closed, LookingUp, Connecting, Negotiating, Open, Sending, LineWait, Goodbye };
    // A server that still takes data takes this much within the line's time
    // for it.
    static constexpr std::size_t kServerChunk = 8192;

    class Stream;
    friend class Stream;

    void onLookedUp(const NameLookup::Answer& answer);
    void connectNext();
    void onConnected();
    void onSocketReadyRead();
    void onSocketGone();
    void onStepTimeout();
    void checkNegotiation();
    void checkSending();
    void beginLineWait();
    void beginGoodbye();
    void finishOpen(const Status& result);
    void finishClose(const Status& result);
    void connectionLost();

    // Takes what the socket holds, keeps the user data and answers the
    // server; returns the number of user bytes it added.
    std::size_t pull();
    void emitReadyRead();
    bool waitForUserData(int msecs);
    void send(const Bytes& wire);
    void noteWritten(std::size_t userBytes);
    std::chrono::microseconds lineTime(std::size_t bytes) const;
    // Bytes the system holds that the server's machine has not acknowledged.
    qint64 unacknowledged() const;
    // Our side of the stream ends; the server may still send.
    void shutDownSending();
    // The system drops what it still holds for the server when the socket
    // closes, and resets the connection.
    void discardUnsent();
    void dropConnection();
    std::string address() const;
    std::string socketFailure() const;
    // Why the closing step fails when the server withdrew com port control
    // while a SET-CONTROL was on its way; empty otherwise.
    std::string droppedControl() const;

    NetworkPortTimeouts timeouts_;
    QTcpSocket socket_;
    std::unique_ptr<Stream> stream_;
    Rfc2217Codec codec_;
    State state_ = State::Closed;
    QTimer stepTimer_;
    QTimer pollTimer_;
    QueuedCalls later_{this};

    std::unique_ptr<NameLookup> lookup_;
    // The host's addresses, tried in turn until one takes the connection.
    QList<QHostAddress> addresses_;
    qsizetype nextAddress_ = 0;
    std::optional<NetworkPortUrl> url_;
    bool rfc2217_ = false;
    LineSettings settings_;
    // When the far line will have sent everything written so far, at its rate.
    Clock::time_point lineFreeAt_ {};
    // Closing: a queue that does not shrink for this long has stalled.
    StallWatch stallWatch_;
    Clock::time_point goodbyeBy_ {};

    bool emittingReadyRead_ = false;
    // User data received and not yet read, from inboxRead_ on.
    Bytes inbox_;
    std::size_t inboxRead_ = 0;
    // Counts the pulls that brought user data, for waitForUserData().
    unsigned long arrivals_ = 0;
};
