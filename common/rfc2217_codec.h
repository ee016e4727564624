#pragma once

#include "bytes.h"
#include "serial_port.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// What the server last reported through the com port option, in the wire's
// own codes: parity 1 none, 2 odd, 3 even, 4 mark, 5 space; stop size 1 one,
// 2 two, 3 one and a half. Line and modem state are the notification bit sets.
struct Rfc2217Answers {
    std::optional<std::uint32_t> baudRate;
    std::optional<std::uint8_t> dataSize;
    std::optional<std::uint8_t> parity;
    std::optional<std::uint8_t> stopSize;
    std::optional<std::uint8_t> lineState;
    std::optional<std::uint8_t> modemState;

    bool operator==(const Rfc2217Answers&) const = default;
};

// The client side of a Telnet connection carrying a serial port (Telnet Com
// Port Control, RFC 2217). Pure bytes in, bytes out: the owner moves them
// through its socket and keeps every clock.
//
// The data path is raw both ways: IAC (FF) is doubled and un-doubled, nothing
// else changes, so every byte value passes. The codec asks for BINARY in both
// directions and never translates CR NUL or CR LF, even if the server refuses
// BINARY; binaryRefused() lets the owner treat that as an error.
//
// Telnet negotiation follows the state rules of RFC 1143 without the
// disabling half (we never ask to turn an option off): only a change of state
// is answered, so no negotiation loops. Options we do not support are refused
// once per option and direction; a server repeating the request gets silence.
//
// Com port commands go out only after the server agreed DO COM-PORT-OPTION;
// until then they are queued and come out among the replies of the decode()
// that sees the agreement. A refusal drops them. The line settings asked for
// are kept: a server that withdraws com port control (DONT) and agrees again
// later has forgotten them, so they go out again with every agreement and
// are confirmed only by the answers to that round.
//
// Malformed input never stops the data: a subnegotiation is held up to
// kMaxSubnegotiation bytes, a longer one is dropped while the decoder waits
// for its IAC SE; a subnegotiation cut off by another Telnet command ends
// there and the command counts; an unknown command after IAC is dropped with
// it; a stray SE is ignored. decode() resumes at every byte boundary: input
// split across calls gives what it gives in one call.
class Rfc2217Codec {
public:
    static constexpr std::size_t kMaxSubnegotiation = 64;

    enum class ControlLine { Dtr, Rts };
    enum class Purge : std::uint8_t { Receive = 1, Transmit = 2, Both = 3 };

    // A new connection: forgets everything, then returns the opening bytes
    // (WILL and DO BINARY, WILL and DO SUPPRESS-GO-AHEAD, WILL COM-PORT-OPTION)
    // and queues the four line settings for the server's agreement.
    Bytes start(const LineSettings& settings);

    // User data for the wire: every FF doubled.
    static Bytes encode(const Bytes& data);

    // Takes bytes from the server: appends the user data it carries to
    // userData and the answers due to the server to replies.
    void decode(const std::uint8_t* data, std::size_t size, Bytes& userData, Bytes& replies);
    void decode(const Bytes& data, Bytes& userData, Bytes& replies)
    {
        decode(data.data(), data.size(), userData, replies);
    }

    // Later commands. Each returns the bytes to send now: empty while it
    // waits for the server's agreement (it then comes out among the replies),
    // and dropped before start() or while com port control is refused or
    // withdrawn (ask comPortAgreed() first where that matters).
    Bytes setLineSettings(const LineSettings& settings);
    Bytes setControl(ControlLine line, bool on);
    // Complete for the protocol, though the ports send no purge today: a
    // purge would add bytes to what every session sends.
    Bytes purgeData(Purge which);

    // Every line setting requested has been answered (baud rate, data size,
    // parity, stop size); the answers may differ from the request.
    bool lineSettingsConfirmed() const;
    // Confirmed, and the server reports exactly what was asked last.
    bool lineSettingsAsRequested() const;
    const Rfc2217Answers& answers() const { return answers_; }

    bool comPortAgreed() const;
    // The server refused our offer of com port control and has not agreed
    // since.
    bool comPortRefused() const { return comPortRefused_; }
    // The server agreed, then withdrew com port control, and has not agreed
    // again.
    bool comPortWithdrawn() const { return comPortWithdrawn_; }
    // A SET-CONTROL was still unanswered when the server withdrew com port
    // control: the server may have dropped it. Stays set until start().
    bool controlDropped() const { return controlDropped_; }
    bool binaryRefused() const { return binaryRefused_; }
    // The server asked us to hold our data (FLOWCONTROL-SUSPEND until RESUME).
    // Kept for the record; the stream goes on writing, as it always has.
    bool flowSuspended() const { return flowSuspended_; }

    // Bytes kept between decode() calls: at most kMaxSubnegotiation.
    std::size_t heldBytes() const { return sb_.size(); }

private:
    enum class Option : std::uint8_t { No, WantYes, Yes };
    enum class Rx : std::uint8_t { Data, Iac, Will, Wont, Do, Dont, Sb, SbIac };
    struct Command {
        enum class Kind : std::uint8_t { LineSettings, Control, Other };
        Bytes bytes;
        Kind kind = Kind::Other;
    };
    static Command lineSettingsCommand(const LineSettings& settings);

    void afterIac(std::uint8_t byte);
    void receiveWill(std::uint8_t option, Bytes& replies);
    void receiveWont(std::uint8_t option, Bytes& replies);
    void receiveDo(std::uint8_t option, Bytes& replies);
    void receiveDont(std::uint8_t option, Bytes& replies);
    void ourOptionChanged(std::uint8_t option, Option before, bool enabled, Bytes& replies);
    void subnegotiation();
    Bytes sendOrQueue(Command command);
    void put(const Command& command, Bytes& out);

    std::array<Option, 256> us_ {};
    std::array<Option, 256> him_ {};
    std::bitset<256> refusedUs_;
    std::bitset<256> refusedHim_;

    Rx rx_ = Rx::Data;
    Bytes sb_;
    bool sbOverflow_ = false;

    std::vector<Command> queued_;
    std::array<int, 4> pending_ {};
    bool settingsRequested_ = false;
    // The settings asked for last, sent again on every agreement.
    std::optional<LineSettings> requested_;
    Rfc2217Answers answers_;
    int controlsUnanswered_ = 0;

    bool comPortRefused_ = false;
    bool comPortWithdrawn_ = false;
    bool controlDropped_ = false;
    bool binaryRefused_ = false;
    bool flowSuspended_ = false;
};
