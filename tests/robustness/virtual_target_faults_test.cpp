// The simulator's line faults on its protocol core: noise bursts that travel
// with a reply, and a line that vanishes mid-transfer or mid-upload.

#include "bootstrap_target.h"
#include "loader_images.h"
#include "monitor_target.h"
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vt::NoiseStage;

// One fixed instant serves as the time of the whole exchange, so no test here waits for a real
// clock; only the test with two LOADs moves on from it.
const vt::TimePoint kNow {};

// Each element is one piece as ready() offered it, so a caller sees which bytes go out in the same
// write as well as what they are. The loop relies on ready() giving bytes at kNow whenever the
// line is not empty.
std::vector<Bytes> takeReplies(vt::OutboundLine& out)
{
    std::vector<Bytes> replies;
    while (!out.empty()) {
        const auto ready = out.ready(kNow);
        replies.emplace_back(ready.begin(), ready.end());
        out.consume(ready.size(), kNow);
    }
    return replies;
}

// The host's side of an anywhere-in-RAM session up to the first record.
const Bytes kFirstLoader = buildFirstLoader(Word::fromValue(0xF600), kSecondLoaderLengthField);
const Bytes kSecondLoader = buildSecondLoader(DownloadSettings {});
// The seven bytes add up to 0xE2, and 0x100 - 0xE2 = 0x1E, the checksum the target answers with.
const Bytes kDataRecord { 0x00, 0x03, 0x00, 0x30, 0x02, 0x33, 0x7A };
const std::uint8_t kDataChecksum = 0x1E;
// By the same sum, the answer to this single 0x01 is 0x100 - 0x01 = 0xFF.
const Bytes kEndRecord { 0x01 };

