#include "simulated_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using vt::InboundLine;
using vt::OutboundLine;
using vt::TimePoint;
using vt::WirePace;

const TimePoint t0 = TimePoint{} + 1s;

TEST(WirePace, TenBitTimesPerByteWithoutDrift) {
    EXPECT_EQ(WirePace(9600).duration(96), 100ms);
    EXPECT_EQ(WirePace(115200).duration(1), std::chrono::nanoseconds(86805));
    // A million bytes at 115200 baud: exactly 86.8055... s, not a million
    // times a rounded byte time.
    EXPECT_EQ(WirePace(115200).duration(1'000'000), std::chrono::nanoseconds(86'805'555'555));
    EXPECT_EQ(WirePace(0).duration(1'000'000), 0ns);
}

TEST(InboundLine, PacedBytesArriveOneByteTimeApart) {
    InboundLine line{WirePace(10000)};  // 1 ms a byte
    const std::uint8_t bytes[] = {1, 2, 3};
    line.accept(bytes, t0);
    std::vector<std::pair<std::uint8_t, TimePoint>> got;
    const auto sink = [&got](std::span<const std::uint8_t> b, TimePoint at) {
        for (const auto v : b) {
            got.emplace_back(v, at);
        }
    };
    line.deliver(t0 + 2ms, sink);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].second, t0 + 2ms);
    EXPECT_EQ(line.nextArrival(), t0 + 3ms);

    // A chunk read while the line is still busy queues behind it.
    const std::uint8_t more[] = {4};
    line.accept(more, t0 + 2ms);
    line.deliver(t0 + 10ms, sink);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3].second, t0 + 4ms);
    EXPECT_EQ(line.queued(), 0u);
}

TEST(InboundLine, UnpacedChunksArriveWholeAtOnce) {
    InboundLine line{WirePace(0)};
    const std::vector<std::uint8_t> bytes(100000, 0x5A);
    line.accept(bytes, t0);
    std::size_t calls = 0;
    std::size_t total = 0;
    line.deliver(t0, [&](std::span<const std::uint8_t> b, TimePoint at) {
        ++calls;
        total += b.size();
        EXPECT_EQ(at, t0);
    });
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(total, bytes.size());
}

// At the end of a run every queued byte is handed over at once, each still
// with its own arrival: one time for a whole paced chunk would look like a
// pause before it, and a monitor would end its LOAD there.
TEST(InboundLine, EverythingAtTheEndKeepsEachPacedBytesArrival) {
    InboundLine line{WirePace(10000)};  // 1 ms a byte
    const std::vector<std::uint8_t> bytes(600, 0x5A);
    line.accept(bytes, t0);
    std::vector<TimePoint> arrivals;
    line.deliverAll([&arrivals](std::span<const std::uint8_t> b, TimePoint at) {
        arrivals.insert(arrivals.end(), b.size(), at);
    });
    ASSERT_EQ(arrivals.size(), 600u);
    EXPECT_EQ(arrivals[0], t0 + 1ms);
    EXPECT_EQ(arrivals[599], t0 + 600ms);
    EXPECT_EQ(line.queued(), 0u);
}

// A note is due once every byte queued before it has gone to the pty.
TEST(OutboundLine, ANoteIsDueOnceTheBytesBeforeItAreWritten) {
    OutboundLine line{WirePace(10000)};
    line.send(t0, {1, 2, 3});
    line.note("answered");
    line.send(t0, {4});
    EXPECT_TRUE(line.takeNotes().empty());
    line.consume(2, t0 + 2ms);
    EXPECT_TRUE(line.takeNotes().empty());
    line.consume(1, t0 + 3ms);
    EXPECT_EQ(line.takeNotes(), std::vector<std::string>{"answered"});
    EXPECT_TRUE(line.takeNotes().empty());
}

TEST(OutboundLine, RepliesQueueBehindEachOtherAndComeOutByteByByte) {
    OutboundLine line{WirePace(10000)};
    EXPECT_EQ(line.send(t0, {1, 2, 3}), t0 + 3ms);
    EXPECT_EQ(line.send(t0 + 1ms, {4}), t0 + 4ms);  // waits for the line
    EXPECT_EQ(line.send(t0 + 10ms, {5}), t0 + 11ms);

    EXPECT_TRUE(line.ready(t0 + 999us).empty());
    EXPECT_TRUE(line.nextBeginsReply());
    EXPECT_EQ(line.ready(t0 + 2ms).size(), 2u);
    line.consume(1, t0 + 2ms);
    EXPECT_FALSE(line.nextBeginsReply());  // the rest of the same reply
    EXPECT_EQ(line.ready(t0 + 2ms).size(), 1u);
    EXPECT_EQ(line.nextReady(), t0 + 2ms);
    line.consume(1, t0 + 2ms);
    EXPECT_EQ(line.nextReady(), t0 + 3ms);
    EXPECT_FALSE(line.lastWrittenAt());  // no reply written whole yet
    line.consume(line.ready(t0 + 5ms).size(), t0 + 5ms);
    EXPECT_EQ(line.lastWrittenAt(), t0 + 5ms);
    EXPECT_EQ(line.ready(t0 + 5ms).size(), 1u);  // the next reply is a chunk of its own
    EXPECT_TRUE(line.nextBeginsReply());
    line.consume(1, t0 + 6ms);
    EXPECT_EQ(line.lastWrittenAt(), t0 + 6ms);
    EXPECT_EQ(line.nextReady(), t0 + 11ms);
    EXPECT_EQ(line.totalBytes(), 5u);
}

TEST(OutboundLine, ATurnaroundHoldsEveryReplyPastItsDueTime) {
    OutboundLine paced{WirePace(10000), 500us};
    EXPECT_EQ(paced.send(t0, {1}), t0 + 1500us);
    EXPECT_EQ(paced.send(t0, {2}), t0 + 2500us);  // behind the first, held once
    EXPECT_EQ(paced.send(t0 + 10ms, {3}), t0 + 11500us);
    EXPECT_TRUE(paced.ready(t0 + 1499us).empty());
    EXPECT_EQ(paced.ready(t0 + 1500us).size(), 1u);

    OutboundLine unpaced{WirePace(0), 300us};
    EXPECT_EQ(unpaced.send(t0, {1, 2}), t0 + 300us);
    EXPECT_TRUE(unpaced.ready(t0 + 299us).empty());
    EXPECT_EQ(unpaced.ready(t0 + 300us).size(), 2u);
}

}  // namespace
