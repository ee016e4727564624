/*
 * Checks the simulated bootstrap controller byte by byte: a zero byte draws the identification,
 * the first loader 22, the second loader 55, and each record after that its checksum. Tests hand
 * the target bytes with an arrival time and collect replies from its output queue up to a chosen
 * time, so delays and gaps are checked without sleeping. The stages have to be fed in that order;
 * fault options change, delay or withhold answers along the way. Results are read through the
 * accessors and from the JSON report.
 */
#include "bootstrap_target.h"
#include "loader_bytes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;
using vt::BootstrapOptions;
using vt::BootstrapTarget;
using vt::TimePoint;

// The clock stands still: now_ is a plain value that send() uses as the arrival time, and tests of
// timing pass offsets from it.
class BootstrapTargetTest : public ::testing::Test {
protected:
    // Replaces any earlier target, so a loop over cases starts each one with a new controller.
    // With baud 0 the replies take no wire time: a delay of 1900 ms is over at exactly 1900 ms.
    void make(BootstrapOptions options = {}, std::uint32_t baud = 0) {
        target_ = std::make_unique<BootstrapTarget>(std::move(options), vt::WirePace(baud));
    }

    // Feeds bytes arriving at `now` and returns every reply, whenever due.
    ByteVector send(const ByteVector& bytes) {
        target_->receive(bytes, now_);
        return takeOutput(TimePoint::max());
    }

    // The replies whose last bit has left by `until`, handed to the pty at
    // `writtenAt`; by default in time, as if the simulator were never late.
    ByteVector takeOutput(TimePoint until, std::optional<TimePoint> writtenAt = {}) {
        ByteVector out;
        for (;;) {
            // Drains the queue until nothing more is due by `until`. The time given to consume()
            // is the moment of writing, from which lateness and the host's gaps are reckoned.
            const auto ready = target_->output().ready(until);
            if (ready.empty()) {
                return out;
            }
            out.insert(out.end(), ready.begin(), ready.end());
            target_->output().consume(ready.size(), writtenAt.value_or(now_));
        }
    }

    // 00, both loaders with default settings: the controller then serves records.
    void openSession(const vt::BootstrapOptions& options = {}) {
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on
        // without an open session.
        make(options);
        ASSERT_EQ(send({0x00}), ByteVector{0xC5});
        ASSERT_EQ(send(defaultFirstLoader()), ByteVector{0x22});
        ASSERT_EQ(send(secondLoader()), ByteVector{0x55});
    }

    const QJsonObject report() {
        const QByteArray text = QByteArray::fromStdString(target_->reportJson());
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(text, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        return document.object();
    }

    std::unique_ptr<BootstrapTarget> target_;
    TimePoint now_ = TimePoint{} + 10s;
};

struct RecordCase {
    const char* name;
    const char* bytes;     // what the host writes for the record
    std::uint8_t checksum; // the loader's answer
};

// The answer is the two's complement of the sum's low byte: 03 + 30 + 02 + 33 + 7A is E2, so the
// first case expects 1E. A sum of 100 loses its carry and gives 00.
TEST_F(BootstrapTargetTest, AnswersEachRecordWithTheNegatedSumOfItsBytes) {
    openSession();
    // The host's bytes differ from the Intel HEX line in the name: the type comes first, then
    // length, address and data, and the line's checksum is left out. An extended address shrinks
    // to one byte, the high one of a segment (1000 gives 10) or the low one of a linear address
    // (0002 would give 02). The end of file stays last, since the loader serves no records after
    // answering it.
    const RecordCase cases[] = {
        {"data :0300300002337A1E", "00 03 00 30 02 33 7A", 0x1E},
        {"segment :020000021000EC", "02 10", 0xEE},
        {"linear :02000004FFFFFC", "04 FF", 0xFD},
        {"segment sum 100 :02000002FE00FE", "02 FE", 0x00},
        {"empty data record", "00 00 00 00", 0x00},
        {"end of file :00000001FF", "01", 0xFF},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(send(fromHex(c.bytes)), ByteVector{c.checksum});
    }
    EXPECT_TRUE(target_->eofReceived());
    EXPECT_EQ(target_->recordsAnswered(), 6u);
    EXPECT_TRUE(target_->errors().empty());
}

TEST_F(BootstrapTargetTest, RecordsTheLoaderSettings) {
    make();
    SecondLoaderValues values;
    for (int i = 0; i < 10; ++i) {
        // Gives 1100, 2201, 3302 and so on up to AA09, so that swapped registers or swapped bytes
        // show. Index 0 is SYSCON, 2 is ADDRSEL1 and 9 is BUSCON4.
        values.registers[i] = static_cast<std::uint16_t>(0x1100 * (i + 1) + i);  // all distinct
    }
    values.startSegment = 0x03;
    values.startAddress = 0x1234;
    ByteVector first = defaultFirstLoader();
    first[10] = 0x00;  // IRAM start FA00 at both places
    first[11] = 0xFA;
    first[30] = 0x00;
    first[31] = 0xFA;
    send({0x00});
    ASSERT_EQ(send(first), ByteVector{0x22});
    ASSERT_EQ(send(secondLoader(values)), ByteVector{0x55});

    ASSERT_TRUE(target_->registers());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ((*target_->registers())[i], values.registers[i]) << "register " << i;
    }
    ASSERT_TRUE(target_->afterLoad());
    EXPECT_FALSE(target_->afterLoad()->softwareReset);
    EXPECT_EQ(target_->afterLoad()->segment, 0x03);
    EXPECT_EQ(target_->afterLoad()->address, 0x1234);

