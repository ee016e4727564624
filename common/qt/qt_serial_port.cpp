/*
 * Runs a port's life as phases on top of an exchangeable backend. Opening and closing are started
 * here and end in finishOpen() and finishClose(), which move phase_ on before they emit; open()
 * and waitUntilClosed() wait for those signals in a local event loop. Received bytes lead to
 * notify(), which runs the handler, holds back what it writes and sends that once it returns.
 * abort() goes back to Idle from whatever phase without a signal.
 */
#include "qt_serial_port.h"

#include "interrupts.h"

#include <QEventLoop>
#include <QMetaObject>

#include <algorithm>

QtSerialPort::QtSerialPort(QObject* parent) : QObject(parent) {}

QtSerialPort::~QtSerialPort()
{
    // Bytes still queued are dropped here; a caller that needs them delivered has to close() and
    // wait for the outcome first.
    abort();
}

void QtSerialPort::setLineSettings(const std::string& settings)
{
    line_ = parseLineSettings(settings);
    // Text that does not parse is kept as given, so lineSettings() still returns it and a failed
    // open can quote it.
    unusableSettings_ = line_ ? std::string() : settings;
}

void QtSerialPort::setLineSettings(const LineSettings& settings)
{
    line_ = settings;
    unusableSettings_.clear();
}

std::string QtSerialPort::lineSettings() const
{
    return line_ ? lineSettingsText(*line_) : unusableSettings_;
}

// Keeps the backend while the kind of port stays the same, so a window's
// connections and a local device's state live from one open to the next.
bool QtSerialPort::useBackendFor(const std::string& name)
{
    const PortKind kind = portKindOf(name);
    if (backend_ && kind == kind_)
        return true;
    // The connections below belong to this backend and its device and end with them, so they are
    // made once for each new backend.
    backend_ = makePortBackend(kind);
    kind_ = kind;
    if (!backend_)
        return false;
    QIODevice& device = backend_->device();
    connect(&device, &QIODevice::readyRead, this, [this] { notify(CommEvent::Receive); });
    connect(&device, &QIODevice::bytesWritten, this, &QtSerialPort::bytesWritten);
    // An opened() outside the Opening phase answers an open already given up and is ignored.
    connect(backend_.get(), &PortBackend::opened, this, [this](const Status& result) {
        if (phase_ == Phase::Opening)
            finishOpen(result);
    });
    connect(backend_.get(), &PortBackend::closed, this,
            [this](const Status& result) { finishClose(result); });
    connect(backend_.get(), &PortBackend::failed, this, [this](const QString& reason) {
        failure_ = reason.toStdString();
        // While opening, the open's own result tells it, once.
        if (!opening())
            emit portError(reason);
    });
    return true;
}

void QtSerialPort::watchInterrupts()
{
    // Opens and closes both come through here; the unique connection keeps onInterrupted() from
    // running several times for one signal.
    if (InterruptWatch* watch = InterruptWatch::current())
        connect(watch, &InterruptWatch::interrupted, this, &QtSerialPort::onInterrupted,
                Qt::UniqueConnection);
}

// Every wait of the port ends on the first signal; nothing is sent after it.
void QtSerialPort::onInterrupted(int signal)
{
    const Status why = Status::failure(std::string("interrupted by ") + InterruptWatch::signalName(signal));
    const bool wasOpening = opening();
    const bool wasClosing = closing();
    if (!wasOpening && !wasClosing)
        return;
    // A result posted earlier but not yet delivered must not follow the interruption's own.
    later_.dropPending();
    // Counted before the backend drops the port; bytesToWrite() reports this number once the port
    // is neither open nor closing.
    if (wasClosing && backend_)
        dropped_ = backend_->device().bytesToWrite();
    if (backend_)
        backend_->abort();
    if (wasClosing) {
        // finishClose() acts only while closing, and with plain Closing it does not start an open
        // queued behind the close. That open is reported as interrupted by the block below
        // instead.
        phase_ = Phase::Closing;
        finishClose(why);
    }
    if (wasOpening) {
        phase_ = Phase::Opening;
        finishOpen(why);
    }
}

void QtSerialPort::startOpen()
{
    // A copy, so that a name or settings changed later do not alter an open under way; open()
    // compares against it.
    const OpenRequest request{portName_, line_};
    if (closing()) {
        // The running close is left to finish; finishClose() then starts this open.
        phase_ = Phase::OpenAfterClose;
        started_ = request;
        watchInterrupts();
        return;
    }
    abort();
    started_ = request;
    beginOpen();
}

void QtSerialPort::beginOpen()
{
    phase_ = Phase::Opening;
    dropped_ = 0;
    failure_.reset();
    held_.clear();
    event_ = CommEvent::None;
    // Failures found here are posted, so openFinished() comes after the caller has returned. The
    // phase check silences one whose open was dropped meanwhile.
    const auto fail = [this](std::string reason) {
        later_.post([this, reason] {
            if (phase_ == Phase::Opening)
                finishOpen(Status::failure(reason));
        });
    };
    if (!started_.line)
        return fail("unusable line settings \"" + unusableSettings_ + "\"");
    if (!useBackendFor(started_.name))
        return fail("this kind of port is not supported here");
    if (const int signal = InterruptWatch::caught(); signal != 0)
        return fail(std::string("interrupted by ") + InterruptWatch::signalName(signal));
    watchInterrupts();
    backend_->startOpen(started_.name, *started_.line);
}

