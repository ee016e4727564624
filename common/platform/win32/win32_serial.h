#pragma once

// A serial device of a Windows machine through the system's own calls; the
// local-port backend there (elsewhere it is LocalPortBackend over
// QSerialPort).
//
// The data path has two ways to wait for the board, both built so that one
// record of a download costs one write and one wake-up on its answer.
//
// In the event loop (the default, and always in a window): reads are
// overlapped ReadFileEx calls whose completion routine runs in this thread
// while its event loop waits (Qt's Windows event loop waits alertably); the
// routine only notes the outcome, and the device takes it as the event loop
// wakes or is about to block. No thread-pool wait and no posted event stand
// between a byte's arrival and its handler. A write that the driver takes at
// once is done when the call returns; only one that it holds is waited for,
// through its event.
//
// In the read (a command-line program with one board, which has nothing
// else to wait for): the port is opened for blocking calls, and when the
// event loop is about to block with nothing to do, the device reads in its
// place, in slices that end with the first byte or after kReadSliceMs; the
// event loop looks at its own queue between slices. The answer's handler
// then runs straight from the read that brought it. An overlapped
// completion always costs a few round trips through the system (Wine's
// server, on our test machines) between the byte and its handler; a
// blocking read costs none. All I/O stays on this one thread, so a blocking
// read never holds a write back.
//
// Either way a read asks for the bytes the driver holds, or for one when it
// holds none, with the timeouts that return as soon as a byte is there: it
// ends with the first byte on every driver, without a quiet-time timer.
// QSerialPort waits for a comm event (EV_RXCHAR) before each read, which
// some drivers never deliver: Wine's, for one, whose ports reach the
// simulator on a pseudo-terminal in our tests.

#include "device_backend.h"
#include "windows_api.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QIODevice>

#include <optional>
#include <string>

class QWinEventNotifier;

// The name CreateFile takes for a port: COM1 to COM9 as they are, from COM10
// on only in the device namespace (\\.\COM10); other names as given.
std::wstring systemPortPath(const std::string& name);

// The byte stream of an open handle (a port, or any handle that takes
// overlapped reads and writes; a port opened for blocking calls when it
// waits in the read): readyRead as bytes arrive, bytesWritten as the system
// takes them, and blocking waits for command-line programs. Used from the
// thread that created it.
class Win32SerialDevice final : public QIODevice {
    Q_OBJECT
public:
    explicit Win32SerialDevice(QObject* parent = nullptr);
    ~Win32SerialDevice() override;

    // How the device waits for bytes; see the top of this file.
    enum class Waits { InEventLoop, InRead };
    // A slice of a wait in the read: what comes in it is handled at once,
    // what the event loop has to do in it, at its end.
    static constexpr DWORD kReadSliceMs = 10;

    // Takes `handle` and starts reading: opened for overlapped I/O to wait
    // in the event loop, for blocking calls with the slice's timeouts to
    // wait in the read.
    void start(HANDLE handle, Waits waits = Waits::InEventLoop);
    // Ends every transfer and gives the handle back, still open.
    HANDLE stop();
    bool active() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE handle() const { return handle_; }
    // Drops what was received and not read, and what waits to be sent; a
    // read in flight starts again.
    void dropQueued();

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return input_.size() + QIODevice::bytesAvailable(); }
    qint64 bytesToWrite() const override { return inFlight_.size() + output_.size(); }
    bool waitForReadyRead(int msecs) override;
    bool waitForBytesWritten(int msecs) override;

signals:
    // A read or write failed other than by stop(): the port is gone.
    void transferFailed(const QString& reason);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    // One overlapped transfer: what the system completes, and its outcome
    // once the completion routine has run.
    struct Transfer {
        OVERLAPPED overlapped{};
        bool running = false;
        bool finished = false;
        DWORD error = 0;
        DWORD count = 0;
    };
    static void CALLBACK transferDone(DWORD error, DWORD count, OVERLAPPED* overlapped);
    // Waiting in the read: reads and writes in place of the event loop's
    // wait, until that has something of its own to do.
    void waitInRead();
    // One blocking read (one slice); true when it brought bytes (readyRead
    // has been emitted) or failed.
    bool readNow();
    // One blocking write of what is queued; false when it failed.
    bool writeNow();
    // Tells of the bytes the blocking writes sent: from the event loop, not
    // from inside the write() that sent them.
    bool reportWritten();
    // Handles the transfers that have ended, from the event loop.
    void takeFinished();
    void startRead();
    void finishRead();
    void startWrite();
    void finishWrite();
    // Notes the outcome of a write the driver held, once it has ended.
    bool writeEnded();
    // Runs completion routines until the read has ended, or waits until the
    // write has, or until `deadline` passes; false then.
    bool awaitRead(const QDeadlineTimer& deadline);
    bool awaitWrite(const QDeadlineTimer& deadline);
    void fail(DWORD error);

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    Waits waits_ = Waits::InEventLoop;
    qint64 unreportedWritten_ = 0;
    Transfer read_;
    Transfer write_;
    HANDLE writeEvent_ = nullptr;
    QWinEventNotifier* writeNotifier_ = nullptr;
    QByteArray readBuffer_;
    QByteArray input_;
    QByteArray inFlight_;
    QByteArray output_;
};

class Win32SerialBackend final : public DeviceBackend {
    Q_OBJECT
public:
    explicit Win32SerialBackend(QObject* parent = nullptr);
    ~Win32SerialBackend() override;

    QIODevice& device() override { return device_; }
    void abort() override;
    void clear() override;

private:
    Status openDevice(const std::string& name, const LineSettings& settings) override;
    void closeDevice() override;
    bool deviceOpen() const override { return device_.active(); }
    qint64 waitingOutput() const override;
    Status lineDrained() override { return Status::success(); }
    Status driveModemLine(ModemLine line, bool on) override;

    Win32SerialDevice device_;
    // The driver's settings before the open, put back at close.
    std::optional<DCB> restoredDcb_;
    std::optional<COMMTIMEOUTS> restoredTimeouts_;
};
