#include "network_port_backend.h"

#include <QDeadlineTimer>
#include <QMetaObject>

#include "socket_calls.h"

#include <algorithm>
#include <climits>

namespace {

// The closing step looks at the queues this often while they empty.
constexpr int kPollMs = 5;
// What the server sends before the open is done is kept up to this much.
constexpr std::size_t kMostBeforeOpen = 4096;

std::string seconds(std::chrono::milliseconds time)
{
    return StallWatch::durationText(time);
}

// What a server wrote before it hung up (ser2net says why it could not open
// its device), as one printable line for a message.
std::string serverText(const Bytes& data)
{
    constexpr std::size_t kMost = 120;
    std::string text;
    for (std::uint8_t byte : data) {
        if (text.size() >= kMost)
            break;
        if (byte >= 0x20 && byte < 0x7F)
            text.push_back(static_cast<char>(byte));
        else if (!text.empty() && text.back() != ' ')
            text.push_back(' ');
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::string codecLineSettings(const Rfc2217Answers& answers)
{
    static constexpr char kParity[] = "?noems";
    const char parity
        = answers.parity && *answers.parity < sizeof kParity - 1 ? kParity[*answers.parity] : '?';
    const char* stop = answers.stopSize == 2 ? "2" : answers.stopSize == 3 ? "1.5" : "1";
    return std::to_string(answers.baudRate.value_or(0)) + "," + parity + ","
        + std::to_string(answers.dataSize.value_or(0)) + "," + stop;
}

// A single-shot timer's interval for a wait that may be longer than a timer
// takes; the caller looks again when it runs out.
int timerMs(std::chrono::steady_clock::duration left)
{
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

} // namespace

// The user's side of the connection as a sequential device. Unbuffered: the
// backend keeps the received bytes itself, so that bytes the socket took in
// while its owner was busy are found by bytesAvailable() and read().
class NetworkPortBackend::Stream final : public QIODevice {
public:
    explicit Stream(NetworkPortBackend& backend) : backend_(backend) { }

    bool isSequential() const override { return true; }

    qint64 bytesAvailable() const override
    {
        backend_.pull();
        return static_cast<qint64>(backend_.inbox_.size() - backend_.inboxRead_)
            + QIODevice::bytesAvailable();
    }
    qint64 bytesToWrite() const override { return backend_.socket_.bytesToWrite(); }

    bool waitForReadyRead(int msecs) override { return backend_.waitForUserData(msecs); }

    void setError(const QString& text) { setErrorString(text); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        backend_.pull();
        Bytes& inbox = backend_.inbox_;
        std::size_t& from = backend_.inboxRead_;
        const auto count = std::min<std::size_t>(inbox.size() - from, static_cast<std::size_t>(maxSize));
        std::copy_n(inbox.begin() + static_cast<std::ptrdiff_t>(from), count, data);
        from += count;
        if (from == inbox.size()) {
            inbox.clear();
            from = 0;
        }
        return static_cast<qint64>(count);
    }

    qint64 writeData(const char* data, qint64 size) override
    {
        if (!backend_.isOpen())
            return -1;
        QTcpSocket& socket = backend_.socket_;
        qint64 queued = 0;
        if (backend_.rfc2217_) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
            const Bytes wire = Rfc2217Codec::encode(Bytes(bytes, bytes + size));
            queued
                = socket.write(reinterpret_cast<const char*>(wire.data()), static_cast<qint64>(wire.size()));
        } else {
            queued = socket.write(data, size);
        }
        if (queued < 0)
            return -1;
        // Each record waits for its answer: hand it to the system now rather
        // than on the next turn of the event loop.
        socket.flush();
        backend_.noteWritten(static_cast<std::size_t>(size));
        return size;
    }

private:
    NetworkPortBackend& backend_;
};

NetworkPortBackend::NetworkPortBackend(NetworkPortTimeouts timeouts, QObject* parent)
    : PortBackend(parent), timeouts_(timeouts), stream_(std::make_unique<Stream>(*this))
{
    stepTimer_.setSingleShot(true);
    stepTimer_.setTimerType(Qt::PreciseTimer);
    connect(&stepTimer_, &QTimer::timeout, this, [this] { onStepTimeout(); });
    pollTimer_.setInterval(kPollMs);
    connect(&pollTimer_, &QTimer::timeout, this, [this] { checkSending(); });

    connect(&socket_, &QTcpSocket::connected, this, [this] { onConnected(); });
    connect(&socket_, &QTcpSocket::readyRead, this, [this] { onSocketReadyRead(); });
    connect(&socket_, &QTcpSocket::bytesWritten, stream_.get(), &QIODevice::bytesWritten);
    connect(&socket_, &QTcpSocket::bytesWritten, this, [this] { checkSending(); });
    connect(&socket_, &QTcpSocket::disconnected, this, [this] { onSocketGone(); });
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // Only the blocking waits time out; ours are timers.
        if (error != QAbstractSocket::SocketTimeoutError)
            onSocketGone();
    });
}