    const QJsonObject json = report();
    EXPECT_EQ(json["firstLoader"]["iramStart"].toString(), "FA00");
    EXPECT_EQ(json["firstLoader"]["lengthField"].toInt(), 171);
    EXPECT_EQ(json["registers"]["SYSCON"].toString(), "1100");
    EXPECT_EQ(json["registers"]["ADDRSEL1"].toString(), "3302");
    EXPECT_EQ(json["registers"]["BUSCON4"].toString(), "AA09");
    EXPECT_EQ(json["afterLoad"]["segment"].toString(), "03");
    EXPECT_EQ(json["afterLoad"]["address"].toString(), "1234");
}

TEST_F(BootstrapTargetTest, SoftwareResetAfterLoad) {
    make();
    SecondLoaderValues values;
    values.softwareReset = true;
    send({0x00});
    send(defaultFirstLoader());
    ASSERT_EQ(send(secondLoader(values)), ByteVector{0x55});
    ASSERT_TRUE(target_->afterLoad());
    EXPECT_TRUE(target_->afterLoad()->softwareReset);
    EXPECT_TRUE(report()["afterLoad"]["softwareReset"].toBool());
}

// A data record carries 16 address bits, and the latest extended address record supplies the base:
// segment 1000 is shifted left by 4 bits to 10000, linear 0002 by 16 bits to 20000.
TEST_F(BootstrapTargetTest, PlacesDataAtTheExtendedBase) {
    openSession();
    send(fromHex("00 02 00 10 AA BB"));     // 0x000010
    send(fromHex("00 02 00 12 CC DD"));     // continues the run at 0x000012
    send(fromHex("02 10"));                  // segment 1000: base 0x10000
    send(fromHex("00 01 00 30 11"));        // 0x010030
    send(fromHex("04 02"));                  // linear 0002: base 0x20000
    send(fromHex("00 01 FF FF 22"));        // 0x02FFFF
    send(fromHex("02 01"));                  // segment 0100: base 0x1000
    send(fromHex("00 01 00 00 33"));        // 0x001000

    // Segments come sorted by address, not by arrival, and adjoining data are joined: the records
    // at 10 and 12 make one segment, so five data records give four segments.
    const auto segments = target_->memory().segments();
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(segments[0].address, 0x10u);
    EXPECT_EQ(segments[0].data, fromHex("AA BB CC DD"));
    EXPECT_EQ(segments[1].address, 0x1000u);
    EXPECT_EQ(segments[1].data, fromHex("33"));
    EXPECT_EQ(segments[2].address, 0x10030u);
    EXPECT_EQ(segments[3].address, 0x2FFFFu);

    const QJsonArray memory = report()["memory"].toArray();
    ASSERT_EQ(memory.size(), 4);
    EXPECT_EQ(memory[0].toObject()["address"].toInt(), 16);
    EXPECT_EQ(memory[0].toObject()["data"].toString(), "AABBCCDD");
    EXPECT_EQ(report()["recordTypes"]["02"].toInt(), 2);
    EXPECT_EQ(report()["recordLengths"].toArray(), QJsonArray({2, 2, 1, 1, 1}));
}

