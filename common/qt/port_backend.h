#pragma once

#include "network_port_url.h"
#include "serial_port.h"

#include <QIODevice>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

// What stands behind QtSerialPort: a serial device of this machine or a port
// reached over the network. QtSerialPort moves the bytes through device();
// the backend opens, configures and closes it and answers for the line's
// capabilities.
//
// Opening and closing are steps that take time and can fail, so neither
// blocks: each is started here and reports its outcome by signal, from the
// event loop (never from inside the call that started it). Many ports thus
// share one event loop without one holding up another.
class PortBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The byte stream: the same object for the backend's whole life, readable
    // and writable while the port is open.
    virtual QIODevice& device() = 0;

    // Starts to open; opened() follows. Whatever the backend was doing is
    // dropped first. A failure names the reason in words; the caller names
    // the port.
    virtual void startOpen(const std::string& name, const LineSettings& settings) = 0;
    // Starts the closing step of an open port: everything written leaves this
    // machine and reaches the far end, then the port closes. From this call
    // on the port takes no more data; closed() follows with the outcome. A
    // port that takes nothing for `stall` has failed. A port that is not open
    // reports success.
    virtual void startClose(std::chrono::milliseconds stall) = 0;
    // Drops the port at once, whether open, opening or closing; no signal
    // follows.
    virtual void abort() = 0;

    virtual bool isOpen() const = 0;
    // Drops whatever has arrived.
    virtual void clear() = 0;

    // While the closing step waits for the line: when it expects to be done,
    // for a progress line; none when it cannot tell.
    virtual std::optional<std::chrono::steady_clock::time_point> closingEnds() const { return std::nullopt; }

    virtual bool hasModemLines() const { return false; }
    virtual Status setModemLine(ModemLine line, bool on);
    virtual std::optional<bool> lowLatency() const { return std::nullopt; }

    // A descriptor that takes bytes straight to the device, or -1.
    virtual int nativeHandle() const { return -1; }
    // Hands bytes straight to the system while nothing waits in device()'s
    // queue before them, without a turn of the event loop; how many it took
    // (none where the device has no such path).
    virtual qint64 writeDirect(const char* /*data*/, qint64 /*size*/) { return 0; }
    // The other end has gone (pseudo-terminal closed, adapter pulled): what
    // the system took may never arrive.
    virtual bool hungUp() const { return false; }

signals:
    void opened(const Status& result);
    void closed(const Status& result);
    // The open port reported an error. A port that has failed for good
    // (adapter unplugged, connection lost) has been closed first.
    void failed(const QString& reason);
};

// Whether the driver runs the line at the rate asked for, by the rate read
// back from it once the line was set (`running`; none when it cannot tell). A
// driver may take a rate it cannot run and run another, which the board would
// not understand: that is refused with both rates named.
Status checkRunningRate(long asked, std::optional<long> running);

// The kinds of port a name can stand for, each served by its own backend: a
// network URL (rfc2217://, socket://) or a serial device of this machine.
enum class PortKind { Device, Network };
PortKind portKindOf(const std::string& name);
std::unique_ptr<PortBackend> makePortBackend(PortKind kind);

// The serial device backend of the system built for (each system's folder
// defines it).
std::unique_ptr<PortBackend> makeLocalPortBackend();

// Lets the serial devices opened from now on wait for the board in the read
// itself rather than in the event loop: for a command-line program that
// drives one board and has nothing else to wait for, where a blocking read
// hands the answer over with no hop through the event loop. Where the
// event loop already waits in the system's own poll (QSerialPort), nothing
// changes. Never for a window, nor for several boards on one event loop.
void setLocalPortsWaitInRead(bool on);