NetworkPortBackend::~NetworkPortBackend()
{
    abort();
    socket_.disconnect(this);
}

QIODevice& NetworkPortBackend::device()
{
    return *stream_;
}

std::string NetworkPortBackend::address() const
{
    return url_ ? url_->address() : std::string();
}

// --- opening -----------------------------------------------------------------

void NetworkPortBackend::startOpen(const std::string& name, const LineSettings& settings)
{
    abort();
    const NetworkPortUrlParse parsed = parseNetworkPortUrl(name);
    if (!parsed.url) {
        later_.post([this, reason = parsed.error] { emit opened(Status::failure(reason)); });
        return;
    }
    url_ = *parsed.url;
    rfc2217_ = url_->protocol == NetworkPortUrl::Protocol::Rfc2217;
    settings_ = settings;
    lineFreeAt_ = Clock::now();

    addresses_.clear();
    nextAddress_ = 0;
    const QHostAddress literal(QString::fromStdString(url_->host));
    if (!literal.isNull())
        return onLookedUp({ { literal }, {} });
    state_ = State::LookingUp;
    stepTimer_.start(timeouts_.connect);
    lookup_ = std::make_unique<NameLookup>(url_->host, [this](const NameLookup::Answer& answer) {
        if (state_ == State::LookingUp)
            onLookedUp(answer);
    });
}

void NetworkPortBackend::onLookedUp(const NameLookup::Answer& answer)
{
    if (answer.addresses.isEmpty())
        return finishOpen(Status::failure(answer.error));
    addresses_ = answer.addresses;
    nextAddress_ = 0;
    state_ = State::Connecting;
    stepTimer_.start(timeouts_.connect);
    connectNext();
}

// A name may stand for several addresses (localhost: ::1 and 127.0.0.1); the
// server may listen on one of them only.
void NetworkPortBackend::connectNext()
{
    socket_.abort();
    socket_.connectToHost(addresses_[nextAddress_++], url_->port);
}

void NetworkPortBackend::onConnected()
{
    if (state_ != State::Connecting)
        return;
    // Records are small and each waits for its answer: no Nagle delay.
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (!rfc2217_)
        return finishOpen(Status::success());
    // The line settings go out with the opening negotiation and are answered
    // once the server has agreed to com port control; the first data byte
    // waits for those answers, so it leaves at the rate asked for.
    state_ = State::Negotiating;
    stepTimer_.start(timeouts_.settings);
    send(codec_.start(settings_));
}

void NetworkPortBackend::checkNegotiation()
{
    if (codec_.comPortRefused())
        return finishOpen(Status::failure(address()
            + " refuses com port control (RFC 2217); for a raw TCP port write socket://" + address()));
    if (codec_.binaryRefused())
        return finishOpen(Status::failure(address() + " refuses binary transmission"));
    if (!codec_.lineSettingsConfirmed())
        return;
    if (!codec_.lineSettingsAsRequested())
        return finishOpen(Status::failure(address() + " set the line to "
            + codecLineSettings(codec_.answers()) + " instead of " + lineSettingsText(settings_)));
    finishOpen(Status::success());
}