// The loader counts a record's address in 16 bits.
TEST_F(BootstrapTargetTest, DataPastTheEndOfTheirWindowGoOnAtItsStart) {
    openSession();
    send(fromHex("04 01"));                                            // base 0x10000
    // The sum is 2AB, hence the answer 55. After 1FFFF the address returns to 10000 instead of
    // going on to 20000, which splits the record into two segments.
    EXPECT_EQ(send(fromHex("00 04 FF FE 11 22 33 44")), ByteVector{0x55});  // 1FFFE, 1FFFF, 10000, 10001
    const auto segments = target_->memory().segments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].address, 0x10000u);
    EXPECT_EQ(segments[0].data, fromHex("33 44"));
    EXPECT_EQ(segments[1].address, 0x1FFFEu);
    EXPECT_EQ(segments[1].data, fromHex("11 22"));
}

TEST_F(BootstrapTargetTest, NoiseWithAGapGoesOutAloneAheadOfTheAnswer) {
    BootstrapOptions options;
    // The noise is tied to the second record: the first is answered plainly, then A5 leaves at
    // once and the true answer 20 ms later.
    options.noise = {{vt::NoiseStage::MidRecords, 2, {0xA5}}};
    options.noiseGap = 20ms;
    openSession(options);
    EXPECT_EQ(send(fromHex("02 10")), ByteVector{0xEE});
    target_->receive(fromHex("02 10"), now_);
    EXPECT_EQ(takeOutput(now_ + 19ms), ByteVector{0xA5});
    EXPECT_EQ(takeOutput(now_ + 20ms), ByteVector{0xEE});
    EXPECT_EQ(report()["faults"]["noiseGapMs"].toInt(), 20);
}

TEST_F(BootstrapTargetTest, DamagedFirstLoaderIsReportedByOffsetAndNotAcknowledged) {
    make();
    ByteVector first = defaultFirstLoader();
    // Two wrong bytes among 32 still count as a damaged copy of the expected loader, not as the
    // user's own bootstrap, so userBootstrap() stays empty.
    first[14] = 0x00;  // 9A
    first[27] = 0xF9;  // F8
    send({0x00});
    EXPECT_TRUE(send(first).empty());
    EXPECT_TRUE(send(secondLoader()).empty());

    const auto& mismatches = target_->firstLoaderMismatches();
    ASSERT_EQ(mismatches.size(), 2u);
    EXPECT_EQ(mismatches[0].offset, 14u);
    EXPECT_EQ(mismatches[0].expected, 0x9A);
    EXPECT_EQ(mismatches[0].got, 0x00);
    EXPECT_EQ(mismatches[1].offset, 27u);
    EXPECT_FALSE(target_->userBootstrap());

    // Ends the session before the errors are read. The second error concerns the 172 bytes of the
    // second loader, which came after a first loader that was not accepted.
    target_->finish();
    const QJsonObject json = report();
    EXPECT_FALSE(json["firstLoader"]["ours"].toBool());
    EXPECT_EQ(json["firstLoader"]["mismatches"][0].toObject()["offset"].toInt(), 14);
    EXPECT_EQ(json["firstLoader"]["mismatches"][0].toObject()["expected"].toString(), "9A");
    EXPECT_EQ(json["firstLoader"]["mismatches"][0].toObject()["got"].toString(), "00");
    const QJsonArray errors = json["errors"].toArray();
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].toString().contains("offset 14")) << errors[0].toString().toStdString();
    EXPECT_TRUE(errors[1].toString().contains("172 bytes received after"));
}

TEST_F(BootstrapTargetTest, ForeignBytesAreTheUsersBootstrap) {
    make();
    // As many bytes as the first loader has, 10 to 2F, but unlike it: they are kept whole as the
    // user's bootstrap, with neither an acknowledgement nor an error.
    ByteVector own(32);
    for (std::size_t i = 0; i < own.size(); ++i) {
        own[i] = static_cast<std::uint8_t>(0x10 + i);
    }
    send({0x00});
    EXPECT_TRUE(send(own).empty());
    ASSERT_TRUE(target_->userBootstrap());
    EXPECT_EQ(*target_->userBootstrap(), own);
    EXPECT_TRUE(target_->errors().empty());
    EXPECT_EQ(report()["userBootstrap"].toString().toStdString(), std::string("101112131415161718191A1B1C1D1E1F") +
                                                                       "202122232425262728292A2B2C2D2E2F");
}

