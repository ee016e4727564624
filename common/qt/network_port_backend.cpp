#include "network_port_backend.h"

#include "socket_calls.h"

namespace {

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

} // namespace

NetworkPortBackend::NetworkPortBackend(NetworkPortTimeouts timeouts, QObject* parent)
    : PortBackend(parent), timeouts_(timeouts), connector_(socket_, timeouts.connect),
      closing_(socket_, stream_, timeouts.close)
{
    negotiationTimer_.setSingleShot(true);
    negotiationTimer_.setTimerType(Qt::PreciseTimer);
    connect(&negotiationTimer_, &QTimer::timeout, this, [this] {
        if (state_ != State::Negotiating)
            return;
        if (stream_.codec().comPortWithdrawn())
            return finishOpen(Status::failure(address()
                + " withdrew com port control (RFC 2217) and did not agree again within "
                + seconds(timeouts_.settings)));
        finishOpen(Status::failure("no answer to the line settings from " + address() + " within "
            + seconds(timeouts_.settings) + " (for a raw TCP port write socket://" + address() + ")"));
    });
    connect(&connector_, &NetworkConnector::connected, this, [this] { onConnected(); });
    connect(&connector_, &NetworkConnector::failed, this, [this](const Status& why) { finishOpen(why); });
    connect(&closing_, &NetworkClosing::finished, this, [this](const Status& result) { finishClose(result); });

    connect(&socket_, &QTcpSocket::readyRead, this, [this] { onSocketReadyRead(); });
    connect(&socket_, &QTcpSocket::bytesWritten, &stream_, &QIODevice::bytesWritten);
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
    socket_.disconnect(&connector_);
    socket_.disconnect(&closing_);
}

std::string NetworkPortBackend::address() const
{
    return url_.address();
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
    settings_ = settings;
    state_ = State::Connecting;
    connector_.start(url_);
}

void NetworkPortBackend::onConnected()
{
    if (state_ != State::Connecting)
        return;
    // Records are small and each waits for its answer: no Nagle delay.
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const bool rfc2217 = url_.protocol == NetworkPortUrl::Protocol::Rfc2217;
    const Bytes opening = stream_.begin(rfc2217, settings_);
    if (!rfc2217)
        return finishOpen(Status::success());
    // The line settings go out with the opening negotiation and are answered
    // once the server has agreed to com port control; the first data byte
    // waits for those answers, so it leaves at the rate asked for.
    state_ = State::Negotiating;
    negotiationTimer_.start(timeouts_.settings);
    stream_.send(opening);
}

void NetworkPortBackend::checkNegotiation()
{
    const Rfc2217Codec& codec = stream_.codec();
    if (codec.comPortRefused())
        return finishOpen(Status::failure(address()
            + " refuses com port control (RFC 2217); for a raw TCP port write socket://" + address()));
    if (codec.binaryRefused())
        return finishOpen(Status::failure(address() + " refuses binary transmission"));
    if (!codec.lineSettingsConfirmed())
        return;
    if (!codec.lineSettingsAsRequested())
        return finishOpen(Status::failure(address() + " set the line to " + codecLineSettings(codec.answers())
            + " instead of " + lineSettingsText(settings_)));
    finishOpen(Status::success());
}

void NetworkPortBackend::finishOpen(const Status& result)
{
    negotiationTimer_.stop();
    // Not from inside its own answer: the look-up goes with the event loop's
    // next turn.
    connector_.finish();
    if (result) {
        state_ = State::Open;
        stream_.setIntake(NetworkStream::Intake::Open);
        stream_.open(QIODevice::ReadWrite | QIODevice::Unbuffered);
        stream_.setError({});
    } else {
        state_ = State::Closed;
        dropConnection();
    }
    later_.post([this, result] { emit opened(result); });
}

// --- the open port -----------------------------------------------------------

void NetworkPortBackend::onSocketReadyRead()
{
    const std::size_t added = stream_.pull();
    if (state_ == State::Negotiating)
        checkNegotiation();
    else if (state_ == State::Open && added > 0)
        stream_.announce();
}

// ser2net opens its device afresh for each connection, so nothing old waits
// there; and a PURGE-DATA sent now is carried out by ser2net some time after
// the bytes that follow it have been passed on, so it would throw away the
// start of the session (seen as lost upload bytes in the end-to-end tests).
void NetworkPortBackend::clear()
{
    if (isOpen())
        stream_.pull();
    stream_.dropReceived();
}

bool NetworkPortBackend::hasModemLines() const
{
    return isOpen() && stream_.rfc2217();
}

// A command the server can no longer carry out fails here, so a boot-entry
// step never passes unnoticed.
Status NetworkPortBackend::setModemLine(ModemLine line, bool on)
{
    if (!isOpen())
        return Status::failure("the port is not open");
    if (!stream_.rfc2217())
        return PortBackend::setModemLine(line, on);
    const std::string name = modemLineName(line);
    Rfc2217Codec& codec = stream_.codec();
    if (!codec.comPortAgreed())
        return Status::failure(
            "cannot set " + name + ": " + address() + " withdrew com port control (RFC 2217)");
    if (const std::string dropped = droppedControl(codec, address()); !dropped.empty())
        return Status::failure("cannot set " + name + ": " + dropped);
    stream_.send(codec.setControl(
        line == ModemLine::Dtr ? Rfc2217Codec::ControlLine::Dtr : Rfc2217Codec::ControlLine::Rts, on));
    return Status::success();
}

bool NetworkPortBackend::hungUp() const
{
    return isOpen() && socket_.state() != QAbstractSocket::ConnectedState;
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
    stream_.setError(text);
    emit failed(text);
}

void NetworkPortBackend::onSocketGone()
{
    switch (state_) {
    case State::Open:
        return connectionLost();
    case State::Negotiating: {
        stream_.pull();
        const std::string said = serverText(stream_.heldBytes());
        return finishOpen(
            Status::failure(address() + " closed the connection" + (said.empty() ? "" : ": " + said)));
    }
    // The connector and the closing step follow the socket themselves.
    default:
        return;
    }
}

// --- closing -----------------------------------------------------------------

void NetworkPortBackend::startClose(std::chrono::milliseconds stall)
{
    if (state_ != State::Open) {
        abort();
        later_.post([this] { emit closed(Status::success()); });
        return;
    }
    state_ = State::Closing;
    stream_.close();
    closing_.start(address(), stall);
}

void NetworkPortBackend::finishClose(const Status& result)
{
    state_ = State::Closed;
    dropConnection();
    later_.post([this, result] { emit closed(result); });
}

void NetworkPortBackend::abort()
{
    later_.dropPending();
    connector_.stop();
    negotiationTimer_.stop();
    closing_.stop();
    state_ = State::Closed;
    dropConnection();
}

// The system would otherwise go on offering the queued data to a server that
// stopped taking it.
void NetworkPortBackend::dropConnection()
{
    stream_.close();
    if (socket_.state() == QAbstractSocket::ConnectedState
        && (socket_.bytesToWrite() > 0 || platform::unacknowledgedBytes(socket_) > 0))
        platform::discardUnsentOnClose(socket_);
    socket_.abort();
    stream_.dropReceived();
}
