#include "local_port_backend.h"

#include "port_lock.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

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

// The device a name leads to, with links, "." and ".." resolved. The lock
// file is named after the name the port is opened by, so each spelling of
// one device would take a lock of its own, and a second program would share
// the line (and flush what the first had queued). A name that leads nowhere
// stays as given, for the message that says so.
std::string deviceOf(const std::string& name)
{
    const bool bare = name.find('/') == std::string::npos;
    std::error_code ec;
    const std::filesystem::path device = std::filesystem::canonical(bare ? "/dev/" + name : name, ec);
    return ec ? name : device.string();
}

// Why the device did not open, with what the user needs to act: who holds
// it, or where a bare name led.
std::string openFailure(const QSerialPort& port, const std::string& name)
{
    const std::string said = port.errorString().toStdString();
    const bool bare = name.find('/') == std::string::npos;
    const std::string device = bare ? "/dev/" + name : name;
    if (port.error() == QSerialPort::PermissionError)
        if (const std::optional<PortLock> lock = findPortLock(deviceOf(name)))
            return portHeldText(*lock);
    if (port.error() == QSerialPort::DeviceNotFoundError && bare)
        return device + ": " + said + " (a bare port name means /dev/NAME)";
    return said;
}

// Why an open device failed. A device that went away (a pseudo-terminal
// whose other end closed) may leave the system nothing to say.
QString failureReason(const QSerialPort& port)
{
    const QString said = port.errorString();
    if (said.isEmpty() || said == QLatin1String("Unknown error"))
        return QStringLiteral("the device went away");
    return said;
}

}  // namespace

std::unique_ptr<PortBackend> makeLocalPortBackend()
{
    return std::make_unique<LocalPortBackend>();
}

// QSerialPort's event loop waits in poll() on the device itself: a byte
// wakes the handler directly already.
void setLocalPortsWaitInRead(bool) {}

LocalPortBackend::LocalPortBackend(QObject* parent) : DeviceBackend(parent)
{
    connect(&port_, &QSerialPort::errorOccurred, this, &LocalPortBackend::onError);
    connect(&port_, &QSerialPort::bytesWritten, this, [this] { lookAtDrain(); });
}

LocalPortBackend::~LocalPortBackend()
{
    abort();
}

void LocalPortBackend::onError(QSerialPort::SerialPortError error)
{
    // A wait that ran out is the waiter's business, not a port error.
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
        return;
    QString reason = failureReason(port_);
    // QSerialPort takes a read that brings no byte for a failure and names
    // whatever errno an earlier call left ("Inappropriate ioctl for device").
    // On a terminal read without waiting (VMIN 0) such a read only means that
    // nothing has come yet, as when a flush took what had woken the reader.
    // So the line itself is asked.
    if ((error == QSerialPort::ReadError || error == QSerialPort::ResourceError) && port_.isOpen()) {
        const std::optional<std::string> lost = lineLost();
        if (!lost) {
            port_.clearError();
            // The reader that a resource error switched off reads on
            // (QSerialPort restarts it when its buffer size is set).
            port_.setReadBufferSize(port_.readBufferSize());
            return;
        }
        reason = QString::fromStdString(*lost);
        error = QSerialPort::ResourceError;
    }
    // A vanished device keeps failing every call; release it at once.
    if (error == QSerialPort::ResourceError && port_.isOpen()) {
        if (draining())
            return finishClose(Status::failure(reason.toStdString()));
        closeDevice();
    }
    if (!draining())
        emit failed(reason);
}

Status LocalPortBackend::openDevice(const std::string& name, const LineSettings& settings)
{
    port_.setPortName(QString::fromStdString(deviceOf(name)));
    if (!port_.open(QIODevice::ReadWrite)) {
        const std::string reason = openFailure(port_, name);
        port_.clearError();
        return Status::failure(reason);
    }
    const bool configured = port_.setBaudRate(static_cast<qint32>(settings.baudRate))
        && port_.setDataBits(static_cast<QSerialPort::DataBits>(settings.dataBits))
        && port_.setParity(toQtParity(settings.parity))
        && port_.setStopBits(settings.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop)
        && port_.setFlowControl(QSerialPort::NoFlowControl);
    // The rate the driver took may not be the one it runs: read it back.
    const Status rate = configured ? checkRunningRate(settings.baudRate, lineSpeed(port_.handle()))
                                   : Status::failure(port_.errorString().toStdString());
    if (!rate) {
        port_.close();
        port_.clearError();
        return Status::failure("cannot use the line settings: " + rate.reason());
    }
    int lines = 0;
    modemLines_ = ::ioctl(port_.handle(), TIOCMGET, &lines) == 0;
    askLowLatency();
    return Status::success();
}