TEST_F(BootstrapTargetTest, InternalRamImageIsStoredAtTheIramStart) {
    make();
    ByteVector first = defaultFirstLoader();
    // The length field holds the count less one: AB, or 171, stands for the second loader's 172
    // bytes, and 03 for four. These four are stored at the default IRAM start F600 as an image,
    // with no 55 in reply and no comparison with the second loader.
    first[6] = 0x03;  // four bytes follow
    first[7] = 0x00;
    send({0x00});
    ASSERT_EQ(send(first), ByteVector{0x22});
    EXPECT_TRUE(send(fromHex("DE AD BE EF")).empty());
    ASSERT_TRUE(target_->iramImage());
    EXPECT_EQ(*target_->iramImage(), fromHex("DE AD BE EF"));
    EXPECT_FALSE(target_->secondLoaderChecked());
    const auto segments = target_->memory().segments();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].address, 0xF600u);
    EXPECT_TRUE(report()["secondLoader"].isNull());
}

TEST_F(BootstrapTargetTest, DamagedSecondLoaderIsReportedByOffset) {
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint8_t value;
    };
    // Two bytes come first, then four for each register with its code second, so offset 11 is the
    // code of the third register. Offset 46 holds the 55 that the loader answers with.
    const Case cases[] = {
        {"code byte", 100, 0x00},
        {"register code of ADDRSEL1", 11, 0x0D},
        {"acknowledge byte in the code", 46, 0x54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        ByteVector second = secondLoader();
        const std::uint8_t expected = second[c.offset];
        second[c.offset] = c.value;
        send({0x00});
        send(defaultFirstLoader());
        EXPECT_TRUE(send(second).empty());
        ASSERT_EQ(target_->secondLoaderMismatches().size(), 1u);
        EXPECT_EQ(target_->secondLoaderMismatches()[0].offset, c.offset);
        EXPECT_EQ(target_->secondLoaderMismatches()[0].expected, expected);
        EXPECT_FALSE(target_->secondLoaderOurs());
        EXPECT_FALSE(target_->registers());
        EXPECT_EQ(target_->errors().size(), 1u);
    }
}

TEST_F(BootstrapTargetTest, BadChecksumFaultCountsLinesNotAnswers) {
    BootstrapOptions options;
    options.badChecksums = {{2, 1}, {4, 2}};
    openSession(options);
    const ByteVector record = fromHex("00 01 00 00 5A");  // checksum A5
    const std::uint8_t good = 0xA5;
    // A wrong checksum is the right one with all its bits inverted, here 5A.
    const std::uint8_t bad = good ^ 0xFF;
    const std::uint8_t expected[] = {
        good,            // line 1
        bad, good,       // line 2 and its retry
        good,            // line 3
        bad, bad, good,  // line 4 twice wrong, then right
        good,            // line 5
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(send(record), ByteVector{expected[i]}) << "answer " << i + 1;
    }
    EXPECT_EQ(target_->recordsAnswered(), std::size(expected));
    EXPECT_EQ(target_->recordLengths(), std::vector<std::uint8_t>(std::size(expected), 1)) << "retries count";
}

TEST_F(BootstrapTargetTest, WronglyAnsweredEndOfFileIsServedAgain) {
    BootstrapOptions options;
    options.badChecksums = {{1, 1}};
    openSession(options);
    // The right answer FF inverted is 00. A wrong answer keeps the loader in its record loop, so
    // the host can repeat the record; the right one ends the loop.
    EXPECT_EQ(send({0x01}), ByteVector{0x00});
    EXPECT_EQ(send({0x01}), ByteVector{0xFF});
    EXPECT_TRUE(send({0x01}).empty());  // the loader has left its record loop
}

