#include "network_stream.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace {

// What the server sends before the open is done is kept up to this much.
constexpr std::size_t kMostBeforeOpen = 4096;

}  // namespace

NetworkStream::NetworkStream(QTcpSocket& socket, QObject* parent) : QIODevice(parent), socket_(socket) {}

Bytes NetworkStream::begin(bool rfc2217, const LineSettings& settings)
{
    rfc2217_ = rfc2217;
    settings_ = settings;
    lineFreeAt_ = Clock::now();
    intake_ = Intake::Opening;
    dropReceived();
    return rfc2217 ? codec_.start(settings) : Bytes();
}

// The server's requests to hold our data (FLOWCONTROL-SUSPEND) need nothing
// here: a server that cannot take more stops reading, and TCP's own window
// then holds the writer back.
std::size_t NetworkStream::pull()
{
    if (socket_.bytesAvailable() <= 0)
        return 0;
    const QByteArray wire = socket_.readAll();
    const bool closing = intake_ == Intake::Closing || intake_ == Intake::Goodbye;
    Bytes dropped;
    Bytes& into = closing ? dropped : inbox_;
    const std::size_t before = into.size();
    const auto* data = reinterpret_cast<const std::uint8_t*>(wire.constData());
    if (rfc2217_) {
        Bytes replies;
        codec_.decode(data, static_cast<std::size_t>(wire.size()), into, replies);
        if (intake_ != Intake::Goodbye)
            send(replies);
    } else {
        into.insert(into.end(), data, data + wire.size());
    }
    if (closing)
        return 0;
    // A server that floods the line before the open is done fills no memory.
    if (intake_ == Intake::Opening && inbox_.size() > kMostBeforeOpen)
        inbox_.resize(kMostBeforeOpen);
    const std::size_t added = inbox_.size() - before;
    if (added > 0)
        ++arrivals_;
    return added;
}

void NetworkStream::announce()
{
    if (announcing_ || !isOpen())
        return;
    announcing_ = true;
    emit readyRead();
    announcing_ = false;
}

void NetworkStream::send(const Bytes& wire)
{
    if (wire.empty())
        return;
    socket_.write(reinterpret_cast<const char*>(wire.data()), static_cast<qint64>(wire.size()));
    socket_.flush();
}

void NetworkStream::dropReceived()
{
    inbox_.clear();
    inboxRead_ = 0;
}

std::chrono::microseconds NetworkStream::lineTime(std::size_t bytes) const
{
    const long long bits = static_cast<long long>(bytes) * settings_.bitsPerByte();
    return std::chrono::microseconds(bits * 1'030'000LL / std::max(settings_.baudRate, 1L));
}

qint64 NetworkStream::bytesAvailable() const
{
    const_cast<NetworkStream*>(this)->pull();
    return static_cast<qint64>(inbox_.size() - inboxRead_) + QIODevice::bytesAvailable();
}

bool NetworkStream::waitForReadyRead(int msecs)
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

qint64 NetworkStream::readData(char* data, qint64 maxSize)
{
    pull();
    const auto count = std::min<std::size_t>(inbox_.size() - inboxRead_, static_cast<std::size_t>(maxSize));
    std::copy_n(inbox_.begin() + static_cast<std::ptrdiff_t>(inboxRead_), count, data);
    inboxRead_ += count;
    if (inboxRead_ == inbox_.size())
        dropReceived();
    return static_cast<qint64>(count);
}

qint64 NetworkStream::writeData(const char* data, qint64 size)
{
    if (!isOpen())
        return -1;
    qint64 queued = 0;
    if (rfc2217_) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
        const Bytes wire = Rfc2217Codec::encode(Bytes(bytes, bytes + size));
        queued = socket_.write(reinterpret_cast<const char*>(wire.data()), static_cast<qint64>(wire.size()));
    } else {
        queued = socket_.write(data, size);
    }
    if (queued < 0)
        return -1;
    // Each record waits for its answer: hand it to the system now rather
    // than on the next turn of the event loop.
    socket_.flush();
    lineFreeAt_ = std::max(lineFreeAt_, Clock::now())
        + std::chrono::duration_cast<Clock::duration>(lineTime(static_cast<std::size_t>(size)));
    return size;
}
