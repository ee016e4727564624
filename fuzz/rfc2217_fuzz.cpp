// The network serial port codec's decoder, fed what a server (or anything
// pretending to be one) sends.
//
// Input: byte 0 picks the codec's state before the stream (bit 0: started,
// bit 1: the server's agreement already seen, bits 2-3: line settings); the
// rest is the stream. It is decoded at once and again in chunks whose lengths
// come from the stream's own bytes.
//
// Invariants: the chunked run gives the same data, replies and state as the
// single call; the held subnegotiation never exceeds its bound; user data
// never outgrows the input and equals it when the input holds no FF; replies
// are only well-formed negotiations (no more than the input's negotiations,
// each refusal at most once) and the four line settings at most once per
// agreement the input holds; three
// bytes (F0 FF F0) bring any state back to data, so nothing stalls it; the
// stream encoded and decoded again is itself.

#include "fuzz_support.h"

#include "rfc2217_codec.h"

#include <algorithm>
#include <set>
#include <utility>

namespace {

constexpr std::uint8_t kIac = 0xFF;
constexpr std::uint8_t kSb = 0xFA;
constexpr std::uint8_t kSe = 0xF0;
constexpr std::uint8_t kWill = 0xFB;
constexpr std::uint8_t kWont = 0xFC;
constexpr std::uint8_t kDo = 0xFD;
constexpr std::uint8_t kDont = 0xFE;

const LineSettings kSettings[] = {
    { 115200, 'n', 8, 1 },
    { 9600, 'e', 7, 2 },
    { 65535, 'o', 5, 1 },
    { 0x7FFFFFFF, 's', 6, 2 },
};

const Bytes kServerAgrees { 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x03, 0xFF,
    0xFD, 0x2C };

Rfc2217Codec prepared(std::uint8_t mode)
{
    Rfc2217Codec codec;
    if (mode & 1)
        codec.start(kSettings[(mode >> 2) & 3]);
    if (mode & 2) {
        Bytes ignored;
        codec.decode(kServerAgrees, ignored, ignored);
    }
    return codec;
}

struct Run {
    Bytes userData;
    Bytes replies;
};

// Chunk lengths 1 to 32, each taken from the first byte of its chunk.
Run decodeInChunks(Rfc2217Codec& codec, const std::uint8_t* data, std::size_t size)
{
    Run run;
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t length = std::min<std::size_t>((data[pos] & 0x1F) + 1u, size - pos);
        codec.decode(data + pos, length, run.userData, run.replies);
        FUZZ_CHECK(codec.heldBytes() <= Rfc2217Codec::kMaxSubnegotiation);
        pos += length;
    }
    return run;
}

bool sameState(const Rfc2217Codec& a, const Rfc2217Codec& b)
{
    return a.answers() == b.answers() && a.lineSettingsConfirmed() == b.lineSettingsConfirmed()
        && a.lineSettingsAsRequested() == b.lineSettingsAsRequested()
        && a.comPortAgreed() == b.comPortAgreed() && a.comPortRefused() == b.comPortRefused()
        && a.comPortWithdrawn() == b.comPortWithdrawn() && a.controlDropped() == b.controlDropped()
        && a.binaryRefused() == b.binaryRefused() && a.flowSuspended() == b.flowSuspended()
        && a.heldBytes() == b.heldBytes();
}

// Upper bound of the negotiations in a stream: every FF followed by WILL,
// WONT, DO or DONT (some may be data or inside a subnegotiation).
std::size_t negotiationsIn(const std::uint8_t* data, std::size_t size)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < size; ++i)
        count += data[i] == kIac && data[i + 1] >= kWill && data[i + 1] <= kDont;
    return count;
}

// Upper bound of the server's agreements to com port control in a stream:
// every FF DO 2C.
std::size_t agreementsIn(const std::uint8_t* data, std::size_t size)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i + 2 < size; ++i)
        count += data[i] == kIac && data[i + 1] == kDo && data[i + 2] == 0x2C;
    return count;
}

void checkReplies(const Bytes& replies, std::size_t negotiationBound, std::size_t agreementBound)
{
    std::set<std::pair<std::uint8_t, std::uint8_t>> refusals;
    std::size_t negotiations = 0;
    int subnegotiations = 0;
    std::size_t i = 0;
    while (i < replies.size()) {
        FUZZ_CHECK(replies.size() - i >= 3 && replies[i] == kIac);
        const std::uint8_t command = replies[i + 1];
        if (command >= kWill && command <= kDont) {
            // Agreements name only our options; refusals of others come once.
            const std::uint8_t option = replies[i + 2];
            const bool ours = option == 0x00 || option == 0x03;
            if (command == kWill)
                FUZZ_CHECK(ours || option == 0x2C);
            else if (command == kDo)
                FUZZ_CHECK(ours);
            else if (!ours && !(command == kWont && option == 0x2C))
                FUZZ_CHECK(refusals.insert({ command, option }).second);
            ++negotiations;
            i += 3;
            continue;
        }
        // Only line settings, control and purge commands, always complete.
        FUZZ_CHECK(command == kSb && replies[i + 2] == 0x2C);
        ++subnegotiations;
        std::size_t j = i + 3;
        for (;;) {
            FUZZ_CHECK(j < replies.size());
            if (replies[j] != kIac) {
                ++j;
                continue;
            }
            FUZZ_CHECK(j + 1 < replies.size() && (replies[j + 1] == kIac || replies[j + 1] == kSe));
            j += 2;
            if (replies[j - 1] == kSe)
                break;
        }
        i = j;
    }
    FUZZ_CHECK(negotiations <= negotiationBound);
    FUZZ_CHECK(subnegotiations % 4 == 0);
    FUZZ_CHECK(static_cast<std::size_t>(subnegotiations / 4) <= agreementBound);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    const std::uint8_t* stream = data + 1;
    const std::size_t length = size - 1;

    Rfc2217Codec whole = prepared(mode);
    Run once;
    whole.decode(stream, length, once.userData, once.replies);
    FUZZ_CHECK(whole.heldBytes() <= Rfc2217Codec::kMaxSubnegotiation);

    Rfc2217Codec chunked = prepared(mode);
    const Run run = decodeInChunks(chunked, stream, length);
    FUZZ_CHECK(run.userData == once.userData);
    FUZZ_CHECK(run.replies == once.replies);
    FUZZ_CHECK(sameState(whole, chunked));

    FUZZ_CHECK(once.userData.size() <= length);
    if (std::find(stream, stream + length, kIac) == stream + length)
        FUZZ_CHECK(once.userData == Bytes(stream, stream + length));
    checkReplies(once.replies, negotiationsIn(stream, length), agreementsIn(stream, length));

    const Bytes resync { kSe, kIac, kSe, 'o', 'k', kIac, kIac };
    Run after;
    whole.decode(resync, after.userData, after.replies);
    FUZZ_CHECK(after.userData.size() >= 3
        && std::equal(after.userData.end() - 3, after.userData.end(), resync.end() - 4));

    const Bytes plain(stream, stream + length);
    const Bytes wire = Rfc2217Codec::encode(plain);
    Rfc2217Codec receiver = prepared(mode);
    const Run back = decodeInChunks(receiver, wire.data(), wire.size());
    FUZZ_CHECK(back.userData == plain);
    FUZZ_CHECK(back.replies.empty());
    return 0;
}