TEST_F(BootstrapTargetTest, SilentAfterStopsAnsweringButKeepsReading) {
    BootstrapOptions options;
    // Two answers, then none. Later records are still taken in: 77 reaches memory and the end of
    // file is noted, while recordsAnswered() stays at 2.
    options.silentAfter = 2;
    openSession(options);
    EXPECT_EQ(send(fromHex("02 10")), ByteVector{0xEE});
    EXPECT_EQ(send(fromHex("02 10")), ByteVector{0xEE});
    EXPECT_TRUE(send(fromHex("00 01 00 00 77")).empty());
    EXPECT_TRUE(send({0x01}).empty());
    EXPECT_EQ(target_->recordsAnswered(), 2u);
    EXPECT_TRUE(target_->eofReceived());
    EXPECT_EQ(target_->memory().segments().size(), 1u);
}

TEST_F(BootstrapTargetTest, UnknownRecordTypeIsAnErrorWithoutAnswer) {
    openSession();
    // Records are numbered from 1, so the unknown one is record 2. Only its type byte is taken;
    // the next byte is read as a new type, and the end of file is answered.
    send(fromHex("02 10"));
    EXPECT_TRUE(send({0x03}).empty());
    ASSERT_EQ(target_->errors().size(), 1u);
    EXPECT_EQ(target_->errors()[0], "record 2: unknown type 03");
    EXPECT_EQ(send({0x01}), ByteVector{0xFF});
}

