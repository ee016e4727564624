#include "win32_serial.h"


#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QWinEventNotifier>

#include <algorithm>
#include <cctype>
#include <optional>
#include <system_error>
#include <utility>

namespace {

// Most bytes one read takes from the driver.
constexpr DWORD kReadChunk = 65536;
// A read that has waited this long for its first byte ends empty and the
// next one starts; it ends at once when a byte is there.
constexpr DWORD kReadWaitMs = 60000;
// A blocking write that the driver has not finished in this long returns
// with what it took; the rest goes in the next one, after the event loop has
// had its turn.
constexpr DWORD kWriteSliceMs = 50;

// Whether ports opened from now on wait in the read.
bool portsWaitInRead = false;

// The driver's queues as it counts them; none when it cannot tell (a port
// that has gone, a handle that is no port).
std::optional<COMSTAT> driverQueues(HANDLE device)
{
    COMSTAT status{};
    DWORD errors = 0;
    if (!::ClearCommError(device, &errors, &status))
        return std::nullopt;
    return status;
}

// What a read asks for: the bytes the driver holds, in one read; with none
// held, one, so the read ends with the first byte. Never more: Wine ends an
// overlapped read only once it has all it asked for, or when a quiet-time
// timer of its own runs out.
DWORD readSize(HANDLE device)
{
    const std::optional<COMSTAT> queues = driverQueues(device);
    return std::clamp<DWORD>(queues ? queues->cbInQue : 0, 1, kReadChunk);
}

// A transfer whose time ran out has moved what came, if anything; Wine
// reports that as a timeout, which ends nothing.
bool timedOut(DWORD error)
{
    return error == WAIT_TIMEOUT || error == ERROR_TIMEOUT || error == ERROR_SEM_TIMEOUT;
}

QString systemReason(DWORD error)
{
    return QString::fromStdString(std::system_category().message(static_cast<int>(error)));
}

BYTE dcbParity(char parity)
{
    switch (parity) {
    case 'e': return EVENPARITY;
    case 'o': return ODDPARITY;
    case 'm': return MARKPARITY;
    case 's': return SPACEPARITY;
    default: return NOPARITY;
    }
}

// The rate the driver runs the line at, read back after the line was set:
// Windows keeps it in the device control block, which the driver sets to
// what it actually runs.
std::optional<long> lineSpeed(HANDLE device)
{
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!::GetCommState(device, &settings))
        return std::nullopt;
    return static_cast<long>(settings.BaudRate);
}

}  // namespace

std::unique_ptr<PortBackend> makeLocalPortBackend()
{
    return std::make_unique<Win32SerialBackend>();
}

void setLocalPortsWaitInRead(bool on)
{
    portsWaitInRead = on;
}

std::wstring systemPortPath(const std::string& name)
{
    std::wstring path(name.begin(), name.end());
    if (name.size() > 4 && std::toupper(static_cast<unsigned char>(name[0])) == 'C'
        && std::toupper(static_cast<unsigned char>(name[1])) == 'O'
        && std::toupper(static_cast<unsigned char>(name[2])) == 'M'
        && std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        path = L"\\\\.\\" + path;
    return path;
}

Win32SerialDevice::Win32SerialDevice(QObject* parent) : QIODevice(parent)
{
    // The completion routine finds its transfer through the event member,
    // which ReadFileEx leaves to the caller.
    read_.overlapped.hEvent = &read_;
    writeEvent_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writeNotifier_ = new QWinEventNotifier(writeEvent_, this);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QWinEventNotifier::activated, this, [this] {
        if (writeEnded())
            finishWrite();
    });
    readBuffer_.resize(kReadChunk);
}

Win32SerialDevice::~Win32SerialDevice()
{
    const HANDLE handle = stop();
    if (handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle);
    delete writeNotifier_;
    ::CloseHandle(writeEvent_);
}

