/*
 * Speaks the client side of telnet with the com port option (RFC 2217) without doing any I/O: the
 * caller sends the bytes that the methods return or append. start() resets the state and gives the
 * opening offers, and decode() splits what arrives into user data and replies, keeping its place
 * in rx_ so a command may be cut anywhere between two calls. The server's answers move the us_ and
 * him_ states; once it agrees to the com port option, the kept settings and queued commands go out
 * in the replies. Counts of answers still due then tell when the settings are confirmed.
 */
#include "rfc2217_codec.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace {

// Telnet commands (RFC 854).
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kIac = 255;

// Options.
constexpr std::uint8_t kBinary = 0;
constexpr std::uint8_t kSuppressGoAhead = 3;
constexpr std::uint8_t kComPort = 44;

// Com port commands as the client sends them; the server answers with the
// same code plus 100.
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kNotifyLineState = 6;
constexpr std::uint8_t kNotifyModemState = 7;
constexpr std::uint8_t kFlowControlSuspend = 8;
constexpr std::uint8_t kFlowControlResume = 9;
constexpr std::uint8_t kPurgeData = 12;
constexpr std::uint8_t kServer = 100;

// SET-CONTROL values.
constexpr std::uint8_t kDtrOn = 8;
constexpr std::uint8_t kDtrOff = 9;
constexpr std::uint8_t kRtsOn = 11;
constexpr std::uint8_t kRtsOff = 12;

// Index of each line setting in the pending counts.
enum Setting { Baud, DataSize, Parity, StopSize };

// The options we take part in, offered at the start in this order: on our
// side (WILL) and asked of the server (DO). Any other is refused.
struct SupportedOption {
    std::uint8_t option;
    bool ours;
    bool theirs;
};
constexpr SupportedOption kSupported[] = {
    {kBinary, true, true},
    {kSuppressGoAhead, true, true},
    {kComPort, true, false},
};

bool supportedByUs(std::uint8_t option)
{
    return std::any_of(std::begin(kSupported), std::end(kSupported),
                       [option](const SupportedOption& entry) { return entry.option == option && entry.ours; });
}

bool supportedByServer(std::uint8_t option)
{
    return std::any_of(std::begin(kSupported), std::end(kSupported),
                       [option](const SupportedOption& entry) { return entry.option == option && entry.theirs; });
}

// Byte by byte: GCC 12 at -O3 takes the inlined initializer-list insert for
// an overflow (-Wstringop-overflow).
void negotiation(Bytes& out, std::uint8_t command, std::uint8_t option)
{
    out.push_back(kIac);
    out.push_back(command);
    out.push_back(option);
}

// IAC SB COM-PORT-OPTION command value IAC SE, with FF in the value doubled.
Bytes comPortCommand(std::uint8_t command, std::initializer_list<std::uint8_t> value)
{
    // DTR on, for example, becomes FF FA 2C 05 08 FF F0. The doubling matters for baud rates,
    // whose four bytes may include FF.
    Bytes out { kIac, kSb, kComPort, command };
    for (std::uint8_t b : value) {
        out.push_back(b);
        if (b == kIac)
            out.push_back(kIac);
    }
    out.insert(out.end(), { kIac, kSe });
    return out;
}

// A rate of zero or less gives 0, and one beyond 32 bits is capped. lineSettingsAsRequested()
// compares answers with this same code.
std::uint32_t baudCode(long baudRate)
{
    if (baudRate <= 0)
        return 0;
    return static_cast<std::uint32_t>(
        std::min<unsigned long>(static_cast<unsigned long>(baudRate), 0xFFFFFFFFul));
}

std::uint8_t dataSizeCode(int dataBits)
{
    // Kept within 5 to 8: a setting of 4 goes out as 5, and 9 as 8.
    return static_cast<std::uint8_t>(std::clamp(dataBits, 5, 8));
}

// Accepts either case; a letter other than o, e, m or s counts as no parity, code 1.
std::uint8_t parityCode(char parity)
{
    switch (std::tolower(static_cast<unsigned char>(parity))) {
    case 'o':
        return 2;
    case 'e':
        return 3;
    case 'm':
        return 4;
    case 's':
        return 5;
    default:
        return 1;
    }
}

std::uint8_t stopSizeCode(int stopBits)
{
    return stopBits == 2 ? 2 : 1;
}

} // namespace

