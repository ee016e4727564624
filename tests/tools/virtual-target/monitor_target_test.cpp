/*
 * Drives a simulated flash monitor through its commands and its binary load, and checks the
 * replies, the flash and the report. Time stands still unless a test adds to now_, which send
 * passes along with the bytes, so the silence that ends a load costs no real waiting. target_ is
 * empty at first: each test must build one before it sends anything.
 */
#include "monitor_target.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using vt::MonitorOptions;
using vt::MonitorTarget;
using vt::TimePoint;

class MonitorTargetTest : public ::testing::Test {
protected:
    // Pace 0 gives replies no line time, so a load's silence counts from now_ alone.
    void make(MonitorOptions options = {}) {
        target_ = std::make_unique<MonitorTarget>(options, vt::WirePace(0));
    }

    std::string send(std::string_view text) {
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                  text.size());
        target_->receive(bytes, now_);
        return output();
    }

    std::string output() {
        std::string out;
        for (;;) {
            // The latest possible time makes each queued reply ready, whenever it is due.
            const auto ready = target_->output().ready(TimePoint::max());
            if (ready.empty()) {
                return out;
            }
            out.append(reinterpret_cast<const char*>(ready.data()), ready.size());
            target_->output().consume(ready.size(), now_);
        }
    }

    // LOAD, the data, then the silence that ends it.
    std::string load(std::string_view data) {
        EXPECT_EQ(send("LOAD\r"), "LOAD\r\nREADY\r\n");
        std::string out = send(data);
        // 500 ms is the shortest silence that ends a load. With no further byte coming, tick is
        // what notices it.
        now_ += 500ms;
        target_->tick(now_);
        return out + output();
    }

    std::unique_ptr<MonitorTarget> target_;
    TimePoint now_ = TimePoint{} + 10s;
};

TEST_F(MonitorTargetTest, EchoesAndAnswersCommands) {
    make();
    struct Case {
        const char* sent;
        const char* expected;
    };
    // The cases share one target and run in order. In the UFX case, backspace removes X and delete
    // removes F, so the remaining U plus FD makes UFD. Its literal is split because F and D are
    // hex digits and would otherwise join the \x7f escape.
    const Case cases[] = {
        {"\r", "\r\n> "},
        {"hello\r", "hello\r\n?\r\n> "},
        {"UFD\r", "UFD\r\n\r\n> "},  // nothing loaded: nothing dumped
        {"ufd\r", "ufd\r\n\r\n> "},
        {"ERASE\r", "ERASE\r\nOK\r\n> "},
        {"UFX\b\x7f" "FD\r", "UFX\b \b\b \bFD\r\n\r\n> "},
        {"\r\n", "\r\n> "},  // the line feed of a CR LF terminal is dropped
        {"UFD\n", "UFD\r\n\r\n> "},  // a lone line feed ends a command too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        EXPECT_EQ(send(c.sent), c.expected);
    }
    // One entry for each ended line: the two empty ones count, the dropped line feed does not.
    EXPECT_EQ(target_->commands().size(), 8u);
    EXPECT_EQ(target_->commands()[1], "hello");
}

TEST_F(MonitorTargetTest, LoadTakesEveryByteValueUntilSilenceAndUfdDumpsIt) {
    make();
    std::string data;
    // Every value, CR and FF included, starting with a line feed right after
    // LOAD's carriage return: all of it is data, nothing is echoed or dropped.
    for (int i = 0; i < 256; ++i) {
        // Starts at 0x0A and wraps to 0x00 at i = 246.
        data += static_cast<char>((i + 0x0A) & 0xFF);
    }
    EXPECT_EQ(send("LOAD\r"), "LOAD\r\nREADY\r\n");
    EXPECT_EQ(send(data.substr(0, 100)), "");
    now_ += 499ms;
    EXPECT_EQ(send(data.substr(100)), "");
    now_ += 499ms;
    // 998 ms after the first part the load is still open, because the second part restarted the
    // 500 ms.
    target_->tick(now_);
    EXPECT_TRUE(target_->loading());
    now_ += 1ms;
    EXPECT_EQ(target_->nextTimer(), now_);
    target_->tick(now_);
    EXPECT_EQ(output(), "\r\nOK 256\r\n> ");
    EXPECT_EQ(send("UFD\r"), "UFD\r\n" + data + "\r\n> ");
    EXPECT_EQ(target_->loaded(), 256u);
}