void Win32SerialDevice::start(HANDLE handle, Waits waits)
{
    handle_ = handle;
    waits_ = waits;
    unreportedWritten_ = 0;
    input_.clear();
    inFlight_.clear();
    output_.clear();
    read_.finished = write_.finished = false;
    setErrorString(QString());
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    // The routines run while the event loop waits; what they noted is taken
    // as it wakes, and before it blocks when they ran in one of its polls.
    // Waiting in the read, the device reads where the event loop would
    // block.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &Win32SerialDevice::takeFinished,
                Qt::UniqueConnection);
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &Win32SerialDevice::takeFinished,
                Qt::UniqueConnection);
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &Win32SerialDevice::waitInRead,
                Qt::UniqueConnection);
    }
    if (waits_ == Waits::InEventLoop)
        startRead();
}

HANDLE Win32SerialDevice::stop()
{
    const HANDLE handle = handle_;
    if (handle == INVALID_HANDLE_VALUE)
        return handle;
    // The buffers stay in use until the routines of the cancelled transfers
    // have run; they run in this thread, here. Blocking calls have all
    // returned by now.
    if (waits_ == Waits::InEventLoop) {
        ::CancelIoEx(handle, nullptr);
        awaitRead(QDeadlineTimer(QDeadlineTimer::Forever));
        awaitWrite(QDeadlineTimer(QDeadlineTimer::Forever));
    }
    unreportedWritten_ = 0;
    read_.finished = write_.finished = false;
    handle_ = INVALID_HANDLE_VALUE;
    input_.clear();
    inFlight_.clear();
    output_.clear();
    QIODevice::close();
    return handle;
}

void Win32SerialDevice::dropQueued()
{
    input_.clear();
    output_.clear();
    // A read in flight was sized for bytes the driver may just have dropped:
    // Wine's would then wait for as many new ones. It starts again.
    if (handle_ != INVALID_HANDLE_VALUE && (read_.running || read_.finished)) {
        ::CancelIoEx(handle_, &read_.overlapped);
        awaitRead(QDeadlineTimer(QDeadlineTimer::Forever));
        read_.finished = false;
        startRead();
    }
}

void CALLBACK Win32SerialDevice::transferDone(DWORD error, DWORD count, OVERLAPPED* overlapped)
{
    Transfer& transfer = *static_cast<Transfer*>(overlapped->hEvent);
    transfer.running = false;
    transfer.finished = true;
    transfer.error = error;
    transfer.count = count;
}

void Win32SerialDevice::takeFinished()
{
    if (write_.finished)
        finishWrite();
    if (read_.finished)
        finishRead();
}

void Win32SerialDevice::startRead()
{
    if (read_.running || read_.finished || handle_ == INVALID_HANDLE_VALUE)
        return;
    if (!::ReadFileEx(handle_, readBuffer_.data(), readSize(handle_), &read_.overlapped, transferDone)) {
        fail(::GetLastError());
        return;
    }
    read_.running = true;
}

void Win32SerialDevice::finishRead()
{
    read_.finished = false;
    const DWORD error = read_.error;
    if (error != ERROR_SUCCESS && !timedOut(error)) {
        fail(error);
        return;
    }
    if (read_.count > 0) {
        input_.append(readBuffer_.constData(), read_.count);
        emit readyRead();
    }
    // The handler may have closed the port.
    startRead();
}

qint64 Win32SerialDevice::readData(char* data, qint64 maxSize)
{
    const qint64 taken = std::min<qint64>(maxSize, input_.size());
    std::copy_n(input_.constData(), taken, data);
    input_.remove(0, taken);
    return taken;
}

qint64 Win32SerialDevice::writeData(const char* data, qint64 size)
{
    if (handle_ == INVALID_HANDLE_VALUE)
        return -1;
    // Waiting in the read, a write goes at once when nothing waits before
    // it (a record leaves with its handler's return); more of a queue goes
    // slice by slice, where the event loop would block.
    const bool idle = output_.isEmpty();
    output_.append(data, size);
    if (waits_ == Waits::InEventLoop)
        startWrite();
    else if (idle)
        writeNow();
    return size;
}

