/*
 * Checks when an echoing target gives its bytes back, on a paced and on an unpaced line. The tests
 * pass made-up times to receive and drain the output queue through take, so nothing waits on a
 * real clock.
 */
#include "loopback_target.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using vt::LoopbackTarget;
using vt::TimePoint;
using vt::WirePace;

const TimePoint t0 = TimePoint{} + 1s;

// Collects what is due by `until`. Separate replies come out as separate chunks, so it asks again
// after each consume until nothing is ready.
std::vector<std::uint8_t> take(LoopbackTarget& target, TimePoint until) {
    std::vector<std::uint8_t> out;
    for (;;) {
        const auto ready = target.output().ready(until);
        if (ready.empty()) {
            return out;
        }
        out.insert(out.end(), ready.begin(), ready.end());
        target.output().consume(ready.size(), until);
    }
}

TEST(LoopbackTarget, EchoesEachPacedByteAsItArrivesPlusTheTurnaround) {
    LoopbackTarget target(WirePace(10000), 300us);  // 1 ms a byte
    // The line hands over each byte when its last bit is in: the echo takes
    // no second byte time, as the plug mirrors the bits while they pass.
    target.receive(std::vector<std::uint8_t>{0x00}, t0 + 1ms);
    target.receive(std::vector<std::uint8_t>{0x0D}, t0 + 2ms);
    target.receive(std::vector<std::uint8_t>{0xFF}, t0 + 3ms);
    // The first byte is in at 1 ms and the turnaround adds 300 us, so its echo is due at 1300 us
    // and no earlier.
    EXPECT_TRUE(take(target, t0 + 1299us).empty());
    EXPECT_EQ(take(target, t0 + 1300us), std::vector<std::uint8_t>{0x00});
    EXPECT_EQ(take(target, t0 + 3300us), (std::vector<std::uint8_t>{0x0D, 0xFF}));

    const QJsonObject report =
        QJsonDocument::fromJson(QByteArray::fromStdString(target.reportJson())).object();
    EXPECT_EQ(report["mode"].toString(), "loopback");
    EXPECT_EQ(report["echoed"].toInt(), 3);
    // Three bytes of 1 ms each: the echoes overlap them and add no wire time.
    EXPECT_DOUBLE_EQ(report["wireTimeMs"].toDouble(), 3.0);
    EXPECT_DOUBLE_EQ(report["turnaroundUs"].toDouble(), 300.0);
}

TEST(LoopbackTarget, UnpacedEchoesAtReceiptWithoutATurnaround) {
    LoopbackTarget target(WirePace(0), 0us);
    const std::vector<std::uint8_t> bytes{0x41, 0x00, 0x0A, 0x0D, 0xFF};
    target.receive(bytes, t0);
    EXPECT_EQ(take(target, t0), bytes);
    EXPECT_EQ(target.echoed(), bytes.size());
}

}  // namespace