void NetworkPortBackend::finishOpen(const Status& result)
{
    stepTimer_.stop();
    // Not from inside its own answer: it goes with the event loop's next turn.
    if (lookup_)
        lookup_.release()->deleteLater();
    if (result) {
        state_ = State::Open;
        stream_->open(QIODevice::ReadWrite | QIODevice::Unbuffered);
        stream_->setError({});
    } else {
        state_ = State::Closed;
        dropConnection();
    }
    later_.post([this, result] { emit opened(result); });
}

std::string NetworkPortBackend::socketFailure() const
{
    switch (socket_.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return "connection refused";
    case QAbstractSocket::HostNotFoundError:
        return "host " + url_->host + " not found";
    default:
        return address() + ": " + socket_.errorString().toStdString();
    }
}

// --- the open port -----------------------------------------------------------

void NetworkPortBackend::onSocketReadyRead()
{
    const std::size_t added = pull();
    if (state_ == State::Negotiating)
        checkNegotiation();
    else if (state_ == State::Open && added > 0)
        emitReadyRead();
}

// The server's requests to hold our data (FLOWCONTROL-SUSPEND) need nothing
// here: a server that cannot take more stops reading, and TCP's own window
// then holds the writer back. While closing, the user's data is dropped but
// the server's Telnet commands still count.
std::size_t NetworkPortBackend::pull()
{
    if (socket_.bytesAvailable() <= 0)
        return 0;
    const QByteArray wire = socket_.readAll();
    const bool closing = state_ == State::Sending || state_ == State::LineWait || state_ == State::Goodbye;
    Bytes dropped;
    Bytes& into = closing ? dropped : inbox_;
    const std::size_t before = into.size();
    const auto* data = reinterpret_cast<const std::uint8_t*>(wire.constData());
    if (rfc2217_) {
        Bytes replies;
        codec_.decode(data, static_cast<std::size_t>(wire.size()), into, replies);
        if (state_ != State::Goodbye)
            send(replies);
    } else {
        into.insert(into.end(), data, data + wire.size());
    }
    if (closing)
        return 0;
    // Before the open is done only the server's words count, for a message;
    // a server that floods the line meanwhile fills no memory.
    if (state_ != State::Open && inbox_.size() > kMostBeforeOpen)
        inbox_.resize(kMostBeforeOpen);
    const std::size_t added = inbox_.size() - before;
    if (added > 0)
        ++arrivals_;
    return added;
}

// As a local port does: no readyRead from inside a readyRead handler; what
// arrives meanwhile waits in the inbox for the handler's next read.
void NetworkPortBackend::emitReadyRead()
{
    if (emittingReadyRead_ || !isOpen())
        return;
    emittingReadyRead_ = true;
    emit stream_->readyRead();
    emittingReadyRead_ = false;
}

// For command-line code that waits in place (the probe); the port's own
// steps never do.
bool NetworkPortBackend::waitForUserData(int msecs)
{
    if (!isOpen())
        return false;
    if (pull() > 0)
        return true;
    const unsigned long before = arrivals_;
    const QDeadlineTimer deadline(msecs);
    while (isOpen() && arrivals_ == before) {
        const qint64 left = deadline.remainingTime();
        if (left == 0 || !socket_.waitForReadyRead(static_cast<int>(left)))
            break;
    }
    return arrivals_ != before;
}

// Only what has reached this side is dropped. ser2net opens its device
// afresh for each connection, so nothing old waits there; and a PURGE-DATA
// sent now is carried out by ser2net some time after the bytes that follow it
// have been passed on, so it would throw away the start of the session
// (seen as lost upload bytes in the end-to-end tests).
void NetworkPortBackend::clear()
{
    if (isOpen())
        pull();
    inbox_.clear();
    inboxRead_ = 0;
}

bool NetworkPortBackend::hasModemLines() const
{
    return isOpen() && rfc2217_;
}

