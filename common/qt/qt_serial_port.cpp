#include "qt_serial_port.h"

#include "interrupts.h"

#include <QEventLoop>
#include <QMetaObject>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

QtSerialPort::QtSerialPort(QObject* parent) : QObject(parent) {}

QtSerialPort::~QtSerialPort()
{
    abort();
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
    connect(backend_.get(), &PortBackend::opened, this, [this](const Status& result) {
        if (opening_)
            finishOpen(result);
    });
    connect(backend_.get(), &PortBackend::closed, this,
            [this](const Status& result) { finishClose(result); });
    connect(backend_.get(), &PortBackend::failed, this, [this](const QString& reason) {
        failed_ = true;
        lastError_ = reason.toStdString();
        // While opening, the open's own result tells it, once.
        if (!opening_)
            emit portError(reason);
    });
    return true;
}

void QtSerialPort::watchInterrupts()
{
    if (InterruptWatch* watch = InterruptWatch::current())
        connect(watch, &InterruptWatch::interrupted, this, &QtSerialPort::onInterrupted,
                Qt::UniqueConnection);
}

// Every wait of the port ends on the first signal; nothing is sent after it.
void QtSerialPort::onInterrupted(int signal)
{
    const Status why = Status::failure(std::string("interrupted by ") + InterruptWatch::signalName(signal));
    if (!opening_ && !closing_)
        return;
    openQueued_ = false;
    later_.dropPending();
    if (closing_ && backend_)
        dropped_ = backend_->device().bytesToWrite();
    if (backend_)
        backend_->abort();
    if (closing_)
        finishClose(why);
    if (opening_)
        finishOpen(why);
}

void QtSerialPort::startOpen()
{
    const OpenRequest request{portName_, lineSettings_};
    if (closing_) {
        // The next connection waits until the last one has ended (a server
        // may take one client at a time).
        opening_ = true;
        openQueued_ = true;
        started_ = request;
        openResult_.reset();
        watchInterrupts();
        return;
    }
    abort();
    started_ = request;
    beginOpen();
}

void QtSerialPort::beginOpen()
{
    opening_ = true;
    dropped_ = 0;
    openResult_.reset();
    failed_ = false;
    lastError_.clear();
    held_.clear();
    event_ = CommEvent::None;
    const auto fail = [this](std::string reason) {
        later_.post([this, reason] {
            if (opening_)
                finishOpen(Status::failure(reason));
        });
    };
    const auto settings = parseLineSettings(started_->settings);
    if (!settings)
        return fail("unusable line settings \"" + started_->settings + "\"");
    if (!useBackendFor(started_->name))
        return fail("this kind of port is not supported here");
    if (const int signal = InterruptWatch::caught(); signal != 0)
        return fail(std::string("interrupted by ") + InterruptWatch::signalName(signal));
    watchInterrupts();
    backend_->startOpen(started_->name, *settings);
}

void QtSerialPort::finishOpen(const Status& result)
{
    opening_ = false;
    if (result) {
        // Whatever sat in the line before this session is not an answer to it.
        backend_->clear();
        event_ = CommEvent::None;
    }
    openResult_ = result;
    emit openFinished(result);
}

Status QtSerialPort::open()
{
    const OpenRequest request{portName_, lineSettings_};
    if ((opening_ || openResult_) && started_ != request)
        abort();
    if (!opening_ && !openResult_) {
        if (isOpen())
            return Status::failure("the port is already open");
        startOpen();
    }
    waitLocally([this] { return !opening_; });
    Status result = openResult_.value_or(Status::failure("the port was closed while it opened"));
    openResult_.reset();
    if (result && !isOpen())
        result = Status::failure(lastError_.empty() ? "the port closed as it opened" : lastError_);
    if (result) {
        backend_->clear();
        event_ = CommEvent::None;
    }
    return result;
}

template <typename Done>
void QtSerialPort::waitLocally(Done done)
{
    if (done())
        return;
    QEventLoop loop;
    const auto check = [&loop, &done] {
        if (done())
            loop.quit();
    };
    const QMetaObject::Connection opened = connect(this, &QtSerialPort::openFinished, &loop, check);
    const QMetaObject::Connection closed = connect(this, &QtSerialPort::closeFinished, &loop, check);
    while (!done())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    disconnect(opened);
    disconnect(closed);
}

bool QtSerialPort::isOpen() const
{
    return backend_ && backend_->isOpen();
}

void QtSerialPort::close()
{
    held_.clear();
    if (closing_)
        return;
    if (opening_ && !openQueued_) {
        // An open nobody waits for any more: dropped, nothing was sent.
        opening_ = false;
        openResult_.reset();
        if (backend_)
            backend_->abort();
        closing_ = true;
        later_.post([this] { finishClose(Status::success()); });
        return;
    }
    openResult_.reset();
    closing_ = true;
    if (!isOpen()) {
        const Status result = failed_ ? Status::failure(lastError_) : Status::success();
        later_.post([this, result] { finishClose(result); });
        return;
    }
    watchInterrupts();
    backend_->startClose(kCloseStall);
}

void QtSerialPort::finishClose(const Status& result)
{
    if (!closing_)
        return;
    closing_ = false;
    closeResult_ = result;
    emit closeFinished(result);
    if (openQueued_) {
        openQueued_ = false;
        beginOpen();
    }
}

void QtSerialPort::abort()
{
    later_.dropPending();
    held_.clear();
    // A port that was never opened has no backend, also while its close
    // is still being told.
    if (backend_ && (isOpen() || closing_))
        dropped_ = backend_->device().bytesToWrite();
    opening_ = false;
    closing_ = false;
    openQueued_ = false;
    openResult_.reset();
    started_.reset();
    if (backend_)
        backend_->abort();
}

Status QtSerialPort::waitUntilClosed()
{
    waitLocally([this] { return !closing_; });
    return closeResult_;
}

std::optional<std::chrono::milliseconds> QtSerialPort::closingTimeLeft() const
{
    if (!closing_ || !backend_)
        return std::nullopt;
    const auto ends = backend_->closingEnds();
    if (!ends)
        return std::nullopt;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*ends - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

std::string QtSerialPort::closingText(std::optional<std::chrono::milliseconds> left)
{
    std::string text = "closing the port";
    if (!left || *left < std::chrono::seconds(1))
        return text;
    const long long seconds = (left->count() + 999) / 1000;
    if (seconds < 100)
        return text + ": " + std::to_string(seconds) + " s left";
    const long long minutes = (seconds + 59) / 60;
    if (minutes < 100)
        return text + ": " + std::to_string(minutes) + " min left";
    return text + ": " + std::to_string((minutes + 59) / 60) + " h left";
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
    if (backend_ && (isOpen() || closing_))
        return backend_->device().bytesToWrite();
    return dropped_;
}

qint64 QtSerialPort::bytesAvailable() const
{
    return isOpen() ? backend_->device().bytesAvailable() : 0;
}

bool QtSerialPort::waitForReadyRead(int msecs)
{
    return isOpen() && backend_->device().waitForReadyRead(msecs);
}

bool QtSerialPort::hungUp() const
{
    return backend_ && backend_->hungUp();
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
    if (event == CommEvent::Receive)
        emit received();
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
