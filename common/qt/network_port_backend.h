#pragma once

#include "network_closing.h"
#include "network_connector.h"
#include "network_port_url.h"
#include "network_stream.h"
#include "port_backend.h"
#include "queued_calls.h"

#include <QTcpSocket>
#include <QTimer>

#include <chrono>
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
// Driven by the socket's signals and single-shot timers, so it never holds
// up the event loop. Its parts:
//   the connector looks the name up and connects;
//   for RFC 2217 the backend then waits for the server's answers to the
//     line settings, so the first data byte leaves at the rate asked for;
//   the stream is device(): the user's bytes, raw or in Telnet framing;
//   the closing step waits until the far line can have carried everything.
class NetworkPortBackend final : public PortBackend {
    Q_OBJECT
public:
    explicit NetworkPortBackend(NetworkPortTimeouts timeouts = {}, QObject* parent = nullptr);
    ~NetworkPortBackend() override;

    QIODevice& device() override { return stream_; }
    void startOpen(const std::string& name, const LineSettings& settings) override;
    void startClose(std::chrono::milliseconds stall) override;
    void abort() override;
    bool isOpen() const override { return state_ == State::Open; }
    // Only what has reached this side is dropped (see the definition).
    void clear() override;
    std::optional<std::chrono::steady_clock::time_point> closingEnds() const override { return closing_.ends(); }

    // DTR and RTS through SET-CONTROL; a raw TCP port has no such control,
    // nor has a server that withdrew com port control.
    bool hasModemLines() const override;
    Status setModemLine(ModemLine line, bool on) override;

    bool hungUp() const override;

private:
    enum class State { Closed, Connecting, Negotiating, Open, Closing };

    void onConnected();
    void onSocketReadyRead();
    void onSocketGone();
    void checkNegotiation();
    void finishOpen(const Status& result);
    void finishClose(const Status& result);
    void connectionLost();
    // A connection given up: closed with a reset when data is still queued.
    void dropConnection();
    std::string address() const;

    NetworkPortTimeouts timeouts_;
    QTcpSocket socket_;
    NetworkStream stream_{socket_};
    NetworkConnector connector_;
    NetworkClosing closing_;
    State state_ = State::Closed;
    NetworkPortUrl url_;
    LineSettings settings_;
    QTimer negotiationTimer_;
    QueuedCalls later_{this};
};
