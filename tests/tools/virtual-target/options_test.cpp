/*
 * Checks how command-line words turn into an options value or a refusal. Each test passes its
 * words through parse and looks at the result, which holds options on success, an error text on
 * refusal, or a help or version flag. Accepted values are compared field by field, while the
 * refusals share one table.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes the arguments alone, without a program name in front. The views point at string literals,
// so they stay valid after the vector is gone.
vt::ParseResult parse(std::vector<std::string_view> args) {
    return vt::parseOptions(args);
}

TEST(VirtualTargetOptions, DefaultsAreAnUnpacedBootstrapTargetAnsweringC5) {
    const auto result = parse({});
    // Stops the test here on failure, since the lines below dereference the optional.
    ASSERT_TRUE(result.options);
    EXPECT_EQ(result.options->mode, vt::Mode::Bootstrap);
    EXPECT_EQ(result.options->baud, 0u);
    EXPECT_EQ(result.options->bootstrap.id, 0xC5);
    EXPECT_EQ(result.options->monitor.flashSize, 1048576u);
    EXPECT_FALSE(result.options->idleExit);
    // A board stays connected unless told otherwise.
    EXPECT_TRUE(result.options->stay);
    EXPECT_FALSE(result.options->thenMonitor);
    EXPECT_FALSE(result.options->events);
}

// The monitor's options go with --then-monitor, whose board runs one.
TEST(VirtualTargetOptions, ThenMonitorTakesTheMonitorsOptions) {
    const auto result = parse({"--then-monitor", "--flash-size", "4096", "--corrupt", "3", "--one-session",
                               "--events"});
    ASSERT_TRUE(result.options) << result.error;
    EXPECT_TRUE(result.options->thenMonitor);
    EXPECT_EQ(result.options->monitor.flashSize, 4096u);
    EXPECT_EQ(result.options->monitor.corruptOffset, 3u);
    // --one-session is what turns stay off; it is on by default.
    EXPECT_FALSE(result.options->stay);
    EXPECT_TRUE(result.options->events);
}

TEST(VirtualTargetOptions, TakesEveryBootstrapFault) {
    // Mixes the accepted spellings. Values may follow as the next word or after an equals sign.
    // Identification and acknowledge bytes are read as hexadecimal with or without 0x, so "33"
    // means 0x33, while counts and times such as 250 are decimal.
    const auto result = parse({"--baud", "115200", "--id=a5", "--id-extra", "0x0A", "--ack1", "33",
                               "--ack2-before", "44", "--ack-gap", "250", "--bad-checksum", "5",
                               "--bad-checksum", "9:2", "--silent-after", "0", "--delay", "1900",
                               "--noise-gap", "20", "--report", "out.json", "--idle-exit", "1.5"});
    ASSERT_TRUE(result.options) << result.error;
    const vt::Options& o = *result.options;
    EXPECT_EQ(o.baud, 115200u);
    EXPECT_EQ(o.bootstrap.id, 0xA5);
    EXPECT_EQ(o.bootstrap.idExtra, 0x0A);
    EXPECT_EQ(o.bootstrap.ack1, 0x33);
    EXPECT_EQ(o.bootstrap.ack2Before, 0x44);
    EXPECT_EQ(o.bootstrap.ackGap.count(), 250);
    // A repeated --bad-checksum adds an entry instead of replacing the last. "5" alone means once,
    // "9:2" means record 9 twice.
    ASSERT_EQ(o.bootstrap.badChecksums.size(), 2u);
    EXPECT_EQ(o.bootstrap.badChecksums[0].record, 5u);
    EXPECT_EQ(o.bootstrap.badChecksums[0].times, 1u);
    EXPECT_EQ(o.bootstrap.badChecksums[1].record, 9u);
    EXPECT_EQ(o.bootstrap.badChecksums[1].times, 2u);
    EXPECT_EQ(o.bootstrap.silentAfter, 0u);
    EXPECT_EQ(o.bootstrap.delay.count(), 1900);
    EXPECT_EQ(o.bootstrap.noiseGap.count(), 20);
    EXPECT_EQ(o.reportPath, "out.json");
    // Given in seconds, kept in milliseconds: 1.5 becomes 1500.
    EXPECT_EQ(o.idleExit->count(), 1500);
}

TEST(VirtualTargetOptions, TakesMonitorOptions) {
    const auto result =
        parse({"--mode", "monitor", "--flash-size", "0x1000", "--silent", "--corrupt", "7"});
    ASSERT_TRUE(result.options) << result.error;
    EXPECT_EQ(result.options->mode, vt::Mode::Monitor);
    // Sizes are decimal unless prefixed: 0x1000 is 4096.
    EXPECT_EQ(result.options->monitor.flashSize, 4096u);
    EXPECT_TRUE(result.options->monitor.silent);
    EXPECT_EQ(result.options->monitor.corruptOffset, 7u);
}

TEST(VirtualTargetOptions, TakesATurnaroundInEveryModeAndTheLoopbackMode) {
    const auto loopback = parse({"--mode", "loopback", "--baud", "115200", "--turnaround-us", "16000"});
    ASSERT_TRUE(loopback.options) << loopback.error;
    EXPECT_EQ(loopback.options->mode, vt::Mode::Loopback);
    EXPECT_EQ(loopback.options->turnaround.count(), 16000);
    // Zero is also the default, so the real check is that an explicit 0 is accepted.
    const auto bootstrap = parse({"--turnaround-us=0"});
    ASSERT_TRUE(bootstrap.options) << bootstrap.error;
    EXPECT_EQ(bootstrap.options->turnaround.count(), 0);
    EXPECT_TRUE(parse({"--mode", "monitor", "--turnaround-us", "1000"}).options);
    EXPECT_EQ(parse({}).options->turnaround.count(), 0);
}

TEST(VirtualTargetOptions, RefusesBadArguments) {
    // Besides malformed values, the table covers limits and combinations. "100" is hexadecimal for
    // 256 and does not fit a byte; a bad-checksum record and its repeat count must both be at
    // least 1. Switches such as --no-id take no value. Options are refused outside their mode, and
    // a bare --silent fails because the default mode is bootstrap.
    const std::vector<std::vector<std::string_view>> cases = {
        {"--mode", "flash"},
        {"--bogus"},
        {"--baud"},
        {"--baud", "0"},
        {"--baud", "fast"},
        {"--id", "100"},
        {"--id", "G1"},
        {"--bad-checksum", "0"},
        {"--bad-checksum", "3:0"},
        {"--bad-checksum", "3:"},
        {"--idle-exit", "-1"},
        {"--no-id=1"},
        {"--id", "C5", "--no-id"},
        {"--mode", "monitor", "--ack1", "33"},
        {"--silent"},
        {"--mode", "monitor", "--flash-size", "0"},
        {"--turnaround-us", "-1"},
        {"--turnaround-us", "10000001"},
        {"--turnaround-us", "1ms"},
        {"--mode", "loopback", "--id", "C5"},
        {"--mode", "loopback", "--silent"},
        {"--mode", "loopback", "--flash-size", "4096"},
        {"--mode", "monitor", "--then-monitor"},
        {"--then-monitor=1"},
        {"stray"},
    };
    for (const auto& args : cases) {
        // Joins the words for the failure message, which would not tell otherwise which entry
        // failed.
        std::string shown;
        for (const auto a : args) {
            shown += std::string(a) + " ";
        }
        const auto result = parse(args);
        EXPECT_FALSE(result.options) << shown;
        // A refusal must also give a reason.
        EXPECT_FALSE(result.error.empty()) << shown;
    }
}

TEST(VirtualTargetOptions, HelpWins) {
    EXPECT_TRUE(parse({"--mode", "monitor", "--help"}).help);
}

TEST(VirtualTargetOptions, VersionWinsOverAnythingElse) {
    // --bogus alone is refused, so an empty error shows that --version overrides it. Options stay
    // empty as well, so a caller has to look at version before treating that as a failure.
    const auto result = parse({"--mode", "monitor", "--version", "--bogus"});
    EXPECT_TRUE(result.version);
    EXPECT_FALSE(result.options);
    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_FALSE(parse({"--mode", "monitor"}).version);
}

}  // namespace