// A command the server can no longer carry out fails here, so a boot-entry
// step never passes unnoticed.
Status NetworkPortBackend::setModemLine(ModemLine line, bool on)
{
    if (!isOpen())
        return Status::failure("the port is not open");
    if (!rfc2217_)
        return PortBackend::setModemLine(line, on);
    const std::string name = modemLineName(line);
    if (!codec_.comPortAgreed())
        return Status::failure(
            "cannot set " + name + ": " + address() + " withdrew com port control (RFC 2217)");
    if (const std::string dropped = droppedControl(); !dropped.empty())
        return Status::failure("cannot set " + name + ": " + dropped);
    send(codec_.setControl(
        line == ModemLine::Dtr ? Rfc2217Codec::ControlLine::Dtr : Rfc2217Codec::ControlLine::Rts, on));
    return Status::success();
}

std::string NetworkPortBackend::droppedControl() const
{
    if (!codec_.controlDropped())
        return {};
    return address() + " withdrew com port control (RFC 2217) before it answered a SET-CONTROL";
}

bool NetworkPortBackend::hungUp() const
{
    return isOpen() && socket_.state() != QAbstractSocket::ConnectedState;
}

void NetworkPortBackend::send(const Bytes& wire)
{
    if (wire.empty())
        return;
    socket_.write(reinterpret_cast<const char*>(wire.data()), static_cast<qint64>(wire.size()));
    socket_.flush();
}

void NetworkPortBackend::noteWritten(std::size_t userBytes)
{
    lineFreeAt_ = std::max(lineFreeAt_, Clock::now())
        + std::chrono::duration_cast<Clock::duration>(lineTime(userBytes));
}

// The far line's clock may run a little slower than ours: 3 % spare.
std::chrono::microseconds NetworkPortBackend::lineTime(std::size_t bytes) const
{
    const long long bits = static_cast<long long>(bytes) * settings_.bitsPerByte();
    return std::chrono::microseconds(bits * 1'030'000LL / std::max(settings_.baudRate, 1L));
}

qint64 NetworkPortBackend::unacknowledged() const
{
    return platform::unacknowledgedBytes(socket_);
}

void NetworkPortBackend::connectionLost()
{
    std::string reason = "the connection to " + address() + " was lost";
    if (socket_.error() != QAbstractSocket::RemoteHostClosedError
        && socket_.error() != QAbstractSocket::UnknownSocketError)
        reason += ": " + socket_.errorString().toStdString();
    const QString text = QString::fromStdString(reason);
    // Like a vanished device: released at once, so the next write fails
    // instead of waiting.
    state_ = State::Closed;
    dropConnection();
    stream_->setError(text);
    emit failed(text);
}

// --- closing -----------------------------------------------------------------

void NetworkPortBackend::startClose(std::chrono::milliseconds stall)
{
    if (state_ != State::Open) {
        abort();
        later_.post([this] { emit closed(Status::success()); });
        return;
    }
    state_ = State::Sending;
    stream_->close();
    // A server that still takes data takes a chunk within the line's time
    // for it.
    stallWatch_.start(std::max(stall, std::chrono::ceil<std::chrono::milliseconds>(lineTime(kServerChunk))));
    pollTimer_.start();
    later_.post([this] { checkSending(); });
}

// Everything written has left this machine once the system has nothing
// unacknowledged; a queue that stops shrinking is a server that stopped
// taking data.
void NetworkPortBackend::checkSending()
{
    if (state_ != State::Sending)
        return;
    if (const std::string dropped = droppedControl(); !dropped.empty())
        return finishClose(Status::failure(dropped));
    const qint64 waiting = socket_.bytesToWrite() + unacknowledged();
    if (waiting == 0)
        return beginLineWait();
    if (stallWatch_.stalled(waiting))
        finishClose(Status::failure(address() + " took no data for " + stallWatch_.stallText()));
}

void NetworkPortBackend::beginLineWait()
{
    pollTimer_.stop();
    const auto left = lineFreeAt_ - Clock::now();
    if (left <= Clock::duration::zero())
        return beginGoodbye();
    state_ = State::LineWait;
    stepTimer_.start(timerMs(left));
}

void NetworkPortBackend::beginGoodbye()
{
    if (const std::string dropped = droppedControl(); !dropped.empty())
        return finishClose(Status::failure(dropped));
    state_ = State::Goodbye;
    goodbyeBy_ = Clock::now() + timeouts_.close;
    stepTimer_.start(timeouts_.close);
    shutDownSending();
}

