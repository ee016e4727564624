#pragma once

#include "rfc2217_codec.h"
#include "serial_port.h"

#include <QIODevice>
#include <QTcpSocket>

#include <chrono>
#include <cstddef>
#include <string>

// The user's bytes of a network port over its connected socket: as they are
// (raw TCP), or in Telnet framing with com port control (RFC 2217), whose
// commands stay inside. A sequential device for the port's users, readable
// and writable while the port is open. Unbuffered: the stream keeps the
// received bytes itself, so that bytes the socket took in while its owner
// was busy are found by bytesAvailable() and read().
//
// It also keeps the far line's clock: when the far line will have sent what
// was written, at the rate of the line settings.
class NetworkStream final : public QIODevice {
    Q_OBJECT
public:
    // What the bytes from the server are taken for.
    enum class Intake {
        // Before the open is done only the server's words count, for a
        // message, and only so many of them.
        Opening,
        Open,
        // While closing, the user's data is dropped but the server's Telnet
        // commands still count and are answered;
        Closing,
        // once our side has ended, they are no longer answered.
        Goodbye,
    };

    explicit NetworkStream(QTcpSocket& socket, QObject* parent = nullptr);

    // A new connection: forgets the last one's bytes, framing and clock.
    // Returns the opening negotiation to send for RFC 2217, which carries the
    // line settings.
    Bytes begin(bool rfc2217, const LineSettings& settings);
    bool rfc2217() const { return rfc2217_; }
    const Rfc2217Codec& codec() const { return codec_; }
    Rfc2217Codec& codec() { return codec_; }
    void setIntake(Intake intake) { intake_ = intake; }

    // Takes what the socket holds, keeps the user data and answers the
    // server; the number of user bytes it added.
    std::size_t pull();
    // readyRead, though never from inside a readyRead handler: what arrives
    // meanwhile waits for the handler's next read, as on a local port.
    void announce();
    // Telnet commands for the server, handed to the system now.
    void send(const Bytes& wire);
    // What the server sent before the open was done, for a message.
    const Bytes& heldBytes() const { return inbox_; }
    // Drops what has arrived.
    void dropReceived();

    // When the far line will have sent everything written so far.
    std::chrono::steady_clock::time_point lineFreeAt() const { return lineFreeAt_; }
    // The far line's time for `bytes`, with 3 % spare: its clock may run a
    // little slower than ours.
    std::chrono::microseconds lineTime(std::size_t bytes) const;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override { return socket_.bytesToWrite(); }
    // For command-line code that waits in place (the probe); the port's own
    // steps never do.
    bool waitForReadyRead(int msecs) override;
    void setError(const QString& text) { setErrorString(text); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    using Clock = std::chrono::steady_clock;

    QTcpSocket& socket_;
    bool rfc2217_ = false;
    Rfc2217Codec codec_;
    LineSettings settings_;
    Clock::time_point lineFreeAt_{};
    Intake intake_ = Intake::Opening;

    bool announcing_ = false;
    // User data received and not yet read, from inboxRead_ on.
    Bytes inbox_;
    std::size_t inboxRead_ = 0;
    // Counts the pulls that brought user data, for waitForReadyRead().
    unsigned long arrivals_ = 0;
};
