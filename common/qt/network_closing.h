#pragma once

#include "network_stream.h"
#include "queued_calls.h"
#include "stall_watch.h"
#include "status.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <optional>
#include <string>

// The closing step of a network port. A network port cannot tell when the
// far line has sent the bytes, and ser2net drops what its device has not
// sent when a connection ends. So: everything written leaves this machine
// and is acknowledged by the server's (a queue that stops shrinking is a
// server that stopped taking data); then the far line gets the time it needs
// for it at the stated rate; then our side shuts down and the server's
// goodbye is awaited up to `goodbyeLimit`. A connection that ends before the
// far line can have carried every byte fails the step. finished() tells the
// outcome; the owner then drops the connection.
class NetworkClosing final : public QObject {
    Q_OBJECT
public:
    NetworkClosing(QTcpSocket& socket, NetworkStream& stream, std::chrono::milliseconds goodbyeLimit,
                   QObject* parent = nullptr);

    // `address` names the server in messages.
    void start(const std::string& address, std::chrono::milliseconds stall);
    void stop();
    bool active() const { return step_ != Step::Idle; }
    // When it expects to be done, for a progress line.
    std::optional<std::chrono::steady_clock::time_point> ends() const;

signals:
    void finished(const Status& result);

private:
    using Clock = std::chrono::steady_clock;
    enum class Step { Idle, Sending, LineWait, Goodbye };

    void checkSending();
    void beginLineWait();
    void beginGoodbye();
    void onSocketGone();
    void onTimeout();
    void finish(const Status& result);
    // The server's goodbye, or its silence: everything has been carried,
    // unless a SET-CONTROL may have been dropped.
    Status carried() const;

    QTcpSocket& socket_;
    NetworkStream& stream_;
    std::chrono::milliseconds goodbyeLimit_;
    Step step_ = Step::Idle;
    std::string address_;
    QTimer stepTimer_;
    QTimer pollTimer_;
    // A queue that does not shrink for this long has stalled.
    StallWatch stallWatch_;
    Clock::time_point goodbyeBy_{};
    QueuedCalls later_{this};
};

// Why the closing step, or a control line, fails when the server withdrew
// com port control while a SET-CONTROL was on its way; empty otherwise.
std::string droppedControl(const Rfc2217Codec& codec, const std::string& address);
