/*
 * Runs a Windows serial port through overlapped transfers, with one read kept outstanding and at
 * most one write under way. Bytes read gather in input_ and are announced by readyRead; bytes
 * written gather in output_ and move to inFlight_ as one block for the driver. The event notifiers
 * and the blocking waits both complete a transfer through finishRead() or finishWrite(). A failed
 * transfer reaches the backend by transferFailed, which closes the port and reports it. The
 * backend opens and configures the handle, lends it to the device between start() and stop(), then
 * restores the line and closes it.
 */
#include "win32_serial.h"

#include "line_speed.h"

#include <QDeadlineTimer>
#include <QWinEventNotifier>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace {

// Most bytes one read takes from the driver.
constexpr DWORD kReadChunk = 65536;
// A read returns once the line has been quiet this long after its first
// byte; it waits for that first byte as long as it takes.
constexpr DWORD kQuietMs = 1;

QString systemReason(DWORD error)
{
    return QString::fromStdString(std::system_category().message(static_cast<int>(error)));
}

// Manual reset and not signalled at first: the event stays set after a completion until the next
// startRead() or startWrite() resets it.
HANDLE newEvent()
{
    return ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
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

// Waits for a started transfer up to `msecs` (-1: as long as it takes).
bool awaitEvent(HANDLE event, int msecs)
{
    return ::WaitForSingleObject(event, msecs < 0 ? INFINITE : static_cast<DWORD>(msecs)) == WAIT_OBJECT_0;
}

}  // namespace

// Ports from COM10 up open only with the device prefix, so a name of five or more characters that
// is COM, in either case, plus digits gets it: "com12" becomes "\\.\com12". "COM3" has four
// characters and passes unchanged, as does any other name.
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
    readOverlapped_.hEvent = newEvent();
    writeOverlapped_.hEvent = newEvent();
    readNotifier_ = new QWinEventNotifier(readOverlapped_.hEvent, this);
    writeNotifier_ = new QWinEventNotifier(writeOverlapped_.hEvent, this);
    readNotifier_->setEnabled(false);
    writeNotifier_->setEnabled(false);
    connect(readNotifier_, &QWinEventNotifier::activated, this, [this] { finishRead(); });
    connect(writeNotifier_, &QWinEventNotifier::activated, this, [this] { finishWrite(); });
    readBuffer_.resize(kReadChunk);
}

Win32SerialDevice::~Win32SerialDevice()
{
    const HANDLE handle = stop();
    if (handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle);
    // The notifiers go first, while the events they watch are still open.
    delete readNotifier_;
    delete writeNotifier_;
    ::CloseHandle(readOverlapped_.hEvent);
    ::CloseHandle(writeOverlapped_.hEvent);
}

void Win32SerialDevice::start(HANDLE handle)
{
    handle_ = handle;
    input_.clear();
    inFlight_.clear();
    output_.clear();
    setErrorString(QString());
    // Unbuffered, because input_ already holds what was read; the device must be open before the
    // first read can report data.
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    readNotifier_->setEnabled(true);
    writeNotifier_->setEnabled(true);
    startRead();
}

// Gives the handle back still open, so the caller can restore the line before closing it. A second
// call finds INVALID_HANDLE_VALUE and returns that.
HANDLE Win32SerialDevice::stop()
{
    const HANDLE handle = handle_;
    if (handle == INVALID_HANDLE_VALUE)
        return handle;
    readNotifier_->setEnabled(false);
    writeNotifier_->setEnabled(false);
    // The buffers stay in use until the cancelled transfers have ended.
    ::CancelIoEx(handle, nullptr);
    DWORD ignored = 0;
    if (reading_)
        ::GetOverlappedResult(handle, &readOverlapped_, &ignored, TRUE);
    if (writing_)
        ::GetOverlappedResult(handle, &writeOverlapped_, &ignored, TRUE);
    reading_ = writing_ = false;
    handle_ = INVALID_HANDLE_VALUE;
    input_.clear();
    inFlight_.clear();
    output_.clear();
    QIODevice::close();
    return handle;
}

// Leaves inFlight_ alone, since the driver may still be reading from it.
void Win32SerialDevice::dropQueued()
{
    input_.clear();
    output_.clear();
}

void Win32SerialDevice::startRead()
{
    if (reading_ || handle_ == INVALID_HANDLE_VALUE)
        return;
    ::ResetEvent(readOverlapped_.hEvent);
    if (!::ReadFile(handle_, readBuffer_.data(), kReadChunk, nullptr, &readOverlapped_)
        && ::GetLastError() != ERROR_IO_PENDING) {
        fail(::GetLastError());
        return;
    }
    // Finished at once or not: the event says so, and finishRead() takes it.
    reading_ = true;
}