TEST_F(MonitorTargetTest, CommandAfterTheSilenceIsACommandAgain) {
    make();
    send("LOAD\r");
    send("ABC");
    now_ += 600ms;  // no tick in between: the next byte still finds the load over
    // The late byte first closes the load, so the OK answer comes ahead of the echo of UFD.
    EXPECT_EQ(send("UFD\r"), "\r\nOK 3\r\n> UFD\r\nABC\r\n> ");
}

TEST_F(MonitorTargetTest, CorruptFaultInvertsOneDumpedByte) {
    MonitorOptions options;
    options.corruptOffset = 2;
    make(options);
    load("ABCD");
    const std::string dump = send("UFD\r");
    // Offsets count from 0, so the third byte changes: 'C' is 0x43 and goes out as 0xBC. The flash
    // itself keeps the true value, as the fault touches only the dump.
    EXPECT_EQ(dump, std::string("UFD\r\nAB") + static_cast<char>('C' ^ 0xFF) + "D\r\n> ");
    EXPECT_EQ(target_->flash()[2], 'C');
}

TEST_F(MonitorTargetTest, EraseForgetsTheLoadedExtent) {
    make();
    load("ABCD");
    send("ERASE\r");
    EXPECT_EQ(target_->flash()[0], 0xFF);
    // Had the extent survived, this would dump four 0xFF bytes.
    EXPECT_EQ(send("UFD\r"), "UFD\r\n\r\n> ");
}

TEST_F(MonitorTargetTest, LoadBeyondTheFlashIsCutAndReported) {
    MonitorOptions options;
    options.flashSize = 4;
    make(options);
    // OK counts the bytes stored, not the six sent; the two that did not fit show up only in
    // errors().
    EXPECT_EQ(load("ABCDEF"), "\r\nOK 4\r\n> ");
    EXPECT_EQ(send("UFD\r"), "UFD\r\nABCD\r\n> ");
    ASSERT_EQ(target_->errors().size(), 1u);
    EXPECT_NE(target_->errors()[0].find("2 bytes"), std::string::npos);
}

TEST_F(MonitorTargetTest, SilentMonitorNeverAnswers) {
    MonitorOptions options;
    options.silent = true;
    make(options);
    EXPECT_EQ(send("\r"), "");
    // Command and data arrive in one chunk, so the switch to loading must happen in the middle of
    // it.
    EXPECT_EQ(send("LOAD\rABCD"), "");
    now_ += 500ms;
    target_->tick(now_);
    EXPECT_EQ(send("UFD\r"), "");
    // Silence suppresses the replies only: the load was still carried out.
    EXPECT_EQ(target_->loaded(), 4u);
}

TEST_F(MonitorTargetTest, HangUpDuringLoadKeepsWhatArrived) {
    make();
    send("LOAD\r");
    now_ += 250ms;
    send("XYZ");
    // No silence has passed here, so finish itself has to complete the open load.
    target_->finish();
    EXPECT_EQ(target_->loaded(), 3u);

    QJsonParseError error{};
    const QJsonObject json =
        QJsonDocument::fromJson(QByteArray::fromStdString(target_->reportJson()), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(json["mode"].toString(), "monitor");
    EXPECT_EQ(json["flashSize"].toInt(), 1048576);
    EXPECT_EQ(json["loaded"].toInt(), 3);
    EXPECT_EQ(json["commands"].toArray(), QJsonArray({"LOAD"}));
    EXPECT_TRUE(json["errors"].toArray().isEmpty());
    // The first byte to the last, on the line's clock.
    EXPECT_DOUBLE_EQ(json["sessionMs"].toDouble(), 250.0);
}

TEST_F(MonitorTargetTest, LoadSilenceCountsFromTheEndOfReadyOnASlowLine) {
    target_ = std::make_unique<MonitorTarget>(MonitorOptions{}, vt::WirePace(100));  // 100 ms a byte
    target_->receive(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("LOAD\r"), 5),
                     now_);
    // Echo (6 bytes) and READY CR LF (7 bytes) take 1.3 s on this line.
    ASSERT_TRUE(target_->nextTimer());
    // Counted from receipt, the load would time out after 500 ms, while READY is still going out
    // and the client has no cue to send yet.
    EXPECT_EQ(*target_->nextTimer(), now_ + 1300ms + 500ms);
}

}  // namespace