void NetworkPortBackend::discardUnsent()
{
    platform::discardUnsentOnClose(socket_);
}

void NetworkPortBackend::shutDownSending()
{
    platform::shutDownSending(socket_);
}

void NetworkPortBackend::finishClose(const Status& result)
{
    pollTimer_.stop();
    stepTimer_.stop();
    state_ = State::Closed;
    dropConnection();
    later_.post([this, result] { emit closed(result); });
}

std::optional<std::chrono::steady_clock::time_point> NetworkPortBackend::closingEnds() const
{
    switch (state_) {
    case State::Sending:
    case State::LineWait:
        return std::max(lineFreeAt_, Clock::now());
    case State::Goodbye:
        return goodbyeBy_;
    default:
        return std::nullopt;
    }
}

// --- the end of the connection, and time limits ------------------------------

void NetworkPortBackend::onSocketGone()
{
    switch (state_) {
    case State::Closed:
        return;
    case State::Open:
        return connectionLost();
    case State::LookingUp:
        return;
    case State::Connecting:
        if (socket_.state() == QAbstractSocket::ConnectedState)
            return;
        if (nextAddress_ < addresses_.size()) {
            // Not from inside the socket's own report.
            later_.post([this] {
                if (state_ == State::Connecting && socket_.state() == QAbstractSocket::UnconnectedState)
                    connectNext();
            });
            return;
        }
        return finishOpen(Status::failure(socketFailure()));
    case State::Negotiating: {
        pull();
        const std::string said = serverText(inbox_);
        return finishOpen(
            Status::failure(address() + " closed the connection" + (said.empty() ? "" : ": " + said)));
    }
    case State::Sending:
    case State::LineWait: {
        std::string reason
            = "the connection to " + address() + " was lost before the line could have carried every byte";
        if (socket_.error() != QAbstractSocket::RemoteHostClosedError
            && socket_.error() != QAbstractSocket::UnknownSocketError)
            reason += ": " + socket_.errorString().toStdString();
        return finishClose(Status::failure(reason));
    }
    case State::Goodbye:
        // The server's own end: everything has been carried.
        pull();
        return finishClose(droppedControl().empty() ? Status::success() : Status::failure(droppedControl()));
    }
}

void NetworkPortBackend::onStepTimeout()
{
    switch (state_) {
    case State::LookingUp:
        return finishOpen(
            Status::failure("host " + url_->host + " not found within " + seconds(timeouts_.connect)));
    case State::Connecting:
        return finishOpen(
            Status::failure("no answer from " + address() + " within " + seconds(timeouts_.connect)));
    case State::Negotiating:
        if (codec_.comPortWithdrawn())
            return finishOpen(Status::failure(address()
                + " withdrew com port control (RFC 2217) and did not agree again within "
                + seconds(timeouts_.settings)));
        return finishOpen(Status::failure("no answer to the line settings from " + address() + " within "
            + seconds(timeouts_.settings) + " (for a raw TCP port write socket://" + address() + ")"));
    case State::LineWait:
        return beginLineWait();
    case State::Goodbye:
        // A server that does not close its end has been given everything,
        // and the far line the time for it.
        return finishClose(droppedControl().empty() ? Status::success() : Status::failure(droppedControl()));
    default:
        return;
    }
}

void NetworkPortBackend::abort()
{
    later_.dropPending();
    lookup_.reset();
    stepTimer_.stop();
    pollTimer_.stop();
    state_ = State::Closed;
    dropConnection();
}

// A connection given up with data still queued ends with a reset: the
// system would otherwise go on offering that data to a server that stopped
// taking it.
void NetworkPortBackend::dropConnection()
{
    stream_->close();
    if (socket_.state() == QAbstractSocket::ConnectedState
        && (socket_.bytesToWrite() > 0 || unacknowledged() > 0))
        discardUnsent();
    socket_.abort();
    inbox_.clear();
    inboxRead_ = 0;
}
