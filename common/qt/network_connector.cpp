/*
 * Turns a host and port into a connected socket, driven by timer, look-up and socket signals, with
 * step_ deciding which of them still count. A literal address goes straight to connecting; a name
 * goes through NameLookup first, and both paths meet in onLookedUp(). A failed attempt moves on to
 * the next address, and the last failure is the one reported. The socket belongs to the caller:
 * neither stop() nor finish() closes it.
 */
#include "network_connector.h"

#include "stall_watch.h"


NetworkConnector::NetworkConnector(QTcpSocket& socket, std::chrono::milliseconds limit, QObject* parent)
    : QObject(parent), socket_(socket), limit_(limit)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { onTimeout(); });
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        if (step_ != Step::Connecting)
            return;
        timer_.stop();
        // Idle before the signal, so a later disconnect is not taken for a failed attempt.
        step_ = Step::Idle;
        emit connected();
    });
    connect(&socket_, &QTcpSocket::disconnected, this, [this] { onSocketGone(); });
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // Only the blocking waits time out; ours is a timer.
        if (error != QAbstractSocket::SocketTimeoutError)
            onSocketGone();
    });
}

void NetworkConnector::start(const NetworkPortUrl& url)
{
    stop();
    url_ = url;
    const QHostAddress literal(QString::fromStdString(url_.host));
    if (!literal.isNull())
        return onLookedUp({{literal}, {}});
    step_ = Step::LookingUp;
    timer_.start(limit_);
    lookup_ = std::make_unique<NameLookup>(url_.host, [this](const NameLookup::Answer& answer) {
        if (step_ == Step::LookingUp)
            onLookedUp(answer);
    });
}

void NetworkConnector::stop()
{
    later_.dropPending();
    lookup_.reset();
    timer_.stop();
    step_ = Step::Idle;
}

void NetworkConnector::finish()
{
    later_.dropPending();
    if (lookup_)
        lookup_.release()->deleteLater();
    timer_.stop();
    step_ = Step::Idle;
}

void NetworkConnector::onLookedUp(const NameLookup::Answer& answer)
{
    if (answer.addresses.isEmpty())
        return fail(answer.error);
    addresses_ = answer.addresses;
    nextAddress_ = 0;
    step_ = Step::Connecting;
    // Restarted once for the whole list, not per address: a first address that stays silent can
    // use up the entire limit.
    timer_.start(limit_);
    connectNext();
}

void NetworkConnector::connectNext()
{
    socket_.abort();
    socket_.connectToHost(addresses_[nextAddress_++], url_.port);
}

void NetworkConnector::onSocketGone()
{
    if (step_ != Step::Connecting || socket_.state() == QAbstractSocket::ConnectedState)
        return;
    if (nextAddress_ < addresses_.size()) {
        // Not from inside the socket's own report.
        later_.post([this] {
            // One failure can be reported twice, as an error and as a disconnect. The first queued
            // call starts the next attempt; the second then finds the socket busy and skips no
            // address.
            if (step_ == Step::Connecting && socket_.state() == QAbstractSocket::UnconnectedState)
                connectNext();
        });
        return;
    }
    fail(socketFailure());
}

void NetworkConnector::onTimeout()
{
    const std::string limit = StallWatch::durationText(limit_);
    if (step_ == Step::LookingUp)
        fail("host " + url_.host + " not found within " + limit);
    else if (step_ == Step::Connecting)
        fail("no answer from " + url_.address() + " within " + limit);
}

void NetworkConnector::fail(const std::string& why)
{
    timer_.stop();
    step_ = Step::Idle;
    emit failed(Status::failure(why));
}

std::string NetworkConnector::socketFailure() const
{
    switch (socket_.error()) {
    case QAbstractSocket::ConnectionRefusedError: return "connection refused";
    case QAbstractSocket::HostNotFoundError: return "host " + url_.host + " not found";
    default: return url_.address() + ": " + socket_.errorString().toStdString();
    }
}
