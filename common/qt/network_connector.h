#pragma once

#include "name_lookup.h"
#include "network_port_url.h"
#include "queued_calls.h"
#include "status.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <memory>

// Connects a socket to a network port's HOST:PORT without holding up the
// event loop: looks the name up unless it is an address, then tries each
// address in turn until one takes the connection (localhost may stand for
// ::1 and 127.0.0.1, and the server listen on one of them only). Each of the
// two steps has `limit`. connected() or failed() follows from the event loop
// or from the socket's own report.
class NetworkConnector final : public QObject {
    Q_OBJECT
public:
    NetworkConnector(QTcpSocket& socket, std::chrono::milliseconds limit, QObject* parent = nullptr);

    void start(const NetworkPortUrl& url);
    // Gives up at once.
    void stop();
    // Gives up, from inside an answer of its own: the look-up goes with the
    // event loop's next turn.
    void finish();
    bool active() const { return step_ != Step::Idle; }

signals:
    void connected();
    void failed(const Status& why);

private:
    enum class Step { Idle, LookingUp, Connecting };

    void onLookedUp(const NameLookup::Answer& answer);
    void connectNext();
    void onSocketGone();
    void onTimeout();
    void fail(const std::string& why);
    std::string socketFailure() const;

    QTcpSocket& socket_;
    std::chrono::milliseconds limit_;
    Step step_ = Step::Idle;
    NetworkPortUrl url_;
    QTimer timer_;
    std::unique_ptr<NameLookup> lookup_;
    // The host's addresses, tried in turn until one takes the connection.
    QList<QHostAddress> addresses_;
    qsizetype nextAddress_ = 0;
    QueuedCalls later_{this};
};
