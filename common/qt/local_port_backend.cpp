#include "local_port_backend.h"

#include "line_speed.h"
#include "port_lock.h"

#include <QMetaObject>

#include <algorithm>
#include <cstring>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/serial.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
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

// Bytes the system still holds for the device, not yet on the line.
qint64 systemOutputQueue(QSerialPort& port)
{
#if defined(Q_OS_UNIX)
    int queued = 0;
    return ::ioctl(port.handle(), TIOCOUTQ, &queued) == 0 ? queued : 0;
#elif defined(Q_OS_WIN)
    COMSTAT status{};
    DWORD errors = 0;
    return ::ClearCommError(port.handle(), &errors, &status) ? static_cast<qint64>(status.cbOutQue) : 0;
#else
    return 0;
#endif
}

// Why the device did not open, with what the user needs to act: who holds
// it, or where a bare name led.
std::string openFailure(const QSerialPort& port, const std::string& name)
{
    const std::string said = port.errorString().toStdString();
#ifdef Q_OS_UNIX
    const bool bare = name.find('/') == std::string::npos;
    const std::string device = bare ? "/dev/" + name : name;
    if (port.error() == QSerialPort::PermissionError)
        if (const std::optional<PortLock> lock = findPortLock(device))
            return portHeldText(*lock);
    if (port.error() == QSerialPort::DeviceNotFoundError && bare)
        return device + ": " + said + " (a bare port name means /dev/NAME)";
#else
    (void)name;
#endif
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

LocalPortBackend::LocalPortBackend(QObject* parent)
    : PortBackend(parent),
      drain_(this,
             {.waiting = [this] { return port_.bytesToWrite() + systemOutputQueue(port_); },
              // The UART's own buffer is a few bytes, which tcdrain() waits out.
              .drained =
                  [this] {
#ifdef Q_OS_UNIX
                      ::tcdrain(port_.handle());
#endif
                      return hungUp() ? Status::failure("the line hung up") : Status::success();
                  },
              .hungUp = [this] { return hungUp(); }},
             [this](const Status& result) { finishClose(result); })
{
    connect(&port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // A wait that ran out is the waiter's business, not a port error.
        if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
            return;
        QString reason = failureReason(port_);
#ifdef Q_OS_UNIX
        // QSerialPort takes a read that brings no byte for a failure and
        // names whatever errno an earlier call left ("Inappropriate ioctl
        // for device"). On a terminal read without waiting (VMIN 0) such a
        // read only means that nothing has come yet, as when a flush took
        // what had woken the reader. So the line itself is asked.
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
#endif
        // A vanished device keeps failing every call; release it at once.
        if (error == QSerialPort::ResourceError && port_.isOpen()) {
            if (drain_.active()) {
                drain_.stop();
                return finishClose(Status::failure(reason.toStdString()));
            }
            close();
        }
        if (!drain_.active())
            emit failed(reason);
    });
    connect(&port_, &QSerialPort::bytesWritten, this, [this] { drain_.check(); });
}

LocalPortBackend::~LocalPortBackend()
{
    abort();
}

void LocalPortBackend::startOpen(const std::string& name, const LineSettings& settings)
{
    abort();
    const Status result = open(name, settings);
    later_.post([this, result] { emit opened(result); });
}

Status LocalPortBackend::open(const std::string& name, const LineSettings& settings)
{
    port_.setPortName(QString::fromStdString(name));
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
    baudRate_ = std::max(settings.baudRate, 1L);
    bitsPerByte_ = 1 + settings.dataBits + (settings.parity == 'n' ? 0 : 1) + settings.stopBits;
#ifdef Q_OS_UNIX
    int lines = 0;
    modemLines_ = ::ioctl(port_.handle(), TIOCMGET, &lines) == 0;
#else
    modemLines_ = true;
#endif
    askLowLatency();
    return Status::success();
}

void LocalPortBackend::close()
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
    later_.dropPending();
    drain_.stop();
    if (port_.isOpen())
        port_.flush();
    close();
}

void LocalPortBackend::startClose(std::chrono::milliseconds stall)
{
    if (drain_.active())
        return;
    if (!port_.isOpen()) {
        later_.post([this] { emit closed(Status::success()); });
        return;
    }
    drain_.start(stall);
}

void LocalPortBackend::finishClose(const Status& result)
{
    close();
    emit closed(result);
}

std::optional<std::chrono::steady_clock::time_point> LocalPortBackend::closingEnds() const
{
    return drain_.ends(baudRate_, bitsPerByte_);
}

// Ordinary users may set the flag; a driver without it (a pseudo-terminal)
// refuses, and the port is used as it is.
void LocalPortBackend::askLowLatency()
{
    savedSerialFlags_.reset();
    lowLatency_.reset();
#ifdef Q_OS_LINUX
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
#endif
}

void LocalPortBackend::restoreDriverFlags()
{
#ifdef Q_OS_LINUX
    if (!savedSerialFlags_)
        return;
    serial_struct serial{};
    if (::ioctl(port_.handle(), TIOCGSERIAL, &serial) == 0) {
        serial.flags = *savedSerialFlags_;
        ::ioctl(port_.handle(), TIOCSSERIAL, &serial);
    }
#endif
    savedSerialFlags_.reset();
}

Status LocalPortBackend::setModemLine(ModemLine line, bool on)
{
    if (!isOpen())
        return Status::failure("the port is not open");
    if (!modemLines_)
        return PortBackend::setModemLine(line, on);
    const bool done = line == ModemLine::Dtr ? port_.setDataTerminalReady(on) : port_.setRequestToSend(on);
    if (!done) {
        const std::string reason = port_.errorString().toStdString();
        port_.clearError();
        return Status::failure(std::string("cannot set ") + modemLineName(line) + ": " + reason);
    }
    return Status::success();
}

int LocalPortBackend::nativeHandle() const
{
#ifdef Q_OS_UNIX
    return isOpen() ? static_cast<int>(port_.handle()) : -1;
#else
    return -1;
#endif
}

#ifdef Q_OS_UNIX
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
#endif

bool LocalPortBackend::hungUp() const
{
#ifdef Q_OS_UNIX
    if (!port_.isOpen())
        return false;
    pollfd fd{port_.handle(), POLLOUT, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR)) != 0;
#else
    return false;
#endif
}