// Forgets everything about an earlier connection, even a half-received command, and returns three
// WILL and two DO offers of 3 bytes each, 15 in all.
Bytes Rfc2217Codec::start(const LineSettings& settings)
{
    *this = Rfc2217Codec {};
    Bytes out;
    for (const SupportedOption& entry : kSupported) {
        if (entry.ours) {
            // Marks the offer as sent, so the server's DO is taken as its answer and not answered
            // again.
            us_[entry.option] = Option::WantYes;
            negotiation(out, kWill, entry.option);
        }
        if (entry.theirs) {
            him_[entry.option] = Option::WantYes;
            negotiation(out, kDo, entry.option);
        }
    }
    // Kept until the server agrees, which sends it.
    setLineSettings(settings);
    return out;
}

Bytes Rfc2217Codec::encode(const Bytes& data)
{
    Bytes out;
    // Leaves room for one doubled byte in 64; data with more FF bytes just makes the vector grow.
    out.reserve(data.size() + data.size() / 64 + 1);
    for (std::uint8_t b : data) {
        // Each FF goes out twice, so the server does not take it for a command: 41 FF 42 becomes
        // 41 FF FF 42.
        out.push_back(b);
        if (b == kIac)
            out.push_back(kIac);
    }
    return out;
}

// Appends to userData and replies without clearing them. The replies have to be sent, since the
// negotiation and the kept settings depend on them.
void Rfc2217Codec::decode(const std::uint8_t* data, std::size_t size, Bytes& userData, Bytes& replies)
{
    const std::uint8_t* end = data + size;
    for (const std::uint8_t* p = data; p != end; ++p) {
        const std::uint8_t byte = *p;
        switch (rx_) {
        case Rx::Data: {
            // Copies the whole run up to the next IAC at once. The pointer then rests on that IAC,
            // and the loop's increment steps past it; without an IAC the state stays Data for the
            // next call.
            const std::uint8_t* iac = std::find(p, end, kIac);
            userData.insert(userData.end(), p, iac);
            if (iac == end)
                return;
            p = iac;
            rx_ = Rx::Iac;
            break;
        }
        case Rx::Iac:
            if (byte == kIac) {
                userData.push_back(kIac);
                rx_ = Rx::Data;
            } else {
                afterIac(byte);
            }
            break;
        case Rx::Will:
            receiveWill(byte, replies);
            rx_ = Rx::Data;
            break;
        case Rx::Wont:
            receiveWont(byte, replies);
            rx_ = Rx::Data;
            break;
        case Rx::Do:
            receiveDo(byte, replies);
            rx_ = Rx::Data;
            break;
        case Rx::Dont:
            receiveDont(byte, replies);
            rx_ = Rx::Data;
            break;
        case Rx::Sb:
        case Rx::SbIac:
            // An IAC inside the block is held back until the next byte explains it: SE ends the
            // block, a second IAC stands for one FF of data, and anything else breaks the block
            // off.
            if (rx_ == Rx::Sb && byte == kIac) {
                rx_ = Rx::SbIac;
                break;
            }
            if (rx_ == Rx::SbIac && byte == kSe) {
                // A block that outgrew the limit is dropped whole rather than read cut short.
                if (!sbOverflow_)
                    subnegotiation();
                sb_.clear();
                rx_ = Rx::Data;
                break;
            }
            if (rx_ == Rx::SbIac && byte != kIac) {
                // IAC and a command inside a subnegotiation: the server
                // never finished it. Drop it and take the command.
                sb_.clear();
                afterIac(byte);
                break;
            }
            // Reached by a plain byte or by the second FF of a doubled pair, so FF FF is stored as
            // one FF. The limit bounds the memory a block without an end can take.
            if (sb_.size() < kMaxSubnegotiation)
                sb_.push_back(byte);
            else
                sbOverflow_ = true;
            rx_ = Rx::Sb;
            break;
        }
    }
}

void Rfc2217Codec::afterIac(std::uint8_t byte)
{
    switch (byte) {
    case kWill:
        rx_ = Rx::Will;
        break;
    case kWont:
        rx_ = Rx::Wont;
        break;
    case kDo:
        rx_ = Rx::Do;
        break;
    case kDont:
        rx_ = Rx::Dont;
        break;
    case kSb:
        sb_.clear();
        sbOverflow_ = false;
        rx_ = Rx::Sb;
        break;
    default:
        // Go-ahead, no-operation, a stray SE and anything unknown carry
        // nothing for a serial line.
        rx_ = Rx::Data;
        break;
    }
}

// Handles the server's offer to use an option on its side, tracked in him_. Only a change of state
// or a first refusal is answered; replying to a mere confirmation could set both ends
// acknowledging each other without end.
void Rfc2217Codec::receiveWill(std::uint8_t option, Bytes& replies)
{
    switch (him_[option]) {
    case Option::Yes:
        return;
    case Option::WantYes:
        him_[option] = Option::Yes;
        return;
    case Option::No:
        if (supportedByServer(option)) {
            him_[option] = Option::Yes;
            negotiation(replies, kDo, option);
        } else if (!refusedHim_[option]) {
            // Remembered, so a server that repeats its offer gets one DONT and then silence.
            refusedHim_.set(option);
            negotiation(replies, kDont, option);
        }
        return;
    }
}

