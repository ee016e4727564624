#include "qt_serial_port.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

namespace {

QSerialPort::Parity toQtParity(char parity)
{
    switch (parity) {
    case 'e': return QSerialPort::EvenParity;
    case 'o': return QSerialPort::OddParity;
    case 'm': return QSerialPort::MarkParity;
    case 's': return QSerialPort::SpaceParity;
    default: return QSerialPort::NoParity;
    }
}

}  // namespace

QtSerialPort::QtSerialPort(QObject* parent) : QObject(parent)
{
    connect(&port_, &QSerialPort::readyRead, this, [this] { notify(CommEvent::Receive); });
    connect(&port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::NoError)
            return;
        const QString reason = port_.errorString();
        // A vanished device keeps failing every call; release it at once.
        if (error == QSerialPort::ResourceError && port_.isOpen())
            port_.close();
        emit portError(reason);
    });
}

QtSerialPort::~QtSerialPort()
{
    close();
}

void QtSerialPort::setPortName(const std::string& device)
{
    portName_ = device;
}

Status QtSerialPort::open()
{
    if (port_.isOpen())
        return Status::failure("the port is already open");
    const auto settings = parseLineSettings(lineSettings_);
    if (!settings)
        return Status::failure("unusable line settings \"" + lineSettings_ + "\"");
    port_.setPortName(QString::fromStdString(portName_));
    if (!port_.open(QIODevice::ReadWrite)) {
        const std::string reason = port_.errorString().toStdString();
        port_.clearError();
        return Status::failure(reason);
    }
    const bool configured = port_.setBaudRate(static_cast<qint32>(settings->baudRate))
        && port_.setDataBits(static_cast<QSerialPort::DataBits>(settings->dataBits))
        && port_.setParity(toQtParity(settings->parity))
        && port_.setStopBits(settings->stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop)
        && port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
        const std::string reason = port_.errorString().toStdString();
        port_.close();
        port_.clearError();
        return Status::failure("cannot use " + lineSettings_ + ": " + reason);
    }
    // Whatever sat in the line before this session is not an answer to it.
    port_.clear();
    event_ = CommEvent::None;
    return Status::success();
}

void QtSerialPort::close()
{
    if (port_.isOpen())
        port_.close();
    port_.clearError();
}

bool QtSerialPort::write(const Bytes& data)
{
    if (!port_.isOpen())
        return false;
    if (data.empty())
        return true;
    if (inHandler_) {
        held_.insert(held_.end(), data.begin(), data.end());
        return true;
    }
    const qint64 written = port_.write(reinterpret_cast<const char*>(data.data()),
                                       static_cast<qint64>(data.size()));
    return written == static_cast<qint64>(data.size());
}

Bytes QtSerialPort::readInput()
{
    if (!port_.isOpen())
        return {};
    const QByteArray got = port_.readAll();
    return Bytes(got.begin(), got.end());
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
// QSerialPort, which keeps the order.
void QtSerialPort::sendHeld()
{
    if (held_.empty() || !port_.isOpen()) {
        held_.clear();
        return;
    }
    std::size_t sent = 0;
#ifdef Q_OS_UNIX
    if (port_.bytesToWrite() == 0 && port_.handle() >= 0) {
        while (sent < held_.size()) {
            const ssize_t n = ::write(port_.handle(), held_.data() + sent, held_.size() - sent);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            else if (!(n < 0 && errno == EINTR))
                break;
        }
    }
#endif
    if (sent < held_.size())
        port_.write(reinterpret_cast<const char*>(held_.data() + sent), static_cast<qint64>(held_.size() - sent));
    // Cleared, not released: the next record reuses the storage.
    held_.clear();
}
