#include "network_closing.h"

#include "socket_calls.h"

#include <algorithm>
#include <climits>

namespace {

// The closing step looks at the queues this often while they empty.
constexpr int kPollMs = 5;
// A server that still takes data takes this much within the line's time for
// it.
constexpr std::size_t kServerChunk = 8192;

// A single-shot timer's interval for a wait that may be longer than a timer
// takes; the caller looks again when it runs out.
int timerMs(std::chrono::steady_clock::duration left)
{
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

}  // namespace

std::string droppedControl(const Rfc2217Codec& codec, const std::string& address)
{
    if (!codec.controlDropped())
        return {};
    return address + " withdrew com port control (RFC 2217) before it answered a SET-CONTROL";
}

NetworkClosing::NetworkClosing(QTcpSocket& socket, NetworkStream& stream, std::chrono::milliseconds goodbyeLimit,
                               QObject* parent)
    : QObject(parent), socket_(socket), stream_(stream), goodbyeLimit_(goodbyeLimit)
{
    stepTimer_.setSingleShot(true);
    stepTimer_.setTimerType(Qt::PreciseTimer);
    connect(&stepTimer_, &QTimer::timeout, this, [this] { onTimeout(); });
    pollTimer_.setInterval(kPollMs);
    connect(&pollTimer_, &QTimer::timeout, this, [this] { checkSending(); });
    connect(&socket_, &QTcpSocket::bytesWritten, this, [this] { checkSending(); });
    connect(&socket_, &QTcpSocket::disconnected, this, [this] { onSocketGone(); });
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // Only the blocking waits time out; ours are timers.
        if (error != QAbstractSocket::SocketTimeoutError)
            onSocketGone();
    });
}

void NetworkClosing::start(const std::string& address, std::chrono::milliseconds stall)
{
    address_ = address;
    step_ = Step::Sending;
    stream_.setIntake(NetworkStream::Intake::Closing);
    // A server that still takes data takes a chunk within the line's time
    // for it.
    stallWatch_.start(
        std::max(stall, std::chrono::ceil<std::chrono::milliseconds>(stream_.lineTime(kServerChunk))));
    pollTimer_.start();
    later_.post([this] { checkSending(); });
}

void NetworkClosing::stop()
{
    later_.dropPending();
    pollTimer_.stop();
    stepTimer_.stop();
    step_ = Step::Idle;
}

// Everything written has left this machine once the system has nothing
// unacknowledged.
void NetworkClosing::checkSending()
{
    if (step_ != Step::Sending)
        return;
    if (const std::string dropped = droppedControl(stream_.codec(), address_); !dropped.empty())
        return finish(Status::failure(dropped));
    const qint64 waiting = socket_.bytesToWrite() + platform::unacknowledgedBytes(socket_);
    if (waiting == 0)
        return beginLineWait();
    if (stallWatch_.stalled(waiting))
        finish(Status::failure(address_ + " took no data for " + stallWatch_.stallText()));
}

void NetworkClosing::beginLineWait()
{
    pollTimer_.stop();
    const auto left = stream_.lineFreeAt() - Clock::now();
    if (left <= Clock::duration::zero())
        return beginGoodbye();
    step_ = Step::LineWait;
    stepTimer_.start(timerMs(left));
}

void NetworkClosing::beginGoodbye()
{
    if (const std::string dropped = droppedControl(stream_.codec(), address_); !dropped.empty())
        return finish(Status::failure(dropped));
    step_ = Step::Goodbye;
    stream_.setIntake(NetworkStream::Intake::Goodbye);
    goodbyeBy_ = Clock::now() + goodbyeLimit_;
    stepTimer_.start(goodbyeLimit_);
    platform::shutDownSending(socket_);
}

Status NetworkClosing::carried() const
{
    const std::string dropped = droppedControl(stream_.codec(), address_);
    return dropped.empty() ? Status::success() : Status::failure(dropped);
}

void NetworkClosing::onSocketGone()
{
    switch (step_) {
    case Step::Idle: return;
    case Step::Sending:
    case Step::LineWait: {
        std::string reason
            = "the connection to " + address_ + " was lost before the line could have carried every byte";
        if (socket_.error() != QAbstractSocket::RemoteHostClosedError
            && socket_.error() != QAbstractSocket::UnknownSocketError)
            reason += ": " + socket_.errorString().toStdString();
        return finish(Status::failure(reason));
    }
    case Step::Goodbye:
        // The server's own end: everything has been carried.
        stream_.pull();
        return finish(carried());
    }
}

void NetworkClosing::onTimeout()
{
    switch (step_) {
    case Step::LineWait: return beginLineWait();
    // A server that does not close its end has been given everything, and
    // the far line the time for it.
    case Step::Goodbye: return finish(carried());
    default: return;
    }
}

void NetworkClosing::finish(const Status& result)
{
    stop();
    emit finished(result);
}

std::optional<std::chrono::steady_clock::time_point> NetworkClosing::ends() const
{
    switch (step_) {
    case Step::Sending:
    case Step::LineWait: return std::max(stream_.lineFreeAt(), Clock::now());
    case Step::Goodbye: return goodbyeBy_;
    default: return std::nullopt;
    }
}
