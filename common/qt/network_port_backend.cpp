#include "network_port_backend.h"

#include "interrupts.h"

#include <QDeadlineTimer>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif

namespace {

// Waits that watch a queue shrink look again after this long; close() waits
// for the line with less haste.
constexpr int kPollMs = 5;
constexpr qint64 kClosePollMs = 50;

int toMs(std::chrono::milliseconds time)
{
    return static_cast<int>(time.count());
}

std::string seconds(std::chrono::milliseconds time)
{
    if (time.count() % 1000 != 0)
        return std::to_string(time.count()) + " ms";
    return std::to_string(time.count() / 1000) + " s";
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
    const char parity = answers.parity && *answers.parity < sizeof kParity - 1 ? kParity[*answers.parity] : '?';
    const char* stop = answers.stopSize == 2 ? "2" : answers.stopSize == 3 ? "1.5" : "1";
    return std::to_string(answers.baudRate.value_or(0)) + "," + parity + ","
        + std::to_string(answers.dataSize.value_or(0)) + "," + stop;
}

std::string lineSettingsText(const LineSettings& settings)
{
    return std::to_string(settings.baudRate) + "," + settings.parity + "," + std::to_string(settings.dataBits) + ","
        + std::to_string(settings.stopBits);
}

}  // namespace

// The user's side of the connection as a sequential device. Unbuffered: the
// backend keeps the received bytes itself, so that bytes the socket took in
// while its owner was busy are found by bytesAvailable() and read().
class NetworkPortBackend::Stream final : public QIODevice {
public:
    explicit Stream(NetworkPortBackend& backend) : backend_(backend) {}

    bool isSequential() const override { return true; }

    qint64 bytesAvailable() const override
    {
        backend_.pull();
        return static_cast<qint64>(backend_.inbox_.size() - backend_.inboxRead_) + QIODevice::bytesAvailable();
    }
    qint64 bytesToWrite() const override { return backend_.socket_.bytesToWrite(); }

    bool waitForReadyRead(int msecs) override { return backend_.waitForUserData(msecs); }
    bool waitForBytesWritten(int msecs) override
    {
        return isOpen() && backend_.socket_.waitForBytesWritten(msecs);
    }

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
            queued = socket.write(reinterpret_cast<const char*>(wire.data()), static_cast<qint64>(wire.size()));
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
    connect(&socket_, &QTcpSocket::readyRead, this, [this] { onSocketReadyRead(); });
    connect(&socket_, &QTcpSocket::bytesWritten, stream_.get(), &QIODevice::bytesWritten);
    connect(&socket_, &QTcpSocket::disconnected, this, [this] { onConnectionLost(); });
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A wait that ran out is the waiter's business, not a lost line.
        if (error != QAbstractSocket::SocketTimeoutError)
            onConnectionLost();
    });
}

NetworkPortBackend::~NetworkPortBackend()
{
    close();
    socket_.disconnect(this);
}

QIODevice& NetworkPortBackend::device()
{
    return *stream_;
}

bool NetworkPortBackend::isOpen() const
{
    return stream_->isOpen();
}

std::string NetworkPortBackend::address() const
{
    return url_ ? url_->address() : std::string();
}

Status NetworkPortBackend::open(const std::string& name, const LineSettings& settings)
{
    close();
    const NetworkPortUrlParse parsed = parseNetworkPortUrl(name);
    if (!parsed.url)
        return Status::failure(parsed.error);
    url_ = *parsed.url;
    rfc2217_ = url_->protocol == NetworkPortUrl::Protocol::Rfc2217;
    baudRate_ = std::max(settings.baudRate, 1L);
    bitsPerByte_ = 1 + settings.dataBits + (settings.parity == 'n' ? 0 : 1) + settings.stopBits;
    lineFreeAt_ = Clock::now();
    closing_ = false;

    opening_ = true;
    Status result = connectTo(*url_);
    if (result && rfc2217_)
        result = negotiate(settings);
    if (result && socket_.state() != QAbstractSocket::ConnectedState)
        result = Status::failure(address() + " closed the connection");
    opening_ = false;
    if (!result) {
        dropConnection();
        return result;
    }
    stream_->open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    stream_->setError({});
    return Status::success();
}