bool Win32SerialDevice::finishRead()
{
    // The notifier may fire for a read that a blocking wait has already taken. It then finds no
    // read marked, or a newer one still pending, and leaves it.
    if (!reading_ || !HasOverlappedIoCompleted(&readOverlapped_))
        return false;
    reading_ = false;
    DWORD got = 0;
    if (!::GetOverlappedResult(handle_, &readOverlapped_, &got, FALSE)) {
        const DWORD error = ::GetLastError();
        // A read whose quiet time ran out has read what came, if anything;
        // Wine reports that as a timeout, which ends nothing.
        if (error != WAIT_TIMEOUT && error != ERROR_TIMEOUT && error != ERROR_SEM_TIMEOUT) {
            fail(error);
            return true;
        }
    }
    if (got > 0) {
        // Copied out before startRead() hands readBuffer_ to the driver again.
        input_.append(readBuffer_.constData(), got);
        emit readyRead();
    }
    // The handler may have closed the port.
    startRead();
    return true;
}

qint64 Win32SerialDevice::readData(char* data, qint64 maxSize)
{
    // Takes the smaller of the two sizes: with 10 bytes held and room for 4, it hands out 4 and
    // keeps 6. An empty input_ gives 0, not an error.
    const qint64 taken = std::min<qint64>(maxSize, input_.size());
    std::copy_n(input_.constData(), taken, data);
    input_.remove(0, taken);
    return taken;
}

qint64 Win32SerialDevice::writeData(const char* data, qint64 size)
{
    if (handle_ == INVALID_HANDLE_VALUE)
        return -1;
    // The whole size is accepted at once; bytesWritten follows when the driver has taken the
    // bytes.
    output_.append(data, size);
    startWrite();
    return size;
}

void Win32SerialDevice::startWrite()
{
    if (writing_ || output_.isEmpty() || handle_ == INVALID_HANDLE_VALUE)
        return;
    // Writes made from here on gather in output_, while inFlight_ must stay unchanged until the
    // driver is done with it.
    inFlight_.swap(output_);
    ::ResetEvent(writeOverlapped_.hEvent);
    if (!::WriteFile(handle_, inFlight_.constData(), static_cast<DWORD>(inFlight_.size()), nullptr,
                     &writeOverlapped_)
        && ::GetLastError() != ERROR_IO_PENDING) {
        fail(::GetLastError());
        return;
    }
    writing_ = true;
}

bool Win32SerialDevice::finishWrite()
{
    if (!writing_ || !HasOverlappedIoCompleted(&writeOverlapped_))
        return false;
    writing_ = false;
    // The driver may take less than it was given: of 100 bytes with 60 sent, the last 40 return to
    // the front of output_ and bytesWritten reports 60.
    DWORD sent = 0;
    if (!::GetOverlappedResult(handle_, &writeOverlapped_, &sent, FALSE)) {
        fail(::GetLastError());
        return true;
    }
    // What the driver did not take goes first in the next write.
    output_.prepend(inFlight_.constData() + sent, inFlight_.size() - static_cast<qint64>(sent));
    inFlight_.clear();
    if (sent > 0)
        emit bytesWritten(sent);
    // A bytesWritten handler may have queued more or stopped the device; startWrite() checks for
    // both.
    startWrite();
    return true;
}

bool Win32SerialDevice::waitForReadyRead(int msecs)
{
    // One deadline covers the whole wait, since a read can end without bytes and be started anew.
    // For an endless wait remainingTime() stays -1, which awaitEvent() takes as no limit.
    const QDeadlineTimer deadline(msecs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(msecs));
    while (reading_) {
        const qint64 left = deadline.remainingTime();
        if (!awaitEvent(readOverlapped_.hEvent, static_cast<int>(left)))
            return false;
        const qint64 before = input_.size();
        if (finishRead() && input_.size() > before)
            return true;
    }
    return false;
}

bool Win32SerialDevice::waitForBytesWritten(int msecs)
{
    if (!writing_)
        startWrite();
    if (!writing_)
        return false;
    if (!awaitEvent(writeOverlapped_.hEvent, msecs))
        return false;
    // finishWrite() is true for a failed write as well. The backend answers transferFailed by
    // stopping the device, so an invalid handle here tells of the failure.
    return finishWrite() && handle_ != INVALID_HANDLE_VALUE;
}

void Win32SerialDevice::fail(DWORD error)
{
    const QString reason = systemReason(error);
    setErrorString(reason);
    reading_ = writing_ = false;
    emit transferFailed(reason);
}