TEST_F(BootstrapTargetTest, IdentificationFaults) {
    struct Case {
        const char* name;
        BootstrapOptions options;
        ByteVector answer;
    };
    BootstrapOptions other;
    other.id = 0x7F;
    BootstrapOptions none;
    none.id.reset();
    BootstrapOptions extra;
    extra.id = 0x55;
    extra.idExtra = 0x0A;
    const Case cases[] = {
        {"other id", other, {0x7F}},
        {"no id", none, {}},
        {"extra byte", extra, {0x55, 0x0A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.options);
        EXPECT_EQ(send(fromHex("33 00")), c.answer);  // the 33 before the zero is ignored
        EXPECT_EQ(report()["ignoredBeforeZero"].toString(), "33");
    }
    EXPECT_EQ(send(defaultFirstLoader()), ByteVector{0x22});  // still a working controller
}

TEST_F(BootstrapTargetTest, AcknowledgeFaultsAndDelayAreTimed) {
    BootstrapOptions options;
    options.delay = 1900ms;
    options.ack1Before = 0x33;
    options.ackGap = 100ms;
    options.ack2 = 0x44;
    make(options);

    target_->receive(ByteVector{0x00}, now_);
    EXPECT_TRUE(takeOutput(now_ + 1899ms).empty());
    EXPECT_EQ(takeOutput(now_ + 1900ms), ByteVector{0xC5});

    target_->receive(defaultFirstLoader(), now_);
    // The delay is counted from the arrival of the loader: 33 leaves after 1900 ms, and the real
    // acknowledgement follows ackGap later, at 2000 ms.
    EXPECT_EQ(takeOutput(now_ + 1900ms), ByteVector{0x33});
    EXPECT_TRUE(takeOutput(now_ + 1999ms).empty());
    EXPECT_EQ(takeOutput(now_ + 2000ms), ByteVector{0x22});

    EXPECT_EQ(send(secondLoader()), ByteVector{0x44});
    EXPECT_EQ(report()["faults"]["delayMs"].toInt(), 1900);
    EXPECT_EQ(report()["faults"]["ack1Before"].toString(), "33");
}

TEST_F(BootstrapTargetTest, PacedLineGivesWireTimeAndHostGaps) {
    make({}, 10000);  // one byte per millisecond
    target_->receive(ByteVector{0x00}, now_);
    EXPECT_TRUE(takeOutput(now_ + 999us).empty());
    EXPECT_EQ(takeOutput(now_ + 1ms), ByteVector{0xC5});
    target_->receive(defaultFirstLoader(), now_);
    target_->receive(secondLoader(), now_);
    // All three requests arrived at now_, but the line carries one byte at a time: C5 ends at 1
    // ms, 22 at 2 ms and 55 at 3 ms.
    EXPECT_EQ(takeOutput(now_ + 3ms), fromHex("22 55"));  // queued behind the id byte

    // Each answer leaves 1 ms after its record is in; the next record's first
    // bit starts one byte time before that byte has arrived. The host's gap
    // runs from the moment the answer reached the pty, and the simulator's
    // own lateness in writing it is counted apart.
    const TimePoint t = now_ + 1s;
    target_->receive(fromHex("02 10"), t);                       // answer due t + 1 ms
    EXPECT_EQ(takeOutput(t + 2ms, t + 1500us), ByteVector{0xEE});  // written 0.5 ms late
    target_->receive(ByteVector{0x02}, t + 4ms);                 // first bit at t + 3 ms: gap 1.5 ms
    target_->receive(ByteVector{0x20}, t + 5ms);                 // answer due t + 6 ms
    target_->receive(ByteVector{0x01}, t + 10ms);                // first bit at t + 9 ms: gap 3 ms
    // These are written at now_, earlier than they are due, which counts as in time: the gap after
    // DE runs from t + 6 ms.
    EXPECT_EQ(takeOutput(TimePoint::max()), fromHex("DE FF"));

    const vt::HostGapStats gaps = target_->hostGaps();
    // Three records have two gaps between them; the wait before the first is not counted. The mean
    // is (1500 + 3000) / 2, and of two values the 99th percentile is the larger.
    EXPECT_EQ(gaps.count, 2u);
    EXPECT_DOUBLE_EQ(gaps.meanUs, 2250.0);
    EXPECT_DOUBLE_EQ(gaps.p99Us, 3000.0);
    EXPECT_DOUBLE_EQ(gaps.maxUs, 3000.0);
    const vt::HostGapStats late = target_->replyLateness();
    // EE was 500 us late and DE not at all, averaged over these two. FF, with no record after it,
    // does not enter the mean.
    EXPECT_DOUBLE_EQ(late.meanUs, 250.0);
    EXPECT_DOUBLE_EQ(late.maxUs, 500.0);

    // The bytes in are the zero byte, loaders of 32 and 172 bytes and 5 bytes of records. FF ends
    // at t + 11 ms, and t is 1000 ms after the zero byte, hence 1011.
    const QJsonObject json = report();
    // 210 bytes in and 6 bytes out at 1 ms each.
    EXPECT_DOUBLE_EQ(json["wireTimeMs"].toDouble(), 216.0);
    // From the zero byte to the end of the last answer.
    EXPECT_DOUBLE_EQ(json["sessionMs"].toDouble(), 1011.0);
    EXPECT_EQ(json["hostGaps"]["count"].toInt(), 2);
    EXPECT_DOUBLE_EQ(json["replyLateness"]["maxUs"].toDouble(), 500.0);
}

TEST_F(BootstrapTargetTest, ATurnaroundHoldsEveryAnswerButIsNotTheHostsGap) {
    // Built directly because make() takes no turnaround. An answer has left 3 ms after its
    // request: 2 ms of turnaround and 1 ms on the wire.
    target_ = std::make_unique<BootstrapTarget>(BootstrapOptions{}, vt::WirePace(10000), 2ms);
    target_->receive(ByteVector{0x00}, now_);
    EXPECT_TRUE(takeOutput(now_ + 2999us).empty());
    EXPECT_EQ(takeOutput(now_ + 3ms), ByteVector{0xC5});
    const TimePoint t = now_ + 1s;
    target_->receive(defaultFirstLoader(), t);
    EXPECT_TRUE(takeOutput(t + 2999us).empty());
    EXPECT_EQ(takeOutput(t + 3ms), ByteVector{0x22});
    target_->receive(secondLoader(), t + 10ms);
    EXPECT_EQ(takeOutput(t + 13ms), ByteVector{0x55});

    target_->receive(fromHex("02 10"), t + 20ms);
    EXPECT_TRUE(takeOutput(t + 22999us).empty());
    EXPECT_EQ(takeOutput(t + 23ms, t + 23ms), ByteVector{0xEE});
    // The gap runs from the answer at t + 23 ms to this first bit. Counting the turnaround as the
    // host's would give 3000 us in place of 1000.
    target_->receive(ByteVector{0x01}, t + 25ms);  // first bit at t + 24 ms
    EXPECT_DOUBLE_EQ(target_->hostGaps().meanUs, 1000.0) << "from the answer's arrival at the host";
    EXPECT_DOUBLE_EQ(report()["turnaroundUs"].toDouble(), 2000.0);
}

}  // namespace