void Rfc2217Codec::receiveWont(std::uint8_t option, Bytes& replies)
{
    if (him_[option] == Option::No)
        return;
    // From Yes this is a withdrawal, which DONT acknowledges; from WantYes it is the server's
    // answer to our DO and needs no reply.
    if (him_[option] == Option::Yes)
        negotiation(replies, kDont, option);
    him_[option] = Option::No;
    if (option == kBinary)
        binaryRefused_ = true;
}

void Rfc2217Codec::receiveDo(std::uint8_t option, Bytes& replies)
{
    switch (us_[option]) {
    case Option::Yes:
        return;
    case Option::WantYes:
        us_[option] = Option::Yes;
        ourOptionChanged(option, Option::WantYes, true, replies);
        return;
    case Option::No:
        if (supportedByUs(option)) {
            us_[option] = Option::Yes;
            // WILL has to precede the settings that ourOptionChanged() may append, so the server
            // sees the option agreed before its first command.
            negotiation(replies, kWill, option);
            ourOptionChanged(option, Option::No, true, replies);
        } else if (!refusedUs_[option]) {
            refusedUs_.set(option);
            negotiation(replies, kWont, option);
        }
        return;
    }
}

void Rfc2217Codec::receiveDont(std::uint8_t option, Bytes& replies)
{
    // Kept because ourOptionChanged() tells a refusal (WantYes before) from a withdrawal (Yes
    // before) by it.
    const Option before = us_[option];
    if (before == Option::No)
        return;
    if (before == Option::Yes)
        negotiation(replies, kWont, option);
    us_[option] = Option::No;
    ourOptionChanged(option, before, false, replies);
}

// Follows up a change on our side of an option. It runs after us_ has been updated, and for the
// com port option it settles what becomes of the kept settings, the queue and the counts.
void Rfc2217Codec::ourOptionChanged(std::uint8_t option, Option before, bool enabled, Bytes& replies)
{
    if (option == kBinary && !enabled)
        binaryRefused_ = true;
    if (option != kComPort)
        return;
    if (enabled) {
        comPortRefused_ = false;
        comPortWithdrawn_ = false;
        // A new agreement: whatever was asked under an earlier one is
        // forgotten on the server's side, so the settings go out again and
        // only this round's answers confirm them.
        pending_.fill(0);
        controlsUnanswered_ = 0;
        if (requested_)
            put(lineSettingsCommand(*requested_), replies);
        // Commands asked for during the negotiation follow the line settings, in the order they
        // were made.
        for (const Command& command : queued_)
            put(command, replies);
    } else if (before == Option::Yes) {
        // Unlike a refusal, a withdrawal lets setLineSettings() go on keeping new settings, ready
        // for a later agreement.
        comPortWithdrawn_ = true;
        // The answers still due can no longer be counted on, so the loss is noted before the count
        // is cleared.
        if (controlsUnanswered_ > 0)
            controlDropped_ = true;
        controlsUnanswered_ = 0;
    } else {
        comPortRefused_ = true;
    }
    // The queue has either just been sent or has no agreement left to wait for.
    queued_.clear();
}

void Rfc2217Codec::subnegotiation()
{
    // Needs at least the option and the command code; a shorter block, or one for another option,
    // is ignored.
    if (sb_.size() < 2 || sb_[0] != kComPort)
        return;
    const std::uint8_t command = sb_[1];
    const std::size_t length = sb_.size() - 2;
    const std::uint8_t* value = sb_.data() + 2;

    // Stops at zero, so an answer nobody asked for cannot make the next request look answered
    // already.
    const auto answered = [this](Setting setting) {
        int& pending = pending_[setting];
        if (pending > 0)
            --pending;
    };
    switch (command) {
    case kServer + kSetBaudRate:
        // The most significant byte comes first: 00 00 25 80 is 9600. An answer of another length
        // is ignored and leaves the request pending.
        if (length == 4) {
            answers_.baudRate = static_cast<std::uint32_t>(value[0]) << 24
                | static_cast<std::uint32_t>(value[1]) << 16 | static_cast<std::uint32_t>(value[2]) << 8
                | value[3];
            answered(Baud);
        }
        break;
    case kServer + kSetDataSize:
        if (length == 1) {
            answers_.dataSize = value[0];
            answered(DataSize);
        }
        break;
    case kServer + kSetParity:
        if (length == 1) {
            answers_.parity = value[0];
            answered(Parity);
        }
        break;
    case kServer + kSetStopSize:
        if (length == 1) {
            answers_.stopSize = value[0];
            answered(StopSize);
        }
        break;
    case kServer + kNotifyLineState:
        if (length == 1)
            answers_.lineState = value[0];
        break;
    case kServer + kNotifyModemState:
        if (length == 1)
            answers_.modemState = value[0];
        break;
    case kServer + kSetControl:
        // Only the answers to our own setting commands count (not the
        // answers to state requests, which we never send).
        if (length == 1 && controlsUnanswered_ > 0)
            --controlsUnanswered_;
        break;
    case kServer + kFlowControlSuspend:
        // Only recorded here; encode() works the same while it is set.
        flowSuspended_ = true;
        break;
    case kServer + kFlowControlResume:
        flowSuspended_ = false;
        break;
    default:
        // Signature and PURGE-DATA answers, mask answers and anything
        // unknown: nothing waits for them.
        break;
    }
}