// The bytes go to the driver now, in one call: a record leaves with the
// handler's return, not a turn of the event loop later.
void Win32SerialDevice::startWrite()
{
    if (write_.running || write_.finished || output_.isEmpty() || handle_ == INVALID_HANDLE_VALUE)
        return;
    inFlight_.swap(output_);
    write_.overlapped = OVERLAPPED{};
    // The low bit keeps the outcome from a completion port: Wine would
    // otherwise ask its server to queue it on every write.
    write_.overlapped.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(writeEvent_) | 1);
    if (::WriteFile(handle_, inFlight_.constData(), static_cast<DWORD>(inFlight_.size()), nullptr,
                    &write_.overlapped)) {
        // Taken at once: done, told from the event loop.
        write_.running = true;
        writeEnded();
        return;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_IO_PENDING) {
        output_.prepend(inFlight_);
        inFlight_.clear();
        fail(error);
        return;
    }
    write_.running = true;
    writeNotifier_->setEnabled(true);
}

bool Win32SerialDevice::writeEnded()
{
    if (!write_.running)
        return false;
    if (!HasOverlappedIoCompleted(&write_.overlapped)) {
        // The event may still be set from a write that ended at once.
        ::ResetEvent(writeEvent_);
        if (!HasOverlappedIoCompleted(&write_.overlapped))
            return false;
    }
    DWORD sent = 0;
    write_.error = ::GetOverlappedResult(handle_, &write_.overlapped, &sent, FALSE) ? ERROR_SUCCESS
                                                                                  : ::GetLastError();
    write_.count = sent;
    write_.running = false;
    write_.finished = true;
    writeNotifier_->setEnabled(false);
    return true;
}

void Win32SerialDevice::finishWrite()
{
    write_.finished = false;
    if (write_.error != ERROR_SUCCESS) {
        fail(write_.error);
        return;
    }
    const auto sent = static_cast<qint64>(std::min<DWORD>(write_.count, static_cast<DWORD>(inFlight_.size())));
    // What the driver did not take goes first in the next write.
    output_.prepend(inFlight_.constData() + sent, inFlight_.size() - sent);
    inFlight_.clear();
    if (sent > 0)
        emit bytesWritten(sent);
    startWrite();
}

bool Win32SerialDevice::awaitRead(const QDeadlineTimer& deadline)
{
    while (read_.running) {
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        ::SleepEx(left < 0 ? INFINITE : static_cast<DWORD>(left), TRUE);
    }
    return true;
}

bool Win32SerialDevice::awaitWrite(const QDeadlineTimer& deadline)
{
    while (!writeEnded() && write_.running) {
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        // Alertable: the read's routine runs meanwhile.
        ::WaitForSingleObjectEx(writeEvent_, left < 0 ? INFINITE : static_cast<DWORD>(left), TRUE);
    }
    return true;
}

bool Win32SerialDevice::waitForReadyRead(int msecs)
{
    const QDeadlineTimer deadline(msecs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(msecs));
    if (waits_ == Waits::InRead) {
        // The slices bound each read; the deadline is looked at between them.
        while (handle_ != INVALID_HANDLE_VALUE) {
            const qint64 before = input_.size();
            if (readNow())
                return input_.size() > before;
            if (deadline.hasExpired())
                return false;
        }
        return false;
    }
    while (handle_ != INVALID_HANDLE_VALUE && (read_.running || read_.finished)) {
        if (!awaitRead(deadline))
            return false;
        const qint64 before = input_.size();
        finishRead();
        if (input_.size() > before)
            return true;
    }
    return false;
}