Status NetworkPortBackend::connectTo(const NetworkPortUrl& url)
{
    socket_.connectToHost(QString::fromStdString(url.host), url.port);
    if (socket_.waitForConnected(toMs(timeouts_.connect))) {
        // Records are small and each waits for its answer: no Nagle delay.
        socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return Status::success();
    }
    switch (socket_.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return Status::failure("connection refused");
    case QAbstractSocket::SocketTimeoutError:
        return Status::failure("no answer from " + address() + " within " + seconds(timeouts_.connect));
    case QAbstractSocket::HostNotFoundError:
        return Status::failure("host " + url.host + " not found");
    default:
        return Status::failure(address() + ": " + socket_.errorString().toStdString());
    }
}

// The line settings go out with the opening negotiation and are answered
// once the server has agreed to com port control; the first data byte waits
// for those answers, so it leaves at the rate asked for.
Status NetworkPortBackend::negotiate(const LineSettings& settings)
{
    send(codec_.start(settings));
    const QDeadlineTimer deadline(toMs(timeouts_.settings));
    while (!codec_.lineSettingsConfirmed() && !codec_.comPortRefused() && !codec_.binaryRefused()) {
        if (socket_.state() != QAbstractSocket::ConnectedState)
            break;
        const qint64 left = deadline.remainingTime();
        if (left == 0 || !socket_.waitForReadyRead(static_cast<int>(left)))
            break;
    }
    if (codec_.comPortRefused())
        return Status::failure(address() + " refuses com port control (RFC 2217); for a raw TCP port write socket://"
            + address());
    if (codec_.binaryRefused())
        return Status::failure(address() + " refuses binary transmission");
    if (socket_.state() != QAbstractSocket::ConnectedState) {
        const std::string said = serverText(inbox_);
        return Status::failure(address() + " closed the connection" + (said.empty() ? "" : ": " + said));
    }
    if (!codec_.lineSettingsConfirmed())
        return Status::failure("no answer to the line settings from " + address() + " within "
            + seconds(timeouts_.settings) + " (for a raw TCP port write socket://" + address() + ")");
    if (!codec_.lineSettingsAsRequested())
        return Status::failure(address() + " set the line to " + codecLineSettings(codec_.answers())
            + " instead of " + lineSettingsText(settings));
    return Status::success();
}

void NetworkPortBackend::close()
{
    if (stream_->isOpen()) {
        stream_->close();
        if (socket_.state() == QAbstractSocket::ConnectedState)
            finishSending();
    }
    dropConnection();
}

// ser2net throws away what its device has not yet sent when the connection
// ends, and a reset (a socket closed with unread bytes waiting) also loses what
// it has not yet read. So the end waits, first for the far line to have sent
// everything at its rate, then for our end of the stream to reach the server
// and for the server's own close. A server that stops taking data, or never
// says goodbye, is not waited for beyond the close timeout; after an
// interrupt the line is not waited for at all.
void NetworkPortBackend::finishSending()
{
    closing_ = true;
    const auto connected = [this] { return socket_.state() == QAbstractSocket::ConnectedState; };
    const auto untilLineDone = [this] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(lineFreeAt_ - Clock::now()).count();
    };
    // A server takes at least this much in such a time, unless it has stopped.
    const qint64 stallMs = std::max<qint64>(timeouts_.close.count(), lineTimeMs(kServerChunk));
    qint64 least = -1;
    QDeadlineTimer stall(stallMs);
    while (connected() && (socket_.bytesToWrite() > 0 || untilLineDone() > 0) && InterruptWatch::caught() == 0) {
        const qint64 waiting = socket_.bytesToWrite() + unacknowledged();
        if (least < 0 || waiting < least) {
            least = waiting;
            stall.setRemainingTime(stallMs);
        } else if (waiting > 0 && stall.hasExpired()) {
            break;
        }
        socket_.readAll();
        if (socket_.bytesToWrite() > 0)
            socket_.waitForBytesWritten(kPollMs);
        else
            socket_.waitForReadyRead(static_cast<int>(std::clamp<qint64>(untilLineDone(), 1, kClosePollMs)));
    }
#ifdef Q_OS_UNIX
    if (connected())
        ::shutdown(static_cast<int>(socket_.socketDescriptor()), SHUT_WR);
#else
    socket_.disconnectFromHost();
#endif
    const QDeadlineTimer goodbye(timeouts_.close.count());
    while (connected()) {
        socket_.readAll();
        const qint64 left = goodbye.remainingTime();
        if (left == 0 || !socket_.waitForReadyRead(static_cast<int>(left)))
            break;
    }
    closing_ = false;
}