void LocalPortBackend::closeDevice()
{
    if (port_.isOpen()) {
        restoreDriverFlags();
        port_.close();
    }
    port_.clearError();
    modemLines_ = false;
    lowLatency_.reset();
}

// What the program queued is handed to the system as far as it takes it
// without waiting; then the device is released.
void LocalPortBackend::abort()
{
    dropSteps();
    if (port_.isOpen())
        port_.flush();
    closeDevice();
}

// Bytes the system still holds for the device, not yet on the line, and
// those this program holds.
qint64 LocalPortBackend::waitingOutput() const
{
    int queued = 0;
    return port_.bytesToWrite() + (::ioctl(port_.handle(), TIOCOUTQ, &queued) == 0 ? queued : 0);
}

// The UART's own buffer is a few bytes, which tcdrain() waits out.
Status LocalPortBackend::lineDrained()
{
    ::tcdrain(port_.handle());
    return hungUp() ? Status::failure("the line hung up") : Status::success();
}

// Ordinary users may set the flag; a driver without it (a pseudo-terminal)
// refuses, and the port is used as it is.
void LocalPortBackend::askLowLatency()
{
    savedSerialFlags_.reset();
    lowLatency_.reset();
    serial_struct serial{};
    if (::ioctl(port_.handle(), TIOCGSERIAL, &serial) != 0) {
        lowLatency_ = false;
        return;
    }
    if (serial.flags & ASYNC_LOW_LATENCY) {
        lowLatency_ = true;
        return;
    }
    const int before = serial.flags;
    serial.flags |= ASYNC_LOW_LATENCY;
    if (::ioctl(port_.handle(), TIOCSSERIAL, &serial) != 0) {
        lowLatency_ = false;
        return;
    }
    savedSerialFlags_ = before;
    lowLatency_ = true;
}

void LocalPortBackend::restoreDriverFlags()
{
    if (!savedSerialFlags_)
        return;
    serial_struct serial{};
    if (::ioctl(port_.handle(), TIOCGSERIAL, &serial) == 0) {
        serial.flags = *savedSerialFlags_;
        ::ioctl(port_.handle(), TIOCSSERIAL, &serial);
    }
    savedSerialFlags_.reset();
}

Status LocalPortBackend::driveModemLine(ModemLine line, bool on)
{
    const bool done = line == ModemLine::Dtr ? port_.setDataTerminalReady(on) : port_.setRequestToSend(on);
    if (!done) {
        const std::string reason = port_.errorString().toStdString();
        port_.clearError();
        return Status::failure(std::string("cannot set ") + modemLineName(line) + ": " + reason);
    }
    return Status::success();
}

// Straight to the descriptor, while nothing waits in QSerialPort's queue
// before these bytes.
qint64 LocalPortBackend::writeDirect(const char* data, qint64 size)
{
    const int handle = nativeHandle();
    if (handle < 0 || port_.bytesToWrite() != 0)
        return 0;
    qint64 sent = 0;
    while (sent < size) {
        const ssize_t n = ::write(handle, data + sent, static_cast<std::size_t>(size - sent));
        if (n > 0)
            sent += n;
        else if (!(n < 0 && errno == EINTR))
            break;
    }
    return sent;
}

// Whether the line is gone, by the terminal's own word: a hang-up (the far
// end of a pseudo-terminal closed, an adapter unplugged) or a device the
// system no longer knows. The text names the call that said so.
std::optional<std::string> LocalPortBackend::lineLost() const
{
    pollfd fd { port_.handle(), POLLIN | POLLOUT, 0 };
    if (::poll(&fd, 1, 0) < 0)
        return std::string("poll: ") + std::strerror(errno);
    if (fd.revents & POLLNVAL)
        return std::string("poll: the port's descriptor is not open");
    if (fd.revents & (POLLHUP | POLLERR))
        return std::string("the line hung up");
    termios settings {};
    if (::tcgetattr(port_.handle(), &settings) != 0)
        return std::string("tcgetattr: ") + std::strerror(errno);
    return std::nullopt;
}

bool LocalPortBackend::hungUp() const
{
    if (!port_.isOpen())
        return false;
    pollfd fd{port_.handle(), POLLOUT, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR)) != 0;
}