// `expected` is the whole write, noise and answer together, at position `reply`; the answers at
// the other positions must be the quiet ones.
struct NoiseCase {
    const char* name;
    std::vector<std::string_view> options;
    std::size_t reply; // 0 id, 1 first acknowledge, 2 second, 3 and 4 the records' checksums
    Bytes expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of its bytes.
void PrintTo(const NoiseCase& c, std::ostream* os)
{
    *os << c.name;
}

class NoiseBursts : public ::testing::TestWithParam<NoiseCase> { };

// Plays a complete session once per case. The noise must share one write with its reply and must
// leave the other replies, and the session's end, as they are without noise.
TEST_P(NoiseBursts, TravelInTheWriteOfTheirReply)
{
    const NoiseCase& c = GetParam();
    const vt::ParseResult parsed = vt::parseOptions(c.options);
    ASSERT_TRUE(parsed.options) << parsed.error;
    vt::BootstrapTarget target(parsed.options->bootstrap, vt::WirePace {});

    std::vector<std::vector<Bytes>> replies;
    // The output is drained after each message, so replies[i] holds just what message i caused.
    for (const Bytes& sent : { Bytes { 0x00 }, kFirstLoader, kSecondLoader, kDataRecord, kEndRecord }) {
        target.receive(sent, kNow);
        replies.push_back(takeReplies(target.output()));
    }

    const std::vector<std::vector<Bytes>> quiet { { { 0xC5 } }, { { 0x22 } }, { { 0x55 } },
        { { kDataChecksum } }, { { 0xFF } } };
    for (std::size_t i = 0; i < replies.size(); ++i) {
        // The expected list has a single element: noise sent as a write of its own would give two
        // elements and fail, even with the right bytes in the right order.
        if (i == c.reply)
            EXPECT_EQ(replies[i], std::vector<Bytes> { c.expected }) << "reply " << i;
        else
            EXPECT_EQ(replies[i], quiet[i]) << "reply " << i;
    }
    // The noise only travels towards the host, so the target must still take the end record.
    EXPECT_TRUE(target.eofReceived());
}

// The cases also cover the spellings of the option: a value after `=` or as the next argument, and
// bytes run together or parted by a comma or a space. mid-records without a number means the first
// record; @2 means the second, here the end record. The lambda makes the case's name the test's
// suffix.
INSTANTIATE_TEST_SUITE_P(Stages, NoiseBursts,
    ::testing::Values(NoiseCase { "BeforeId", { "--noise", "before-id:A37E" }, 0, { 0xA3, 0x7E, 0xC5 } },
        NoiseCase { "InsteadOfId", { "--no-id", "--noise", "before-id:A3" }, 0, { 0xA3 } },
        NoiseCase { "AfterId", { "--noise=after-id:A3,7E" }, 0, { 0xC5, 0xA3, 0x7E } },
        NoiseCase { "BeforeAck1", { "--noise", "before-ack1:A3" }, 1, { 0xA3, 0x22 } },
        NoiseCase { "AfterAck1", { "--noise", "after-ack1:A3 7E" }, 1, { 0x22, 0xA3, 0x7E } },
        NoiseCase { "BeforeAck2", { "--noise", "before-ack2:A3" }, 2, { 0xA3, 0x55 } },
        NoiseCase { "AfterAck2", { "--noise", "after-ack2:A3" }, 2, { 0x55, 0xA3 } },
        NoiseCase { "MidRecordsFirst", { "--noise", "mid-records:A3" }, 3, { 0xA3, kDataChecksum } },
        NoiseCase { "MidRecordsSecond", { "--noise", "mid-records@2:A37E" }, 4, { 0xA3, 0x7E, 0xFF } }),
    [](const ::testing::TestParamInfo<NoiseCase>& info) { return std::string(info.param.name); });

// The line must not go as soon as the last answer is queued, or the host might lose that answer.
// It goes with the first byte of the following record.
TEST(VanishingLine, BootstrapGoesOnceTheHostBeginsTheRecordAfterTheLastAnswer)
{
    vt::BootstrapOptions options;
    options.vanishAfter = 1;
    vt::BootstrapTarget target(options, vt::WirePace {});
    for (const Bytes& sent : { Bytes { 0x00 }, kFirstLoader, kSecondLoader })
        target.receive(sent, kNow);
    // No record has been answered yet, so the quota is still empty, which is different from a
    // quota of 0.
    EXPECT_EQ(takeReplies(target.output()).size(), 3u); // id, 22, 55
    EXPECT_FALSE(target.readQuota());
    EXPECT_FALSE(target.vanishing());

    target.receive(kDataRecord, kNow);
    EXPECT_EQ(takeReplies(target.output()), std::vector<Bytes> { { kDataChecksum } });
    // The answer is out; the host's next byte shows it was read.
    EXPECT_EQ(target.readQuota(), 1u);
    EXPECT_FALSE(target.vanishing());

    // The end record is a single byte, so it uses up the quota of 1 exactly.
    target.receive(kEndRecord, kNow);
    EXPECT_TRUE(target.vanishing());
    EXPECT_EQ(target.readQuota(), 0u);
    EXPECT_TRUE(takeReplies(target.output()).empty()) << "a record after the vanishing point was answered";
    EXPECT_EQ(target.recordsAnswered(), 1u);
}

// A limit of 0 is not the same as no limit: the quota is 1 as soon as the second loader is
// acknowledged, with no record answered.
TEST(VanishingLine, AfterNoRecordTheFirstRecordByteEndsTheLine)
{
    vt::BootstrapOptions options;
    options.vanishAfter = 0;
    vt::BootstrapTarget target(options, vt::WirePace {});
    for (const Bytes& sent : { Bytes { 0x00 }, kFirstLoader, kSecondLoader })
        target.receive(sent, kNow);
    EXPECT_EQ(target.readQuota(), 1u);
    target.receive(Bytes { 0x00 }, kNow);
    EXPECT_TRUE(target.vanishing());
    // vanishing() is a request to the caller to drop the line; markVanished() settles it and puts
    // the fact in the report.
    target.markVanished();
    EXPECT_FALSE(target.vanishing());
    EXPECT_NE(target.reportJson().find("\"vanished\": true"), std::string::npos) << target.reportJson();
}

// The limit of 10 falls inside the second piece: 6 bytes of 0x11 leave 4, so only the first 4 of
// the 20 bytes of 0x22 may count.
TEST(VanishingLine, MonitorTakesExactlyTheBytesBeforeTheVanishingPoint)
{
    vt::MonitorOptions options;
    options.flashSize = 4096;
    options.vanishAfterBytes = 10;
    vt::MonitorTarget target(options, vt::WirePace {});
    // Commands come off the line in small pieces, so what follows a LOAD is
    // not swallowed before the LOAD starts the count.
    EXPECT_EQ(target.readQuota(), vt::MonitorTarget::kCommandReadPiece);
    const std::string load = "LOAD\r";
    target.receive(Bytes(load.begin(), load.end()), kNow);
    ASSERT_TRUE(target.loading());
    EXPECT_EQ(target.readQuota(), 10u);

    target.receive(Bytes(6, 0x11), kNow);
    EXPECT_EQ(target.readQuota(), 4u);
    EXPECT_FALSE(target.vanishing());
    // This hands over more than the quota on purpose: the target itself has to drop the other 16
    // bytes.
    target.receive(Bytes(20, 0x22), kNow);

    // Reaching the limit does not end the LOAD; the bytes are checked after finish().
    EXPECT_TRUE(target.vanishing());
    EXPECT_TRUE(target.loading());
    EXPECT_EQ(target.readQuota(), 0u);
    target.finish();
    EXPECT_EQ(target.loaded(), 10u);
    // Two bytes beyond the tenth are compared as well; their 0xFF shows that nothing past the
    // limit reached the flash.
    EXPECT_EQ(Bytes(target.flash().begin(), target.flash().begin() + 12),
        (Bytes { 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 0xFF, 0xFF }));
}

// The limit covers all LOADs together: 6 bytes in the first leave 10 - 6 = 4 for the second, and
// the count does not start again.
TEST(VanishingLine, MonitorCountsEveryLoadOnce)
{
    vt::MonitorOptions options;
    options.vanishAfterBytes = 10;
    vt::MonitorTarget target(options, vt::WirePace {});
    const std::string load = "LOAD\r";
    target.receive(Bytes(load.begin(), load.end()), kNow);
    target.receive(Bytes(6, 0x11), kNow);
    target.tick(kNow + std::chrono::seconds(1)); // silence ends the first LOAD
    ASSERT_FALSE(target.loading());
    EXPECT_EQ(target.loaded(), 6u);
    EXPECT_FALSE(target.vanishing());

    // From here the time stays at the second already reached, so the clock never runs backwards
    // for the target.
    target.receive(Bytes(load.begin(), load.end()), kNow + std::chrono::seconds(1));
    EXPECT_EQ(target.readQuota(), 4u);
    target.receive(Bytes(4, 0x22), kNow + std::chrono::seconds(1));
    EXPECT_TRUE(target.vanishing());
}

// Accepted values must land in the options of their own mode, and a refused command line must give
// a message and no options.
TEST(VanishingLine, OptionsAreCheckedAndKeptToTheirMode)
{
    const vt::ParseResult bootstrap = vt::parseOptions(std::vector<std::string_view> {
        "--vanish-after", "3", "--noise", "mid-records@4:00ff", "--noise", "before-id:55" });
    ASSERT_TRUE(bootstrap.options) << bootstrap.error;
    EXPECT_EQ(bootstrap.options->bootstrap.vanishAfter, 3u);
    // Repeated --noise options add up in the order given, so entry 0 is the mid-records one.
    ASSERT_EQ(bootstrap.options->bootstrap.noise.size(), 2u);
    EXPECT_EQ(bootstrap.options->bootstrap.noise[0].stage, NoiseStage::MidRecords);
    EXPECT_EQ(bootstrap.options->bootstrap.noise[0].record, 4u);
    EXPECT_EQ(bootstrap.options->bootstrap.noise[0].bytes, (Bytes { 0x00, 0xFF }));

    // The two delays are separate settings: --record-delay must leave the general delay at 0.
    const vt::ParseResult slow = vt::parseOptions(std::vector<std::string_view> { "--record-delay", "1900" });
    ASSERT_TRUE(slow.options) << slow.error;
    EXPECT_EQ(slow.options->bootstrap.recordDelay.count(), 1900);
    EXPECT_EQ(slow.options->bootstrap.delay.count(), 0);

    const vt::ParseResult monitor = vt::parseOptions(
        std::vector<std::string_view> { "--mode", "monitor", "--vanish-after-bytes", "4096" });
    ASSERT_TRUE(monitor.options) << monitor.error;
    EXPECT_EQ(monitor.options->monitor.vanishAfterBytes, 4096u);

    // In order: an unknown stage, no bytes part, an odd number of digits, digits that are not hex,
    // a record number on a stage other than mid-records, record 0 where counting starts at 1, an
    // empty bytes part, and limits out of range. The last three use an option in the wrong mode;
    // without --mode the mode is bootstrap, so --vanish-after-bytes is refused there.
    const std::vector<std::vector<std::string_view>> refused = {
        { "--noise", "during-id:A3" },
        { "--noise", "before-id" },
        { "--noise", "before-id:A" },
        { "--noise", "before-id:ZZ" },
        { "--noise", "after-id@2:A3" },
        { "--noise", "mid-records@0:A3" },
        { "--noise", "before-id:" },
        { "--vanish-after", "-1" },
        { "--vanish-after-bytes", "0" },
        { "--mode", "monitor", "--vanish-after", "1" },
        { "--vanish-after-bytes", "10" },
        { "--mode", "monitor", "--noise", "before-id:A3" },
    };
    for (const auto& args : refused) {
        const vt::ParseResult result = vt::parseOptions(args);
        EXPECT_FALSE(result.options) << args.back();
        EXPECT_FALSE(result.error.empty()) << args.back();
    }
}

} // namespace
