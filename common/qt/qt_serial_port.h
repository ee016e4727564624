#pragma once

#include "port_backend.h"
#include "queued_calls.h"
#include "serial_port.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// SerialPort over a port backend: a serial device of this machine
// (QSerialPort) or a network port, picked from the name at each open.
// Arriving data becomes a Receive notification that is handed to the owner's
// handler (the engine's COM_OnComm); a port that fails for good (adapter
// unplugged, pseudo-terminal or connection gone) is closed, so the next write
// fails instead of blocking.
//
// Opening and closing take time on a network port and can fail, so both are
// steps that report by signal:
//   startOpen() begins to open; openFinished() tells the result, and the next
//     open() takes it (the open port, or the very failure), so code that
//     opens in place, like the engine, runs unchanged on a port opened
//     without blocking the event loop;
//   open() without a startOpen() before opens and waits in a local event
//     loop that takes no user input (the window programs);
//   close() begins the closing step: everything written reaches the line,
//     then the port closes; closeFinished() tells whether it did.
// The first SIGINT or SIGTERM (see InterruptWatch) ends either step at once,
// as a failure.
class QtSerialPort final : public QObject, public SerialPort {
    Q_OBJECT
public:
    explicit QtSerialPort(QObject* parent = nullptr);
    ~QtSerialPort() override;

    // Called on every notification, after commEvent() has been set.
    void setCommHandler(std::function<void()> handler) { handler_ = std::move(handler); }

    void setPortName(const std::string& device) override { portName_ = device; }
    std::string portName() const override { return portName_; }
    // The text the window programs set ("9600,n,8,1") is taken apart here,
    // once; one that is not line settings makes the next open fail.
    void setLineSettings(const std::string& settings) override;
    void setLineSettings(const LineSettings& settings);
    std::string lineSettings() const override;

    // Begins to open the port with the name and line settings set now;
    // openFinished() follows from the event loop.
    void startOpen();
    // Takes the result of startOpen() when it was for this name and these
    // settings (waiting for it if need be); otherwise opens and waits.
    Status open() override;
    bool isOpen() const override;
    // Begins the closing step; closeFinished() follows from the event loop.
    // From here on the port takes no data. Closing a port that is not open
    // reports success, or the failure that closed it.
    void close() override;
    // Drops the port at once: no closing step, no signal. What is queued is
    // handed to the system as far as it takes it without waiting.
    void abort();
    bool opening() const { return phase_ == Phase::Opening || phase_ == Phase::OpenAfterClose; }
    bool closing() const { return phase_ == Phase::Closing || phase_ == Phase::OpenAfterClose; }
    // Waits for the closing step in a local event loop that takes no user
    // input; its outcome.
    Status waitUntilClosed();
    // While the closing step waits for the line, about how long it still
    // takes; none when that is not known.
    std::optional<std::chrono::milliseconds> closingTimeLeft() const;
    // "closing the port", with the time left once it is worth telling
    // ("closing the port: 42 s left"), for progress lines.
    static std::string closingText(std::optional<std::chrono::milliseconds> left);

    bool write(const Bytes& data) override;
    Bytes readInput() override;
    CommEvent commEvent() const override { return event_; }

    bool hasModemLines() const override;
    Status setModemLine(ModemLine line, bool on) override;
    std::optional<bool> lowLatency() const override;

    // Bytes queued and not yet handed to the system, while the port is open
    // or closing; after an abort, the bytes it dropped.
    qint64 bytesToWrite() const;
    // The port reported an error since it was opened (see errorString()).
    bool failed() const { return failure_.has_value(); }
    std::string errorString() const;
    // Bytes read while a handler let events through raise no notification of
    // their own; this raises one once control is back in the event loop.
    void notifyLaterIfUnread();

    // A port that takes nothing for this long during the closing step has
    // failed.
    static constexpr std::chrono::milliseconds kCloseStall { 10000 };

signals:
    void openFinished(const Status& result);
    void closeFinished(const Status& result);
    void portError(QString reason);
    void bytesWritten(qint64 bytes);
    // Data arrived; raised after the handler has run.
    void received();

private:
    friend class PortBytes;

    // The steps under way; whether the port is open is the backend's word.
    enum class Phase {
        Idle,
        Opening,
        // startOpen() came while the last connection still closed: the next
        // one waits until it has ended (a server may take one client at a
        // time).
        OpenAfterClose,
        // The open has ended; its result waits for open() to take it.
        OpenDone,
        Closing,
    };
    struct OpenRequest {
        std::string name;
        std::optional<LineSettings> line;
        bool operator==(const OpenRequest&) const = default;
    };

    void notify(CommEvent event);
    void sendHeld();
    bool useBackendFor(const std::string& name);
    void watchInterrupts();
    void onInterrupted(int signal);
    void beginOpen();
    void finishOpen(const Status& result);
    void finishClose(const Status& result);
    template <typename Done>
    void waitLocally(Done done);

    bool writeNow(const char* data, qint64 size);

    std::unique_ptr<PortBackend> backend_;
    PortKind kind_ = PortKind::Device;
    std::string portName_;
    std::optional<LineSettings> line_ = LineSettings{};
    // A text set that is not line settings, for the open's message.
    std::string unusableSettings_;
    CommEvent event_ = CommEvent::None;
    // Why the open port failed, since it was opened.
    std::optional<std::string> failure_;
    std::function<void()> handler_;
    // Writes made inside the handler, sent together once it returns.
    bool inHandler_ = false;
    Bytes held_;

    Phase phase_ = Phase::Idle;
    // What startOpen() opened, while opening and until open() takes it.
    OpenRequest started_;
    Status openResult_;
    Status closeResult_;
    qint64 dropped_ = 0;
    QueuedCalls later_{this};
};

// The line as plain bytes, for front ends that drive it themselves (the
// probe, marlisk-cli, Marlisk's terminal) rather than through the engine's
// notifications. A view of an open QtSerialPort; it holds nothing itself.
class PortBytes {
public:
    explicit PortBytes(QtSerialPort& port) : port_(port) {}

    // Queues the bytes; false when the port does not take them.
    bool write(const char* data, qint64 size) { return port_.writeNow(data, size); }
    QByteArray read(qint64 maxSize);
    qint64 bytesAvailable() const;
    // A blocking wait, for the probe only; false when nothing came within
    // `msecs` or the port failed.
    bool waitForReadyRead(int msecs);

private:
    QtSerialPort& port_;
};
