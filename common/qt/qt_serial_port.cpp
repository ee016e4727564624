#include "qt_serial_port.h"

#include <QMetaObject>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

QtSerialPort::QtSerialPort(QObject* parent) : QObject(parent) {}

QtSerialPort::~QtSerialPort()
{
    close();
}

// Keeps the backend while the kind of port stays the same, so a window's
// connections and a local device's state live from one open to the next.
bool QtSerialPort::useBackendFor(const std::string& name)
{
    const bool network = isNetworkPortName(name);
    if (backend_ && network == networkBackend_)
        return true;
    backend_ = makePortBackend(name);
    networkBackend_ = network;
    if (!backend_)
        return false;
    QIODevice& device = backend_->device();
    connect(&device, &QIODevice::readyRead, this, [this] { notify(CommEvent::Receive); });
    connect(&device, &QIODevice::bytesWritten, this, &QtSerialPort::bytesWritten);
    connect(backend_.get(), &PortBackend::failed, this, [this](const QString& reason) {
        failed_ = true;
        lastError_ = reason.toStdString();
        emit portError(reason);
    });
    return true;
}

Status QtSerialPort::open()
{
    if (isOpen())
        return Status::failure("the port is already open");
    const auto settings = parseLineSettings(lineSettings_);
    if (!settings)
        return Status::failure("unusable line settings \"" + lineSettings_ + "\"");
    if (!useBackendFor(portName_))
        return Status::failure("this kind of port is not supported here");
    failed_ = false;
    lastError_.clear();
    const Status opened = backend_->open(portName_, *settings);
    if (!opened)
        return opened;
    // Whatever sat in the line before this session is not an answer to it.
    backend_->clear();
    event_ = CommEvent::None;
    return Status::success();
}

bool QtSerialPort::isOpen() const
{
    return backend_ && backend_->isOpen();
}

void QtSerialPort::close()
{
    held_.clear();
    if (backend_)
        backend_->close();
}

bool QtSerialPort::write(const Bytes& data)
{
    if (!isOpen())
        return false;
    if (data.empty())
        return true;
    if (inHandler_) {
        held_.insert(held_.end(), data.begin(), data.end());
        return true;
    }
    return write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
}

bool QtSerialPort::write(const char* data, qint64 size)
{
    if (!isOpen())
        return false;
    return backend_->device().write(data, size) == size;
}

Bytes QtSerialPort::readInput()
{
    if (!isOpen())
        return {};
    const QByteArray got = backend_->device().readAll();
    return Bytes(got.begin(), got.end());
}

QByteArray QtSerialPort::read(qint64 maxSize)
{
    return isOpen() ? backend_->device().read(maxSize) : QByteArray();
}

qint64 QtSerialPort::bytesToWrite() const
{
    return isOpen() ? backend_->device().bytesToWrite() : 0;
}

qint64 QtSerialPort::bytesAvailable() const
{
    return isOpen() ? backend_->device().bytesAvailable() : 0;
}

bool QtSerialPort::waitForReadyRead(int msecs)
{
    return isOpen() && backend_->device().waitForReadyRead(msecs);
}

bool QtSerialPort::waitForBytesWritten(int msecs)
{
    return isOpen() && backend_->device().waitForBytesWritten(msecs);
}

bool QtSerialPort::drain(int stallMs)
{
    return isOpen() && backend_->drain(stallMs) && !failed_;
}

bool QtSerialPort::hungUp() const
{
    return isOpen() && backend_->hungUp();
}

std::string QtSerialPort::errorString() const
{
    if (!lastError_.empty())
        return lastError_;
    return backend_ ? backend_->device().errorString().toStdString() : std::string("the port is not open");
}

bool QtSerialPort::hasModemLines() const
{
    return isOpen() && backend_->hasModemLines();
}

Status QtSerialPort::setModemLine(ModemLine line, bool on)
{
    if (!isOpen())
        return Status::failure("the port is not open");
    return backend_->setModemLine(line, on);
}

std::optional<bool> QtSerialPort::lowLatency() const
{
    return isOpen() ? backend_->lowLatency() : std::nullopt;
}

void QtSerialPort::notifyLaterIfUnread()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (bytesAvailable() > 0)
                notify(CommEvent::Receive);
        },
        Qt::QueuedConnection);
}

void QtSerialPort::notify(CommEvent event)
{
    event_ = event;
    if (handler_) {
        inHandler_ = true;
        handler_();
        inHandler_ = false;
    }
    sendHeld();
}

// An answer written by the handler (a hex record) goes out now, in one system
// write, instead of a few event-loop turns later: the controller waits for
// it. With nothing else queued it goes straight to the device; the write
// notifier's round trip through the event loop only costs time here. What the
// device does not take at once, and anything behind queued bytes, is left to
// the device's own queue, which keeps the order.
void QtSerialPort::sendHeld()
{
    if (held_.empty() || !isOpen()) {
        held_.clear();
        return;
    }
    std::size_t sent = 0;
#ifdef Q_OS_UNIX
    const int handle = backend_->nativeHandle();
    if (handle >= 0 && backend_->device().bytesToWrite() == 0) {
        while (sent < held_.size()) {
            const ssize_t n = ::write(handle, held_.data() + sent, held_.size() - sent);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            else if (!(n < 0 && errno == EINTR))
                break;
        }
    }
#endif
    if (sent < held_.size())
        write(reinterpret_cast<const char*>(held_.data() + sent), static_cast<qint64>(held_.size() - sent));
    // Cleared, not released: the next record reuses the storage.
    held_.clear();
}