void QtSerialPort::finishOpen(const Status& result)
{
    // OpenDone keeps the result until open() collects it. It is set before the signal because
    // waitLocally() tests the phase when the signal arrives.
    phase_ = Phase::OpenDone;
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
    const OpenRequest request{portName_, line_};
    // An open already started for the same name and settings is joined, not repeated; one for
    // another request is dropped.
    if ((opening() || phase_ == Phase::OpenDone) && started_ != request)
        abort();
    if (!opening() && phase_ != Phase::OpenDone) {
        if (isOpen())
            return Status::failure("the port is already open");
        startOpen();
    }
    waitLocally([this] { return !opening(); });
    // This stands if the phase has left OpenDone behind by the end of the wait, for example
    // because a slot called close().
    Status result = Status::failure("the port was closed while it opened");
    if (phase_ == Phase::OpenDone) {
        result = openResult_;
        phase_ = Phase::Idle;
    }
    // The wait runs other events too, so a port that opened well may have failed since; its
    // reason, if it gave one, replaces the success.
    if (result && !isOpen())
        result = Status::failure(failure_.value_or("").empty() ? "the port closed as it opened" : *failure_);
    if (result) {
        // Also drops what arrived between finishOpen() and the end of the wait.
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
    // Either signal can end the wait, so both run the check, and the outer loop goes on if exec()
    // returns early. User input stays queued until the wait is over.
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
    // When a handler closes the port, what it has written so far was only held and is dropped
    // here.
    held_.clear();
    if (closing())
        return;
    if (phase_ == Phase::Opening) {
        // An open nobody waits for any more: dropped, nothing was sent.
        if (backend_)
            backend_->abort();
        // Leaving Opening also silences a failure that beginOpen() has posted but not yet
        // delivered.
        phase_ = Phase::Closing;
        later_.post([this] { finishClose(Status::success()); });
        return;
    }
    phase_ = Phase::Closing;
    if (!isOpen()) {
        // A port that failed earlier is already closed; its reason becomes the outcome of this
        // close.
        const Status result = failure_ ? Status::failure(*failure_) : Status::success();
        later_.post([this, result] { finishClose(result); });
        return;
    }
    watchInterrupts();
    backend_->startClose(kCloseStall);
}

void QtSerialPort::finishClose(const Status& result)
{
    if (!closing())
        return;
    const bool openNext = phase_ == Phase::OpenAfterClose;
    // Set before the signal, so that an abort() from a slot, which sets Idle, cancels the queued
    // open.
    phase_ = openNext ? Phase::Opening : Phase::Idle;
    closeResult_ = result;
    emit closeFinished(result);
    if (openNext && phase_ == Phase::Opening)
        beginOpen();
}

void QtSerialPort::abort()
{
    later_.dropPending();
    held_.clear();
    // A port that was never opened has no backend, also while its close
    // is still being told.
    if (backend_ && (isOpen() || closing()))
        dropped_ = backend_->device().bytesToWrite();
    phase_ = Phase::Idle;
    if (backend_)
        backend_->abort();
}

Status QtSerialPort::waitUntilClosed()
{
    waitLocally([this] { return !closing(); });
    return closeResult_;
}

std::optional<std::chrono::milliseconds> QtSerialPort::closingTimeLeft() const
{
    if (!closing() || !backend_)
        return std::nullopt;
    const auto ends = backend_->closingEnds();
    if (!ends)
        return std::nullopt;
    // Rounded up to whole milliseconds; an end already past gives 0, not a negative time.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*ends - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

std::string QtSerialPort::closingText(std::optional<std::chrono::milliseconds> left)
{
    std::string text = "closing the port";
    if (!left || *left < std::chrono::seconds(1))
        return text;
    // Each unit rounds up, and seconds and minutes are shown up to 99: 99001 ms makes 100 s, told
    // as 2 min; 5941 s makes 100 min, told as 2 h.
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
    // True here means held, not sent: several writes by one handler join up and leave together in
    // sendHeld().
    if (inHandler_) {
        held_.insert(held_.end(), data.begin(), data.end());
        return true;
    }
    return writeNow(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
}

bool QtSerialPort::writeNow(const char* data, qint64 size)
{
    if (!isOpen())
        return false;
    // A device that takes only part of the data counts as a failed write.
    return backend_->device().write(data, size) == size;
}

Bytes QtSerialPort::readInput()
{
    if (!isOpen())
        return {};
    const QByteArray got = backend_->device().readAll();
    return Bytes(got.begin(), got.end());
}

qint64 QtSerialPort::bytesToWrite() const
{
    if (backend_ && (isOpen() || closing()))
        return backend_->device().bytesToWrite();
    return dropped_;
}

std::string QtSerialPort::errorString() const
{
    if (failure_ && !failure_->empty())
        return *failure_;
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
    // Queued, so the check looks at what is unread on a later turn of the event loop; if the port
    // is destroyed first, the call is dropped with it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (PortBytes(*this).bytesAvailable() > 0)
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
    // Comes before received(), so the handler's answer leaves ahead of whatever the slots do;
    // their own writes are no longer held.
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
    const auto* data = reinterpret_cast<const char*>(held_.data());
    const auto size = static_cast<qint64>(held_.size());
    // The device may take only part: if 30 of 45 bytes go directly, the last 15 go through its
    // queue.
    const qint64 sent = backend_->writeDirect(data, size);
    if (sent < size)
        writeNow(data + sent, size - sent);
    // Cleared, not released: the next record reuses the storage.
    held_.clear();
}

QByteArray PortBytes::read(qint64 maxSize)
{
    // The open check comes first because there is no backend before the first open; a port that is
    // not open reads as empty.
    return port_.isOpen() ? port_.backend_->device().read(maxSize) : QByteArray();
}

qint64 PortBytes::bytesAvailable() const
{
    return port_.isOpen() ? port_.backend_->device().bytesAvailable() : 0;
}

bool PortBytes::waitForReadyRead(int msecs)
{
    return port_.isOpen() && port_.backend_->device().waitForReadyRead(msecs);
}