Win32SerialBackend::Win32SerialBackend(QObject* parent)
    : PortBackend(parent),
      drain_(this, {.waiting = [this] { return waitingOutput(); }, .drained = [] { return Status::success(); }},
             [this](const Status& result) { finishClose(result); })
{
    connect(&device_, &Win32SerialDevice::transferFailed, this, [this](const QString& reason) {
        // A port whose transfers fail is gone (adapter pulled, device
        // closed): let it go at once, so nothing waits on it.
        if (drain_.active()) {
            // A failure during the closing step becomes that step's result: closed reports it and
            // failed is not emitted.
            drain_.stop();
            return finishClose(Status::failure(reason.toStdString()));
        }
        // Closed before the signal, so a handler of failed finds the port already released.
        close();
        emit failed(reason);
    });
    connect(&device_, &QIODevice::bytesWritten, this, [this] { drain_.check(); });
}

Win32SerialBackend::~Win32SerialBackend()
{
    abort();
}

// The open itself runs in place and only its result is posted. The abort() comes first because it
// drops queued calls, which would otherwise include this result.
void Win32SerialBackend::startOpen(const std::string& name, const LineSettings& settings)
{
    abort();
    const Status result = open(name, settings);
    later_.post([this, result] { emit opened(result); });
}

Status Win32SerialBackend::open(const std::string& name, const LineSettings& settings)
{
    // Share mode 0 keeps other programs from opening the port meanwhile; the device's transfers
    // need the overlapped flag.
    const HANDLE handle = ::CreateFileW(systemPortPath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return Status::failure(systemReason(::GetLastError()).toStdString());

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    COMMTIMEOUTS timeouts{};
    if (!::GetCommState(handle, &dcb) || !::GetCommTimeouts(handle, &timeouts)) {
        // Fetched before CloseHandle(), which may change the last error.
        const DWORD error = ::GetLastError();
        ::CloseHandle(handle);
        return Status::failure(systemReason(error).toStdString());
    }
    // Saved before any change, so that close() or a failed configuration can put the line back as
    // it was found.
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
    // The other timeouts stay zero, which means no limit: a read may wait for its first byte, and
    // a write for the line, indefinitely.
    timeouts.ReadIntervalTimeout = kQuietMs;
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
    // At least 1, so closingEnds() cannot pass on a rate of zero.
    baudRate_ = std::max(settings.baudRate, 1L);
    // Start bit, data bits, parity bit if there is one, and stop bits: 8 data bits without parity
    // and with 1 stop bit give 1 + 8 + 0 + 1 = 10.
    bitsPerByte_ = 1 + settings.dataBits + (settings.parity == 'n' ? 0 : 1) + settings.stopBits;
    // A pseudo-terminal behind Wine has no modem lines; a serial port has.
    DWORD modemStatus = 0;
    modemLines_ = ::GetCommModemStatus(handle, &modemStatus) != 0;
    device_.start(handle);
    return Status::success();
}

void Win32SerialBackend::close()
{
    // The transfers end before the line settings change back. With no handle there is nothing to
    // restore, so closing twice does no harm.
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
    // Results still queued belong to the step given up here, and must not be taken for those of
    // the next one.
    later_.dropPending();
    drain_.stop();
    close();
}

void Win32SerialBackend::startClose(std::chrono::milliseconds stall)
{
    // A closing step under way goes on with the stall time it was given.
    if (drain_.active())
        return;
    if (!device_.active()) {
        // Nothing to drain, but the answer still comes from the event loop, as after a real
        // closing step.
        later_.post([this] { emit closed(Status::success()); });
        return;
    }
    drain_.start(stall);
}

// Adds what the driver still holds, because a finished WriteFile() does not mean the bytes have
// left on the line. If the driver cannot be asked, its share counts as 0.
qint64 Win32SerialBackend::waitingOutput() const
{
    COMSTAT status{};
    DWORD errors = 0;
    const qint64 driver = ::ClearCommError(device_.handle(), &errors, &status) ? status.cbOutQue : 0;
    return device_.bytesToWrite() + driver;
}

void Win32SerialBackend::finishClose(const Status& result)
{
    close();
    emit closed(result);
}

std::optional<std::chrono::steady_clock::time_point> Win32SerialBackend::closingEnds() const
{
    return drain_.ends(baudRate_, bitsPerByte_);
}

void Win32SerialBackend::clear()
{
    // Empties the driver's buffers only; without the abort flags the read and write under way are
    // not cancelled.
    if (isOpen())
        ::PurgeComm(device_.handle(), PURGE_TXCLEAR | PURGE_RXCLEAR);
    device_.dropQueued();
}

Status Win32SerialBackend::setModemLine(ModemLine line, bool on)
{
    if (!isOpen())
        return Status::failure("the port is not open");
    if (!modemLines_)
        return PortBackend::setModemLine(line, on);
    const DWORD function = line == ModemLine::Dtr ? (on ? SETDTR : CLRDTR) : (on ? SETRTS : CLRRTS);
    if (!::EscapeCommFunction(device_.handle(), function))
        return Status::failure(std::string("cannot set ") + modemLineName(line) + ": "
                               + systemReason(::GetLastError()).toStdString());
    return Status::success();
}
