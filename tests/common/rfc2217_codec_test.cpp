/*
 * Drives the client side of the RFC 2217 codec with hand-written bytes and no connection. The
 * usual path is start, which returns the option offers, then the server's agreement through
 * decode, which releases the line settings, then the server's answers, which confirm them. Most
 * tests begin from a codec that has already agreed and look at the user data, the replies and the
 * state that come out. The decoder keeps its state between calls, so several tests cut the same
 * stream at each position and expect the same result.
 */
#include "rfc2217_codec.h"

#include <gtest/gtest.h>

#include <ostream>

#include <initializer_list>
#include <string>

namespace {

// Wire bytes are written out as numbers: FF IAC, FA SB, F0 SE, FB WILL,
// FC WONT, FD DO, FE DONT; options 00 BINARY, 03 SUPPRESS-GO-AHEAD,
// 2C COM-PORT-OPTION.

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A com port subnegotiation; the value is given as it goes on the wire.
Bytes comPort(std::initializer_list<std::uint8_t> commandAndValue)
{
    // The value is not escaped here, so a caller that wants FF inside it has to write it twice.
    return cat({ Bytes { 0xFF, 0xFA, 0x2C }, Bytes(commandAndValue), Bytes { 0xFF, 0xF0 } });
}

// In order: WILL and DO BINARY, WILL and DO SUPPRESS-GO-AHEAD, then WILL COM-PORT-OPTION. Com port
// control is offered in one direction, by this side.
const Bytes kOffers { 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB,
    0x2C };
// The matching DO and WILL for each offer. DO COM-PORT-OPTION stands last so that a test can hold
// it back by cutting off three bytes.
const Bytes kServerAgrees { 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x03, 0xFF,
    0xFD, 0x2C };

const LineSettings k115200n81 { 115200, 'n', 8, 1 };
// Commands 1 to 4 carry baud rate, data size, parity and stop size. The baud rate is four bytes,
// highest first: 115200 is 00 01 C2 00. Parity 'n' goes out as 1. The server answers with the
// command number plus 100, so 1 comes back as 101, which is 0x65.
const Bytes k115200n81Bytes = cat({ comPort({ 0x01, 0x00, 0x01, 0xC2, 0x00 }), comPort({ 0x02, 0x08 }),
    comPort({ 0x03, 0x01 }), comPort({ 0x04, 0x01 }) });
// The server's answers to them.
const Bytes k115200n81Answers = cat({ comPort({ 0x65, 0x00, 0x01, 0xC2, 0x00 }), comPort({ 0x66, 0x08 }),
    comPort({ 0x67, 0x01 }), comPort({ 0x68, 0x01 }) });

struct Decoded {
    Bytes userData;
    Bytes replies;
};

Decoded feed(Rfc2217Codec& codec, const Bytes& bytes)
{
    // decode appends to its outputs; starting from empty ones leaves just what this call produced.
    Decoded d;
    codec.decode(bytes, d.userData, d.replies);
    return d;
}

// Started and agreed; the settings have gone out, unanswered.
Rfc2217Codec agreedCodec(const LineSettings& settings = k115200n81)
{
    Rfc2217Codec codec;
    codec.start(settings);
    feed(codec, kServerAgrees);
    return codec;
}

Bytes allByteValues()
{
    Bytes all;
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would not
    // end.
    for (int b = 0; b <= 0xFF; ++b)
        all.push_back(static_cast<std::uint8_t>(b));
    return all;
}

TEST(Rfc2217Codec, OffersOptionsAtStartAndSendsSettingsOnceComPortIsAgreed)
{
    Rfc2217Codec codec;
    EXPECT_EQ(codec.start(k115200n81), kOffers);

    // Everything but the final DO COM-PORT-OPTION. These bytes accept offers already made, so they
    // need no reply, and the settings must still be held back.
    const Decoded options = feed(codec, Bytes(kServerAgrees.begin(), kServerAgrees.end() - 3));
    EXPECT_TRUE(options.replies.empty());
    EXPECT_FALSE(codec.comPortAgreed());

    const Decoded agreed = feed(codec, Bytes { 0xFF, 0xFD, 0x2C });
    EXPECT_EQ(agreed.replies, k115200n81Bytes);
    EXPECT_TRUE(codec.comPortAgreed());
    EXPECT_TRUE(agreed.userData.empty());
}

struct SettingsCase {
    const char* name;
    LineSettings settings;
    Bytes expected;
};
void PrintTo(const SettingsCase& c, std::ostream* os)
{
    *os << c.name;
}

class LineSettingsBytes : public testing::TestWithParam<SettingsCase> { };

TEST_P(LineSettingsBytes, AtStartAndLater)
{
    Rfc2217Codec codec;
    codec.start(GetParam().settings);
    EXPECT_EQ(feed(codec, kServerAgrees).replies, GetParam().expected);
    // The second route: the codec has agreed with other settings, and a later change must produce
    // the same four commands at once.
    EXPECT_EQ(agreedCodec().setLineSettings(GetParam().settings), GetParam().expected);
}

// Worked values: 9600 is 0x2580, 300 is 0x012C and 1200 is 0x04B0. Parity n, o, e, m, s goes out
// as 1, 2, 3, 4, 5. For 65535 the value 00 00 FF FF takes six bytes on the wire.
INSTANTIATE_TEST_SUITE_P(Rfc2217Codec, LineSettingsBytes,
    testing::Values(SettingsCase { "b115200_n81", k115200n81, k115200n81Bytes },
        SettingsCase { "b9600_e72", { 9600, 'e', 7, 2 },
            cat({ comPort({ 0x01, 0x00, 0x00, 0x25, 0x80 }), comPort({ 0x02, 0x07 }), comPort({ 0x03, 0x03 }),
                comPort({ 0x04, 0x02 }) }) },
        SettingsCase { "b300_o51", { 300, 'o', 5, 1 },
            cat({ comPort({ 0x01, 0x00, 0x00, 0x01, 0x2C }), comPort({ 0x02, 0x05 }), comPort({ 0x03, 0x02 }),
                comPort({ 0x04, 0x01 }) }) },
        SettingsCase { "b1200_m61", { 1200, 'm', 6, 1 },
            cat({ comPort({ 0x01, 0x00, 0x00, 0x04, 0xB0 }), comPort({ 0x02, 0x06 }), comPort({ 0x03, 0x04 }),
                comPort({ 0x04, 0x01 }) }) },
        // FF inside a value is doubled.
        SettingsCase { "b65535_s82", { 65535, 's', 8, 2 },
            cat({ comPort({ 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF }), comPort({ 0x02, 0x08 }),
                comPort({ 0x03, 0x05 }), comPort({ 0x04, 0x02 }) }) }),
    [](const auto& info) { return std::string(info.param.name); });

struct NegotiationCase {
    const char* name;
    bool started;
    Bytes fromServer;
    Bytes replies;
};
void PrintTo(const NegotiationCase& c, std::ostream* os)
{
    *os << c.name;
}

class Negotiation : public testing::TestWithParam<NegotiationCase> { };

// Each case is answered as given; the same bytes again get no answer at all.
TEST_P(Negotiation, AnswersChangesOnlyOnce)
{
    Rfc2217Codec codec;
    if (GetParam().started)
        codec = agreedCodec();
    EXPECT_EQ(feed(codec, GetParam().fromServer).replies, GetParam().replies);
    // Silence on a repeat keeps two sides from answering each other without end. It holds for
    // refused options as well, so the codec has to remember what it has refused.
    EXPECT_TRUE(feed(codec, GetParam().fromServer).replies.empty());
    EXPECT_TRUE(feed(codec, GetParam().fromServer).replies.empty());
}

// An unwanted DO is refused with WONT and an unwanted WILL with DONT. Turning off an option that
// was on is acknowledged once, while turning off one that was not on gets no answer. WILL
// COM-PORT-OPTION from the server is refused because com port control runs the other way.
INSTANTIATE_TEST_SUITE_P(Rfc2217Codec, Negotiation,
    testing::Values(NegotiationCase { "agreement_repeated", true, kServerAgrees, {} },
        NegotiationCase { "server_asks_first", false,
            { 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x2C },
            { 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x2C } },
        NegotiationCase { "do_echo_refused", true, { 0xFF, 0xFD, 0x01 }, { 0xFF, 0xFC, 0x01 } },
        NegotiationCase { "will_echo_refused", true, { 0xFF, 0xFB, 0x01 }, { 0xFF, 0xFE, 0x01 } },
        NegotiationCase { "server_will_com_port_refused", true, { 0xFF, 0xFB, 0x2C }, { 0xFF, 0xFE, 0x2C } },
        NegotiationCase { "unknown_before_start", false, { 0xFF, 0xFD, 0x18, 0xFF, 0xFB, 0x1F },
            { 0xFF, 0xFC, 0x18, 0xFF, 0xFE, 0x1F } },
        NegotiationCase { "option_ff_refused", true, { 0xFF, 0xFD, 0xFF, 0xFF, 0xFB, 0xFF },
            { 0xFF, 0xFC, 0xFF, 0xFF, 0xFE, 0xFF } },
        NegotiationCase { "dont_binary_acknowledged", true, { 0xFF, 0xFE, 0x00 }, { 0xFF, 0xFC, 0x00 } },
        NegotiationCase { "wont_sga_acknowledged", true, { 0xFF, 0xFC, 0x03 }, { 0xFF, 0xFE, 0x03 } },
        NegotiationCase { "dont_unknown_ignored", true, { 0xFF, 0xFE, 0x01, 0xFF, 0xFC, 0x01 }, {} }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rfc2217Codec, ServerRefusingComPortDropsEveryCommand)
{
    Rfc2217Codec codec;
    codec.start(k115200n81);
    // Empty because the command is queued until the server agrees. The refusal below must discard
    // it, not send it.
    EXPECT_TRUE(codec.setControl(Rfc2217Codec::ControlLine::Dtr, true).empty());
    // DONT COM-PORT-OPTION, then DO and WILL BINARY. The DONT answers an offer that was still
    // open, so it needs no WONT in return.
    const Decoded refused = feed(codec, Bytes { 0xFF, 0xFE, 0x2C, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00 });
    EXPECT_TRUE(refused.replies.empty());
    EXPECT_TRUE(codec.comPortRefused());
    EXPECT_FALSE(codec.comPortAgreed());
    EXPECT_FALSE(codec.binaryRefused());
    EXPECT_TRUE(codec.setLineSettings(k115200n81).empty());
    EXPECT_TRUE(codec.purgeData(Rfc2217Codec::Purge::Both).empty());
    EXPECT_TRUE(feed(codec, k115200n81Answers).replies.empty());
    EXPECT_FALSE(codec.lineSettingsConfirmed());
}

// A SET-CONTROL is answered by the server; one still unanswered when it
// withdraws com port control may have been dropped, and later ones are.
TEST(Rfc2217Codec, ServerWithdrawingComPortDropsCommandsAndTellsOfAnUnansweredControl)
{
    for (const bool answered : { true, false }) {
        SCOPED_TRACE(answered ? "answered" : "unanswered");
        Rfc2217Codec codec = agreedCodec();
        EXPECT_EQ(codec.setControl(Rfc2217Codec::ControlLine::Dtr, true), comPort({ 5, 8 }));
        if (answered)
            feed(codec, comPort({ 105, 8 }));
        // Here the option was already on, so the DONT is a change and is acknowledged with WONT.
        // That also sets the state apart: withdrawn, not refused.
        EXPECT_EQ(feed(codec, Bytes { 0xFF, 0xFE, 0x2C }).replies, (Bytes { 0xFF, 0xFC, 0x2C }));
        EXPECT_TRUE(codec.comPortWithdrawn());
        EXPECT_FALSE(codec.comPortRefused());
        EXPECT_FALSE(codec.comPortAgreed());
        // Command 5 is answered by 105. With that answer in, nothing was pending at the withdrawal
        // and no control counts as dropped.
        EXPECT_EQ(codec.controlDropped(), !answered);
        EXPECT_TRUE(codec.setControl(Rfc2217Codec::ControlLine::Rts, false).empty());
    }
}

// The server forgets the settings with its withdrawal; each new agreement
// gets them again (the latest asked for, even while withdrawn), and only that
// round's answers confirm them. In one read or split anywhere.
TEST(Rfc2217Codec, ServerAgreeingAgainGetsTheLineSettingsAgain)
{
    const Bytes withdrawAndAgree { 0xFF, 0xFE, 0x2C, 0xFF, 0xFD, 0x2C };
    const Bytes replies = cat({ Bytes { 0xFF, 0xFC, 0x2C, 0xFF, 0xFB, 0x2C }, k115200n81Bytes });
    // Both ends are included, so one of the two calls gets all six bytes and the other an empty
    // range.
    for (std::size_t split = 0; split <= withdrawAndAgree.size(); ++split) {
        SCOPED_TRACE("split at " + std::to_string(split));
        Rfc2217Codec codec = agreedCodec();
        Decoded d = feed(codec, Bytes(withdrawAndAgree.begin(), withdrawAndAgree.begin() + split));
        const Decoded rest = feed(codec, Bytes(withdrawAndAgree.begin() + split, withdrawAndAgree.end()));
        d.replies.insert(d.replies.end(), rest.replies.begin(), rest.replies.end());
        EXPECT_EQ(d.replies, replies);
        EXPECT_TRUE(codec.comPortAgreed());
        EXPECT_FALSE(codec.comPortWithdrawn());
        EXPECT_FALSE(codec.lineSettingsConfirmed());
        // One round of answers is enough, although the settings went out twice: those still open
        // from before the withdrawal no longer count.
        feed(codec, k115200n81Answers);
        EXPECT_TRUE(codec.lineSettingsAsRequested());
    }

    Rfc2217Codec codec = agreedCodec();
    feed(codec, Bytes { 0xFF, 0xFE, 0x2C });
    const LineSettings other { 9600, 'e', 7, 2 };
    // Nothing can be sent while the option is withdrawn, but the request must be kept for the next
    // agreement.
    EXPECT_TRUE(codec.setLineSettings(other).empty());
    // A second codec supplies the expected command bytes, so they need not be spelled out again.
    Rfc2217Codec expected = agreedCodec();
    EXPECT_EQ(feed(codec, Bytes { 0xFF, 0xFD, 0x2C }).replies,
        cat({ Bytes { 0xFF, 0xFB, 0x2C }, expected.setLineSettings(other) }));
}

TEST(Rfc2217Codec, RefusedBinaryIsReportedInEitherDirection)
{
    // WONT means the server will not send binary, DONT that it does not want to receive it. Either
    // one is enough to report the refusal.
    for (const Bytes& refusal : { Bytes { 0xFF, 0xFC, 0x00 }, Bytes { 0xFF, 0xFE, 0x00 } }) {
        Rfc2217Codec codec;
        codec.start(k115200n81);
        EXPECT_TRUE(feed(codec, refusal).replies.empty());
        EXPECT_TRUE(codec.binaryRefused());
    }
}

TEST(Rfc2217Codec, SettingsAreConfirmedWhenAllFourAreAnswered)
{
    Rfc2217Codec codec = agreedCodec();
    const Bytes answers = k115200n81Answers;
    const std::size_t each = 10; // the baud answer is 10 bytes, the others 7
    feed(codec, Bytes(answers.begin(), answers.begin() + each));
    EXPECT_EQ(codec.answers().baudRate, 115200u);
    // The answers take 10 + 7 + 7 + 7 = 31 bytes. This piece holds data size and parity, so the
    // stop size is still open and three answers out of four must not confirm.
    feed(codec, Bytes(answers.begin() + each, answers.end() - 7));
    EXPECT_FALSE(codec.lineSettingsConfirmed());
    feed(codec, Bytes(answers.end() - 7, answers.end()));
    EXPECT_TRUE(codec.lineSettingsConfirmed());
    EXPECT_TRUE(codec.lineSettingsAsRequested());
    EXPECT_EQ(codec.answers().dataSize, 8);
    EXPECT_EQ(codec.answers().parity, 1);
    EXPECT_EQ(codec.answers().stopSize, 1);

    // A change waits for its own answers; a server that picks other values
    // confirms them, but not as requested.
    codec.setLineSettings({ 9600, 'e', 7, 2 });
    EXPECT_FALSE(codec.lineSettingsConfirmed());
    // These answers say 115200 n81 while 9600 e72 was asked for, so they confirm a setting that is
    // not the requested one.
    feed(codec, k115200n81Answers);
    EXPECT_TRUE(codec.lineSettingsConfirmed());
    EXPECT_FALSE(codec.lineSettingsAsRequested());
}

TEST(Rfc2217Codec, AnswersBeforeTheSettingsWentOutDoNotConfirmThem)
{
    Rfc2217Codec codec;
    codec.start(k115200n81);
    // The settings are still waiting for the agreement, so these answers cannot belong to them and
    // must not be credited later.
    feed(codec, k115200n81Answers);
    EXPECT_FALSE(codec.lineSettingsConfirmed());
    feed(codec, kServerAgrees);
    EXPECT_FALSE(codec.lineSettingsConfirmed());
    feed(codec, k115200n81Answers);
    EXPECT_TRUE(codec.lineSettingsAsRequested());
}

TEST(Rfc2217Codec, UnaskedAnswersConfirmNothing)
{
    // Without start there are no settings to send. The agreement is still accepted and the baud
    // rate in the answer recorded, but there is no request for it to confirm.
    Rfc2217Codec codec;
    feed(codec, cat({ kServerAgrees, k115200n81Answers }));
    EXPECT_TRUE(codec.comPortAgreed());
    EXPECT_EQ(codec.answers().baudRate, 115200u);
    EXPECT_FALSE(codec.lineSettingsConfirmed());
}

TEST(Rfc2217Codec, TwoRequestsNeedTwoAnswers)
{
    Rfc2217Codec codec = agreedCodec();
    // The same values again, on top of the request made at the agreement. Confirmation has to
    // count answers: matching values alone would let the first round confirm the second request.
    codec.setLineSettings(k115200n81);
    feed(codec, k115200n81Answers);
    EXPECT_FALSE(codec.lineSettingsConfirmed());
    feed(codec, k115200n81Answers);
    EXPECT_TRUE(codec.lineSettingsConfirmed());
}

TEST(Rfc2217Codec, ReadsDoubledFfInAnswersAndNotifications)
{
    Rfc2217Codec codec = agreedCodec({ 65535, 'n', 8, 1 });
    // The baud value arrives as 00 00 FF FF FF FF and must be read as 65535. 0x6A reports the line
    // state and 0x6B the modem state, whose doubled FF is the single value 0xFF.
    feed(codec,
        cat({ comPort({ 0x65, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF }), comPort({ 0x66, 0x08 }),
            comPort({ 0x67, 0x01 }), comPort({ 0x68, 0x01 }), comPort({ 0x6A, 0x60 }),
            comPort({ 0x6B, 0xFF, 0xFF }) }));
    EXPECT_TRUE(codec.lineSettingsAsRequested());
    EXPECT_EQ(codec.answers().lineState, 0x60);
    EXPECT_EQ(codec.answers().modemState, 0xFF);
}

TEST(Rfc2217Codec, FlowControlSuspendAndResume)
{
    Rfc2217Codec codec = agreedCodec();
    // Codes 0x6C and 0x6D suspend and resume the flow. They carry no value, so a subnegotiation
    // with just a code must be accepted here.
    feed(codec, comPort({ 0x6C }));
    EXPECT_TRUE(codec.flowSuspended());
    feed(codec, comPort({ 0x6D }));
    EXPECT_FALSE(codec.flowSuspended());
}

struct CommandCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    Bytes (*make)(Rfc2217Codec&);
    Bytes expected;
};
void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

class Commands : public testing::TestWithParam<CommandCase> { };

TEST_P(Commands, Bytes)
{
    Rfc2217Codec agreed = agreedCodec();
    EXPECT_EQ(GetParam().make(agreed), GetParam().expected);

    // Before the agreement they wait, after the settings.
    Rfc2217Codec waiting;
    waiting.start(k115200n81);
    // The command returns no bytes yet. The agreement then releases the settings first and the
    // waiting command behind them.
    EXPECT_TRUE(GetParam().make(waiting).empty());
    EXPECT_EQ(feed(waiting, kServerAgrees).replies, cat({ k115200n81Bytes, GetParam().expected }));
}

using Line = Rfc2217Codec::ControlLine;
using Purge = Rfc2217Codec::Purge;

// The numbers are decimal. Command 5 sets a control line: 8 and 9 switch DTR on and off, 11 and 12
// do so for RTS. Command 12 purges: 1 receive, 2 transmit, 3 both.
INSTANTIATE_TEST_SUITE_P(Rfc2217Codec, Commands,
    testing::Values(CommandCase { "dtr_on", [](Rfc2217Codec& c) { return c.setControl(Line::Dtr, true); },
                        comPort({ 5, 8 }) },
        CommandCase {
            "dtr_off", [](Rfc2217Codec& c) { return c.setControl(Line::Dtr, false); }, comPort({ 5, 9 }) },
        CommandCase {
            "rts_on", [](Rfc2217Codec& c) { return c.setControl(Line::Rts, true); }, comPort({ 5, 11 }) },
        CommandCase {
            "rts_off", [](Rfc2217Codec& c) { return c.setControl(Line::Rts, false); }, comPort({ 5, 12 }) },
        CommandCase { "purge_receive", [](Rfc2217Codec& c) { return c.purgeData(Purge::Receive); },
            comPort({ 12, 1 }) },
        CommandCase { "purge_transmit", [](Rfc2217Codec& c) { return c.purgeData(Purge::Transmit); },
            comPort({ 12, 2 }) },
        CommandCase {
            "purge_both", [](Rfc2217Codec& c) { return c.purgeData(Purge::Both); }, comPort({ 12, 3 }) }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rfc2217Codec, EncodeDoublesOnlyFf)
{
    const Bytes all = allByteValues();
    const Bytes encoded = Rfc2217Codec::encode(all);
    // FF is the last of the 256 values, so doubling it adds one FF at the very end.
    EXPECT_EQ(encoded, cat({ all, Bytes { 0xFF } }));
    EXPECT_EQ(Rfc2217Codec::encode(Bytes { 0xFF, 0xFF, 0x0D, 0x00 }),
        (Bytes { 0xFF, 0xFF, 0xFF, 0xFF, 0x0D, 0x00 }));
}

// Every byte value, FF doubled as a server sends it, comes out unchanged
// however the stream is cut; CR NUL and CR LF stay as they are.
TEST(Rfc2217Codec, EveryByteValuePassesThroughDecodeAtEverySplit)
{
    // The tail puts CR, NUL and LF next to each other and to FF, where a decoder that treats line
    // ends or escapes specially would lose or change a byte.
    const Bytes data = cat({ allByteValues(), Bytes { 0x0D, 0x00, 0x0D, 0x0A, 0xFF, 0x0D, 0xFF, 0x00 } });
    const Bytes wire = Rfc2217Codec::encode(data);
    for (std::size_t split = 0; split <= wire.size(); ++split) {
        Rfc2217Codec codec = agreedCodec();
        Decoded d;
        codec.decode(wire.data(), split, d.userData, d.replies);
        codec.decode(wire.data() + split, wire.size() - split, d.userData, d.replies);
        ASSERT_EQ(d.userData, data) << "split at " << split;
        ASSERT_TRUE(d.replies.empty());
    }
    // Not started and with no option agreed, the codec must still pass data through unchanged.
    Rfc2217Codec fresh;
    Decoded d;
    for (std::uint8_t b : wire)
        fresh.decode(&b, 1, d.userData, d.replies);
    EXPECT_EQ(d.userData, data);
}

struct MalformedCase {
    const char* name;
    Bytes junk;
    Bytes userData; // what the junk itself delivers
    Bytes replies;
};
void PrintTo(const MalformedCase& c, std::ostream* os)
{
    *os << c.name;
}

class Malformed : public testing::TestWithParam<MalformedCase> { };

// Junk, then data: the data arrive intact, in one call or cut anywhere, and
// the codec still takes answers afterwards.
TEST_P(Malformed, KeepsTheFollowingData)
{
    // These are wire bytes: FF FF stands for one FF, which is why the expected data are a byte
    // shorter.
    const Bytes data = { 'o', 'k', 0xFF, 0xFF, 0x00, 0x0D };
    // The answers at the end show that the decoder is back in step: they confirm the settings only
    // if the junk has not swallowed or shifted them.
    const Bytes wire = cat({ GetParam().junk, data, k115200n81Answers });
    const Bytes expected = cat({ GetParam().userData, { 'o', 'k', 0xFF, 0x00, 0x0D } });
    for (std::size_t split = 0; split <= wire.size(); ++split) {
        Rfc2217Codec codec = agreedCodec();
        Decoded d;
        codec.decode(wire.data(), split, d.userData, d.replies);
        codec.decode(wire.data() + split, wire.size() - split, d.userData, d.replies);
        ASSERT_EQ(d.userData, expected) << "split at " << split;
        ASSERT_EQ(d.replies, GetParam().replies) << "split at " << split;
        ASSERT_TRUE(codec.lineSettingsAsRequested()) << "split at " << split;
        // No part of an unfinished or overlong subnegotiation may stay in the buffer once the
        // stream has moved on.
        ASSERT_EQ(codec.heldBytes(), 0u);
    }
}

Bytes overlong(std::size_t size)
{
    // Begins like a valid answer of 9600 baud, then is filled up with 'x'. The size counts the
    // opening FF FA but not the closing FF F0.
    Bytes sb { 0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0x25, 0x80 };
    sb.resize(size, 'x');
    return cat({ sb, Bytes { 0xFF, 0xF0 } });
}

// A command inside an unfinished subnegotiation ends it and is then handled itself: FF FD 01 is
// answered with FF FC 01. Answers of the wrong length are ignored, such as a baud rate of three
// bytes. With 3 + kMaxSubnegotiation, the part after FF FA is one byte over the limit.
INSTANTIATE_TEST_SUITE_P(Rfc2217Codec, Malformed,
    testing::Values(MalformedCase { "unknown_command", { 'a', 0xFF, 0x10, 'b' }, { 'a', 'b' }, {} },
        MalformedCase { "stray_se", { 'a', 0xFF, 0xF0, 'b' }, { 'a', 'b' }, {} },
        MalformedCase { "go_ahead_nop_break", { 0xFF, 0xF9, 0xFF, 0xF1, 0xFF, 0xF3 }, {}, {} },
        MalformedCase { "empty_subnegotiation", { 0xFF, 0xFA, 0xFF, 0xF0 }, {}, {} },
        MalformedCase { "option_only", { 0xFF, 0xFA, 0x2C, 0xFF, 0xF0 }, {}, {} },
        MalformedCase { "answer_without_value", { 0xFF, 0xFA, 0x2C, 0x65, 0xFF, 0xF0 }, {}, {} },
        MalformedCase {
            "short_baud_answer", { 0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x25, 0x80, 0xFF, 0xF0 }, {}, {} },
        MalformedCase { "long_parity_answer", { 0xFF, 0xFA, 0x2C, 0x67, 0x03, 0x03, 0xFF, 0xF0 }, {}, {} },
        MalformedCase { "other_option", { 0xFF, 0xFA, 0x18, 0x01, 0xFF, 0xF0 }, {}, {} },
        MalformedCase { "client_codes_from_server", comPort({ 0x01, 0x00, 0x00, 0x25, 0x80 }), {}, {} },
        MalformedCase { "unknown_server_code", comPort({ 0x7F, 0x01 }), {}, {} },
        MalformedCase { "unfinished_then_negotiation", { 0xFF, 0xFA, 0x2C, 0x65, 0x00, 0xFF, 0xFD, 0x01 }, {},
            { 0xFF, 0xFC, 0x01 } },
        MalformedCase {
            "unfinished_then_unknown_command", { 0xFF, 0xFA, 0x2C, 0x65, 0xFF, 0x10, 'a' }, { 'a' }, {} },
        MalformedCase { "unfinished_then_new_one",
            { 0xFF, 0xFA, 0x2C, 0x65, 0x00, 0xFF, 0xFA, 0x2C, 0x6A, 0x10, 0xFF, 0xF0 }, {}, {} },
        MalformedCase {
            "overlong_at_limit_plus_one", overlong(3 + Rfc2217Codec::kMaxSubnegotiation), {}, {} },
        MalformedCase { "overlong", overlong(1000), {}, {} }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rfc2217Codec, OverlongSubnegotiationHoldsABoundedBuffer)
{
    Rfc2217Codec codec = agreedCodec();
    Decoded d;
    const Bytes start { 0xFF, 0xFA, 0x2C, 0x6A };
    codec.decode(start, d.userData, d.replies);
    // The filler holds no FF, so the subnegotiation stays open through 64 chunks of 4096 bytes,
    // 262144 in total, while the held bytes must stay within the limit.
    const Bytes chunk(4096, 0x41);
    for (int i = 0; i < 64; ++i) {
        codec.decode(chunk, d.userData, d.replies);
        ASSERT_LE(codec.heldBytes(), Rfc2217Codec::kMaxSubnegotiation);
    }
    codec.decode(Bytes { 0xFF, 0xF0, 'z' }, d.userData, d.replies);
    EXPECT_EQ(d.userData, (Bytes { 'z' }));
    // An overlong notification is dropped as a whole; its first bytes must not be taken as a line
    // state.
    EXPECT_FALSE(codec.answers().lineState.has_value());
}

// A whole session's stream, fed in every two-part cut and byte by byte, gives
// the same data, replies and state as fed at once.
TEST(Rfc2217Codec, DecodeResumesAtEveryByteBoundary)
{
    Rfc2217Codec reference;
    reference.start(k115200n81);
    // Joins data before the agreement, refused options, answers, an unfinished subnegotiation, an
    // overlong one and a stray FF F0. The last FF makes the 'e' of "end" a command byte instead of
    // data.
    const Bytes wire = cat({ text("early"), kServerAgrees, { 0xFF, 0xFD, 0x01, 0xFF, 0xFB, 0x01 },
        k115200n81Answers, { 0xFF, 0xFA, 0x2C, 0x65, 0xFF, 0x10 }, Rfc2217Codec::encode(allByteValues()),
        comPort({ 0x6B, 0xFF, 0xFF }), overlong(200), { 0xFF, 0xF0, 0xFF }, text("end") });
    Decoded whole;
    reference.decode(wire, whole.userData, whole.replies);

    // Compares with the undivided run, not with written-out bytes. A failed ASSERT leaves just
    // this lambda, so the loop goes on with the next split.
    const auto check = [&](Rfc2217Codec& codec, const Decoded& d, const std::string& how) {
        ASSERT_EQ(d.userData, whole.userData) << how;
        ASSERT_EQ(d.replies, whole.replies) << how;
        ASSERT_TRUE(codec.lineSettingsAsRequested()) << how;
        ASSERT_EQ(codec.answers().modemState, reference.answers().modemState) << how;
    };
    for (std::size_t split = 0; split <= wire.size(); ++split) {
        Rfc2217Codec codec;
        codec.start(k115200n81);
        Decoded d;
        codec.decode(wire.data(), split, d.userData, d.replies);
        codec.decode(wire.data() + split, wire.size() - split, d.userData, d.replies);
        check(codec, d, "split at " + std::to_string(split));
    }
    Rfc2217Codec codec;
    codec.start(k115200n81);
    Decoded d;
    // One byte per call puts a boundary inside each sequence at once, which a cut in two cannot
    // do.
    for (std::uint8_t b : wire)
        codec.decode(&b, 1, d.userData, d.replies);
    check(codec, d, "byte by byte");
}

TEST(Rfc2217Codec, StartForgetsThePreviousConnection)
{
    Rfc2217Codec codec = agreedCodec();
    feed(codec, k115200n81Answers);
    // Leaves two things behind: com port control withdrawn, and a subnegotiation opened but not
    // closed.
    feed(codec, Bytes { 0xFF, 0xFE, 0x2C, 0xFF, 0xFA, 0x2C });
    EXPECT_EQ(codec.start(k115200n81), kOffers);
    EXPECT_FALSE(codec.comPortRefused());
    EXPECT_FALSE(codec.lineSettingsConfirmed());
    EXPECT_FALSE(codec.answers().baudRate.has_value());
    // If start kept the open subnegotiation, these four bytes would be taken as part of it and not
    // come out as data.
    EXPECT_EQ(feed(codec, text("data")).userData, text("data"));
}

} // namespace