bool Win32SerialDevice::waitForBytesWritten(int msecs)
{
    if (waits_ == Waits::InRead) {
        const QDeadlineTimer deadline(msecs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(msecs));
        while (handle_ != INVALID_HANDLE_VALUE && !output_.isEmpty() && !deadline.hasExpired()) {
            if (!writeNow())
                return false;
        }
        return reportWritten();
    }
    startWrite();
    if (!write_.running && !write_.finished)
        return false;
    if (!awaitWrite(QDeadlineTimer(msecs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(msecs))))
        return false;
    finishWrite();
    return handle_ != INVALID_HANDLE_VALUE;
}

void Win32SerialDevice::waitInRead()
{
    if (waits_ != Waits::InRead)
        return;
    // Handlers run from here as from the event loop, and may start an event
    // loop of their own, which reads here in turn. Whatever they leave the
    // event loop to do reaches its queue (posted events, timers, Ctrl-C),
    // and the queue is looked at between any two slices.
    reportWritten();
    while (handle_ != INVALID_HANDLE_VALUE) {
        // The event loop's own work goes first; its wait then returns at
        // once.
        if (HIWORD(::GetQueueStatus(QS_ALLINPUT)) != 0)
            return;
        if (output_.isEmpty()) {
            readNow();
        } else {
            // A long upload still hears the board as it goes: what the
            // driver holds is read at once, then the next write slice.
            if (const std::optional<COMSTAT> queues = driverQueues(handle_); queues && queues->cbInQue > 0)
                readNow();
            if (handle_ != INVALID_HANDLE_VALUE && !output_.isEmpty())
                writeNow();
        }
        // What the handlers wrote is told now, outside the writes.
        if (handle_ != INVALID_HANDLE_VALUE)
            reportWritten();
    }
    // Closed meanwhile: the event loop turns once more before it blocks.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
        dispatcher->wakeUp();
}

bool Win32SerialDevice::readNow()
{
    DWORD got = 0;
    if (!::ReadFile(handle_, readBuffer_.data(), readSize(handle_), &got, nullptr)) {
        const DWORD error = ::GetLastError();
        if (timedOut(error))
            return false;
        fail(error);
        return true;
    }
    if (got == 0) {
        // A slice that ended empty; on a port that has gone (an adapter
        // pulled out, Wine's device behind it closed) the reads go on
        // ending so, and only the driver's status tells.
        if (!driverQueues(handle_)) {
            fail(::GetLastError());
            return true;
        }
        return false;
    }
    input_.append(readBuffer_.constData(), got);
    emit readyRead();
    return true;
}

bool Win32SerialDevice::writeNow()
{
    DWORD sent = 0;
    if (!::WriteFile(handle_, output_.constData(), static_cast<DWORD>(output_.size()), &sent, nullptr)) {
        const DWORD error = ::GetLastError();
        if (!timedOut(error)) {
            fail(error);
            return false;
        }
    }
    sent = std::min<DWORD>(sent, static_cast<DWORD>(output_.size()));
    output_.remove(0, sent);
    unreportedWritten_ += sent;
    return true;
}

bool Win32SerialDevice::reportWritten()
{
    if (unreportedWritten_ == 0)
        return false;
    const qint64 sent = std::exchange(unreportedWritten_, 0);
    emit bytesWritten(sent);
    return true;
}

void Win32SerialDevice::fail(DWORD error)
{
    const QString reason = systemReason(error);
    setErrorString(reason);
    emit transferFailed(reason);
}

Win32SerialBackend::Win32SerialBackend(QObject* parent) : DeviceBackend(parent)
{
    connect(&device_, &Win32SerialDevice::transferFailed, this, [this](const QString& reason) {
        // A port whose transfers fail is gone (adapter pulled, device
        // closed): let it go at once, so nothing waits on it.
        if (draining())
            return finishClose(Status::failure(reason.toStdString()));
        closeDevice();
        emit failed(reason);
    });
    connect(&device_, &QIODevice::bytesWritten, this, [this] { lookAtDrain(); });
}

Win32SerialBackend::~Win32SerialBackend()
{
    abort();
}