// Packs all four settings into one Command, so they go out together and put() can count one answer
// due for each.
Rfc2217Codec::Command Rfc2217Codec::lineSettingsCommand(const LineSettings& settings)
{
    const std::uint32_t baud = baudCode(settings.baudRate);
    Command command { comPortCommand(kSetBaudRate,
                          { static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
                              static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud) }),
        Command::Kind::LineSettings };
    for (const Bytes& part : { comPortCommand(kSetDataSize, { dataSizeCode(settings.dataBits) }),
             comPortCommand(kSetParity, { parityCode(settings.parity) }),
             comPortCommand(kSetStopSize, { stopSizeCode(settings.stopBits) }) })
        command.bytes.insert(command.bytes.end(), part.begin(), part.end());
    return command;
}

Bytes Rfc2217Codec::setLineSettings(const LineSettings& settings)
{
    // Kept even while it cannot go out: the next agreement sends it.
    if (us_[kComPort] == Option::No && !comPortWithdrawn_)
        return {};
    // A change made before the agreement replaces the earlier one, so just the latest settings are
    // sent.
    requested_ = settings;
    Bytes out;
    if (us_[kComPort] == Option::Yes)
        put(lineSettingsCommand(settings), out);
    return out;
}

Bytes Rfc2217Codec::setControl(ControlLine line, bool on)
{
    const std::uint8_t value = line == ControlLine::Dtr ? (on ? kDtrOn : kDtrOff) : (on ? kRtsOn : kRtsOff);
    return sendOrQueue({ comPortCommand(kSetControl, { value }), Command::Kind::Control });
}

Bytes Rfc2217Codec::purgeData(Purge which)
{
    return sendOrQueue(
        { comPortCommand(kPurgeData, { static_cast<std::uint8_t>(which) }), Command::Kind::Other });
}

// Sends at once when the option is agreed and queues while our offer is unanswered. After a
// refusal or a withdrawal the command is dropped and the result is empty.
Bytes Rfc2217Codec::sendOrQueue(Command command)
{
    Bytes out;
    if (us_[kComPort] == Option::Yes)
        put(command, out);
    else if (us_[kComPort] == Option::WantYes)
        queued_.push_back(std::move(command));
    return out;
}

// Commands have to go out through here, since this is where the answers due are counted. Those of
// kind Other add nothing, as no one waits for their answers.
void Rfc2217Codec::put(const Command& command, Bytes& out)
{
    out.insert(out.end(), command.bytes.begin(), command.bytes.end());
    if (command.kind == Command::Kind::LineSettings) {
        settingsRequested_ = true;
        // Counts rather than flags: after two changes in a row each stands at 2, so the answers to
        // the first do not confirm the second.
        for (int& pending : pending_)
            ++pending;
    } else if (command.kind == Command::Kind::Control) {
        ++controlsUnanswered_;
    }
}

// True once each setting has been answered, whatever value the server chose. settingsRequested_ is
// needed because the counts are also zero before anything was sent.
bool Rfc2217Codec::lineSettingsConfirmed() const
{
    return settingsRequested_ && comPortAgreed()
        && std::all_of(pending_.begin(), pending_.end(), [](int pending) { return pending == 0; });
}

bool Rfc2217Codec::lineSettingsAsRequested() const
{
    // Compares the codes as sent, not the raw settings: 9 data bits went out as 8, so an answer of
    // 8 counts as a match.
    return lineSettingsConfirmed() && requested_ && answers_.baudRate == baudCode(requested_->baudRate)
        && answers_.dataSize == dataSizeCode(requested_->dataBits)
        && answers_.parity == parityCode(requested_->parity)
        && answers_.stopSize == stopSizeCode(requested_->stopBits);
}

bool Rfc2217Codec::comPortAgreed() const
{
    return us_[kComPort] == Option::Yes;
}