void NetworkPortBackend::dropConnection()
{
    stream_->close();
    socket_.abort();
    inbox_.clear();
    inboxRead_ = 0;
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

Status NetworkPortBackend::setModemLine(ModemLine line, bool on)
{
    if (!isOpen())
        return Status::failure("the port is not open");
    if (!rfc2217_)
        return PortBackend::setModemLine(line, on);
    send(codec_.setControl(line == ModemLine::Dtr ? Rfc2217Codec::ControlLine::Dtr : Rfc2217Codec::ControlLine::Rts,
                           on));
    return Status::success();
}

// A network port cannot tell when the far UART has sent the bytes: drained
// means every byte has been acknowledged by the server's machine. What the
// server itself still holds, close() lets it pass on. An interrupt cuts the
// wait short, as it does a local port's.
bool NetworkPortBackend::drain(int stallMs)
{
    qint64 least = -1;
    QDeadlineTimer stall(stallMs);
    while (isOpen()) {
        if (InterruptWatch::caught() != 0)
            return false;
        const qint64 waiting = socket_.bytesToWrite() + unacknowledged();
        if (waiting == 0)
            break;
        if (least < 0 || waiting < least) {
            least = waiting;
            stall.setRemainingTime(stallMs);
        } else if (stall.hasExpired()) {
            stream_->setError(QString::fromStdString(
                address() + " took no data for " + seconds(std::chrono::milliseconds(stallMs))));
            return false;
        }
        // Also takes what arrives meanwhile.
        if (socket_.bytesToWrite() > 0)
            socket_.waitForBytesWritten(kPollMs);
        else
            socket_.waitForReadyRead(kPollMs);
    }
    return isOpen() && !hungUp();
}

qint64 NetworkPortBackend::unacknowledged() const
{
#ifdef Q_OS_LINUX
    int queued = 0;
    if (::ioctl(static_cast<int>(socket_.socketDescriptor()), TIOCOUTQ, &queued) == 0)
        return queued;
#endif
    return 0;
}

// The far line's clock may run a little slower than ours: 3 % spare.
std::chrono::microseconds NetworkPortBackend::lineTime(std::size_t bytes) const
{
    const long long bits = static_cast<long long>(bytes) * bitsPerByte_;
    return std::chrono::microseconds(bits * 1'030'000LL / baudRate_);
}

qint64 NetworkPortBackend::lineTimeMs(std::size_t bytes) const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(lineTime(bytes)).count();
}

void NetworkPortBackend::noteWritten(std::size_t userBytes)
{
    lineFreeAt_ = std::max(lineFreeAt_, Clock::now()) + std::chrono::duration_cast<Clock::duration>(lineTime(userBytes));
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

// The server's requests to hold our data (FLOWCONTROL-SUSPEND) need nothing
// here: a server that cannot take more stops reading, and TCP's own window
// then holds the writer back.
std::size_t NetworkPortBackend::pull()
{
    if (socket_.bytesAvailable() <= 0)
        return 0;
    if (closing_) {
        socket_.readAll();
        return 0;
    }
    const QByteArray wire = socket_.readAll();
    const std::size_t before = inbox_.size();
    const auto* data = reinterpret_cast<const std::uint8_t*>(wire.constData());
    if (rfc2217_) {
        Bytes replies;
        codec_.decode(data, static_cast<std::size_t>(wire.size()), inbox_, replies);
        send(replies);
    } else {
        inbox_.insert(inbox_.end(), data, data + wire.size());
    }
    const std::size_t added = inbox_.size() - before;
    if (added > 0)
        ++arrivals_;
    return added;
}

void NetworkPortBackend::onSocketReadyRead()
{
    if (pull() > 0 && !opening_)
        emitReadyRead();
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

void NetworkPortBackend::onConnectionLost()
{
    if (opening_ || !isOpen())
        return;
    std::string reason = "the connection to " + address() + " was lost";
    if (socket_.error() != QAbstractSocket::RemoteHostClosedError
        && socket_.error() != QAbstractSocket::UnknownSocketError)
        reason += ": " + socket_.errorString().toStdString();
    const QString text = QString::fromStdString(reason);
    // Like a vanished device: released at once, so the next write fails
    // instead of waiting.
    dropConnection();
    stream_->setError(text);
    emit failed(text);
}