Status Win32SerialBackend::openDevice(const std::string& name, const LineSettings& settings)
{
    const auto waits = portsWaitInRead ? Win32SerialDevice::Waits::InRead : Win32SerialDevice::Waits::InEventLoop;
    const HANDLE handle = ::CreateFileW(systemPortPath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING,
                                        waits == Win32SerialDevice::Waits::InRead ? 0 : FILE_FLAG_OVERLAPPED,
                                        nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return Status::failure(systemReason(::GetLastError()).toStdString());

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    COMMTIMEOUTS timeouts{};
    if (!::GetCommState(handle, &dcb) || !::GetCommTimeouts(handle, &timeouts)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(handle);
        return Status::failure(systemReason(error).toStdString());
    }
    restoredDcb_ = dcb;
    restoredTimeouts_ = timeouts;

    dcb.BaudRate = static_cast<DWORD>(settings.baudRate);
    dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
    dcb.Parity = dcbParity(settings.parity);
    dcb.fParity = settings.parity != 'n';
    dcb.StopBits = settings.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    // Bytes as they are, no flow control; DTR and RTS on, as a POSIX open
    // leaves them.
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    timeouts = COMMTIMEOUTS{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    if (waits == Win32SerialDevice::Waits::InRead) {
        timeouts.ReadTotalTimeoutConstant = Win32SerialDevice::kReadSliceMs;
        timeouts.WriteTotalTimeoutConstant = kWriteSliceMs;
    } else {
        timeouts.ReadTotalTimeoutConstant = kReadWaitMs;
    }
    // A driver may take a rate it cannot run and run another (Wine's runs
    // 12345 at 38400): the rate it reads back is the one the board would get.
    const Status configured = !::SetCommState(handle, &dcb) || !::SetCommTimeouts(handle, &timeouts)
        ? Status::failure(systemReason(::GetLastError()).toStdString())
        : checkRunningRate(settings.baudRate, lineSpeed(handle));
    if (!configured) {
        ::SetCommState(handle, &*restoredDcb_);
        ::SetCommTimeouts(handle, &*restoredTimeouts_);
        ::CloseHandle(handle);
        restoredDcb_.reset();
        restoredTimeouts_.reset();
        return Status::failure("cannot use the line settings: " + configured.reason());
    }
    // A pseudo-terminal behind Wine has no modem lines; a serial port has.
    DWORD modemStatus = 0;
    modemLines_ = ::GetCommModemStatus(handle, &modemStatus) != 0;
    device_.start(handle, waits);
    return Status::success();
}

void Win32SerialBackend::closeDevice()
{
    const HANDLE handle = device_.stop();
    if (handle == INVALID_HANDLE_VALUE)
        return;
    if (restoredDcb_)
        ::SetCommState(handle, &*restoredDcb_);
    if (restoredTimeouts_)
        ::SetCommTimeouts(handle, &*restoredTimeouts_);
    ::CloseHandle(handle);
    restoredDcb_.reset();
    restoredTimeouts_.reset();
    modemLines_ = false;
}

// What is queued goes to the driver as far as it takes it without waiting;
// then the port is released.
void Win32SerialBackend::abort()
{
    dropSteps();
    closeDevice();
}

qint64 Win32SerialBackend::waitingOutput() const
{
    const std::optional<COMSTAT> queues = driverQueues(device_.handle());
    return device_.bytesToWrite() + (queues ? queues->cbOutQue : 0);
}

void Win32SerialBackend::clear()
{
    if (isOpen())
        ::PurgeComm(device_.handle(), PURGE_TXCLEAR | PURGE_RXCLEAR);
    device_.dropQueued();
}

Status Win32SerialBackend::driveModemLine(ModemLine line, bool on)
{
    const DWORD function = line == ModemLine::Dtr ? (on ? SETDTR : CLRDTR) : (on ? SETRTS : CLRRTS);
    if (!::EscapeCommFunction(device_.handle(), function))
        return Status::failure(std::string("cannot set ") + modemLineName(line) + ": "
                               + systemReason(::GetLastError()).toStdString());
    return Status::success();
}
