// The record-by-record transfer of an AnywhereInRam session: what each record
// writes, the checksum answers, retries, stops and faults of the file.

#include "session_fixture.h"

#include <optional>

namespace {

// Plays the target's side of a download: a test brings the session to the transfer, hands in
// answer bytes, and compares the port's writes, the session state and the log. A record goes out
// once the one before it has been answered, so answers must come in file order, and after a first
// wrong answer the quiet wait has to end before the line is sent again. A fault, or a second wrong
// answer to the same line, marks the session stopped but leaves the timer running. The timer's
// expiry then ends the session, with no verdict after a stop and with the success block once the
// end-of-file record has been answered.
const std::string kWriteFault = framedText({"     Writing to the serial port failed !"});

// ---------------------------------------------------------------------------
// One record: its writes and the checksum byte it awaits

struct RecordCase {
    const char* name;
    // Given without its line end; the test adds that and an end-of-file record after it.
    std::string line;
    // One entry per write call, so the split matters as well as the bytes: type, then count and
    // address, then data for a data record; type and high address byte for types 02 and 04; the
    // type alone for end-of-file.
    std::vector<Bytes> writes;
    std::optional<int> checksum;  // none: a hex-file fault
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of the struct's bytes.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class RecordTest : public SessionTest, public ::testing::WithParamInterface<RecordCase> {};

// Two paths: a record that cannot be sent must stop the session with nothing written, and any
// other must be written and then accepted on its checksum byte, after which the file runs on to
// success.
TEST_P(RecordTest, WritesTheRecordAndAwaitsItsChecksum)
{
    const RecordCase& c = GetParam();
    runToTransfer(c.line + "\r\n:00000001FF\r\n");
    EXPECT_EQ(recordWrites(), c.writes);

    if (!c.checksum) {
        EXPECT_TRUE(engine.session().stopped);
        EXPECT_TRUE(timer.running());
        receive({0x00});  // nothing more is sent once stopped
        EXPECT_EQ(recordWrites(), c.writes);
        // The stop alone does not end the session; the fault is followed by the timer's expiry,
        // which brings it back to idle.
        expireAndExpectIdle();
        EXPECT_EQ(log.text(), anywhereOpeningLog(kBrennaBlock) + kHexFault);
        EXPECT_EQ(engine.lastVerdict(), Verdict::None);
        return;
    }

    EXPECT_EQ(engine.session().expectedChecksum, *c.checksum);
    EXPECT_TRUE(engine.session().checksumPending);
    // Reading front() is allowed only here: the cases with no writes have no checksum either and
    // have returned above.
    const bool endOfFile = c.writes.front() == bytesOf({0x01});
    receive({*c.checksum});
    if (endOfFile) {
        EXPECT_TRUE(log.text().ends_with(anywhereOpeningLog(kBrennaBlock) + kWholeFile));
    } else {
        EXPECT_TRUE(log.text().ends_with(lineOk(1)));
        // Answers the end-of-file record that the test put after the line; the endOfFile case
        // needs no such answer, since its own line was already that record.
        receive({0xFF});
    }
    // The success block is logged at the expiry, not at the last answer: before it the log ends
    // with the whole-file block.
    expireAndExpectIdle();
    EXPECT_TRUE(log.text().ends_with(kWholeFile + kSuccess));
}

std::vector<RecordCase> recordCases()
{
    // For address records the awaited byte is not the line's checksum field but the two's
    // complement of the two bytes sent, as the low address byte stays behind. Segment: 02 + 10 =
    // 12, so EE, though the line says EC. Linear: 04 + FF = 103, so FD. 02 + FE = 100 wraps to 00.
    // An empty line goes out as a data record of no bytes at address 0.
    return {
        {"data", ":0300300002337A1E",
         {bytesOf({0x00}), bytesOf({0x03, 0x00, 0x30}), bytesOf({0x02, 0x33, 0x7A})}, 0x1E},
        {"endOfFile", ":00000001FF", {bytesOf({0x01})}, 0xFF},
        {"segment", ":020000021000EC", {bytesOf({0x02}), bytesOf({0x10})}, 0xEE},
        {"linear", ":02000004FFFFFC", {bytesOf({0x04}), bytesOf({0xFF})}, 0xFD},
        {"segmentSumWraps", ":02000002FE00FE", {bytesOf({0x02}), bytesOf({0xFE})}, 0x00},
        // The file's checksum field is used as it stands, never recomputed.
        {"dataChecksumTakenFromTheLine", ":0300300002337A55",
         {bytesOf({0x00}), bytesOf({0x03, 0x00, 0x30}), bytesOf({0x02, 0x33, 0x7A})}, 0x55},
        {"emptyLine", "", {bytesOf({0x00}), bytesOf({0x00, 0x00, 0x00}), Bytes{}}, 0x00},
        {"lowerCaseDigits", ":0100ff00abcd", {bytesOf({0x00}), bytesOf({0x01, 0x00, 0xFF}), bytesOf({0xAB})}, 0xCD},
        {"type03", ":0400000300003800C1", {}, std::nullopt},
        {"type05", ":04000005000000CD2A", {}, std::nullopt},
    };
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// a new case's name must keep to that.
INSTANTIATE_TEST_SUITE_P(Records, RecordTest, ::testing::ValuesIn(recordCases()),
                         [](const auto& info) { return std::string{info.param.name}; });

// ---------------------------------------------------------------------------
// Checksum answers

TEST_F(SessionTest, AWrongChecksumSendsTheLineOnceMore)
{
    runToTransfer(":0300300002337A1E\r\n:00000001FF\r\n");
    receive({0x1F});
    const std::vector<Bytes> record{bytesOf({0x00}), bytesOf({0x03, 0x00, 0x30}),
                                    bytesOf({0x02, 0x33, 0x7A})};
    // The wrong answer by itself must not trigger the second sending; the writes still hold the
    // record once.
    EXPECT_EQ(recordWrites(), record) << "not again before the line is quiet";
    endQuietWait();
    std::vector<Bytes> twice = record;
    twice.insert(twice.end(), record.begin(), record.end());
    EXPECT_EQ(recordWrites(), twice);
    EXPECT_TRUE(engine.session().retryUsed);
    receive({0x1E});
    receive({0xFF});
    expireAndExpectIdle();

    EXPECT_EQ(log.text(), anywhereOpeningLog(kBrennaBlock) + kRetryBlock + lineOk(1) + kWholeFile + kSuccess);
    // The retry mark does not outlive the line it was used on.
    EXPECT_FALSE(engine.session().retryUsed);
}

// A stray byte on the line just ahead of the target's answer to line 3 is
// taken for that answer. The line goes again only once the real answer, which
// comes after the stray byte, has had its time and has been dropped; so every
// later answer meets its own record. Were the record sent again at once, the
// answer to the first sending would count for the second and the answer to
// the second for line 4, which carries the same checksum byte: a wrong answer
// to line 4 would then count for the end-of-file record, the end-of-file
// record would go out twice, and line 4 would never be sent again.
TEST_F(SessionTest, AStrayByteAheadOfAnAnswerLeavesEveryLaterAnswerWithItsRecord)
{
    Bytes third = countingBytes(0x40);
    Bytes fourth = third;
    fourth[0] = static_cast<std::uint8_t>(fourth[0] - 0x10);  // 16 bytes further on, the same checksum
    const std::string lines[] = {dataRecord(0x0000, countingBytes(0x00)), dataRecord(0x0010, countingBytes(0x10)),
                                 dataRecord(0x0020, third), dataRecord(0x0030, fourth)};
    // Counted from one, the checksum of a 16-byte record starts at column 42: colon 1, count 2,
    // address 4, type 2 and data 32 characters come before it.
    const int checksum3 = static_cast<int>(hexField(lines[2], 42));
    ASSERT_EQ(hexField(lines[3], 42), hexField(lines[2], 42));
    runToTransfer(lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n" + lines[3] + "\r\n:00000001FF\r\n");
    receive({engine.session().expectedChecksum});
    receive({engine.session().expectedChecksum});
    const std::size_t beforeLine3 = port.writes().size() - 3;

    receive({0xA5});  // the stray byte
    EXPECT_TRUE(log.text().ends_with(lineOk(2) + kRetryBlock));
    ASSERT_TRUE(timer.period().has_value());
    EXPECT_LT(*timer.period(), std::chrono::milliseconds{2000});
    receive({checksum3});  // the answer to the first sending
    EXPECT_EQ(port.writes().size(), beforeLine3 + 3) << "nothing more is sent while the line settles";
    EXPECT_TRUE(log.text().ends_with(kRetryBlock));
    endQuietWait();
    EXPECT_EQ(port.writes().size(), beforeLine3 + 6) << "line 3 again";

    receive({checksum3});
    // Flipping all bits gives a byte that differs from the right one whatever its value.
    receive({checksum3 ^ 0xFF});  // the target's wrong answer to line 4
    endQuietWait();
    receive({checksum3});
    receive({0xFF});
    expireAndExpectIdle();

    EXPECT_EQ(log.text(), anywhereOpeningLog(kBrennaBlock) + lineOk(1) + lineOk(2) + kRetryBlock + lineOk(3) +
                              kRetryBlock + lineOk(4) + kWholeFile + kSuccess);
    EXPECT_EQ(engine.lastVerdict(), Verdict::Success);
    // Lines 1 and 2, line 3 twice, line 4 twice, the end-of-file record once.
    const std::vector<Bytes> writes = recordWrites();
    // Six sendings of three writes each and the single write of the end-of-file record: 19.
    ASSERT_EQ(writes.size(), 6 * 3 + 1u);
    EXPECT_EQ(writes[3 * 3 + 2], third);
    EXPECT_EQ(writes[5 * 3 + 2], fourth);
    EXPECT_EQ(writes.back(), bytesOf({0x01}));
}

// However short, the wait lets the whole record and its answer cross the line.
TEST_F(SessionTest, TheWaitBeforeARetryCoversTheRecordOnTheLine)
{
    // The times include the type byte and are rounded up. With 16 data bytes 21 bytes cross the
    // line: 210 bits take 21.9 ms at 9600, hence 22, and 1.8 ms at 115200, hence 2. With 255 data
    // bytes it is 260 bytes, 2600 bits, 1083.3 ms at 2400.
    const struct {
        const char* rate;
        std::size_t dataBytes;
        std::chrono::milliseconds wireTime;  // count, address, data and the answer at 10 bits a byte
    } cases[] = {{"9600", 16, std::chrono::milliseconds{22}},
                 {"115200", 16, std::chrono::milliseconds{2}},
                 {"2400", 255, std::chrono::milliseconds{1084}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        baudRateText = c.rate;
        port.clearWrites();
        runToTransfer(dataRecord(0x0100, countingBytes(0, c.dataBytes)) + "\r\n:00000001FF\r\n");
        // The mask keeps the wrong answer a byte: FF becomes 00, not 100.
        receive({(engine.session().expectedChecksum + 1) & 0xFF});
        ASSERT_TRUE(timer.period().has_value());
        EXPECT_GE(*timer.period(), c.wireTime);
        EXPECT_LE(*timer.period(), c.wireTime + std::chrono::milliseconds{200});
        endQuietWait();
        receive({engine.session().expectedChecksum});
        receive({0xFF});
        // Each pass is a session of its own, so this one has to be idle before the next rate
        // starts.
        expireAndExpectIdle();
    }
}

TEST_F(SessionTest, TwoWrongChecksumsInARowStopTheTransfer)
{
    SessionListenerLog listener;
    engine.setListener(&listener);
    runToTransfer(":0300300002337A1E\r\n:0300300002337A1E\r\n:00000001FF\r\n");
    receive({0x1E});
    receive({0x00});
    endQuietWait();
    receive({0x01});
    EXPECT_TRUE(engine.session().stopped);
    EXPECT_FALSE(engine.session().checksumPending);
    EXPECT_TRUE(timer.running());
    const std::size_t written = port.writes().size();
    receive({0x1E});  // a late right answer changes nothing
    EXPECT_EQ(port.writes().size(), written);
    expireAndExpectIdle();

    EXPECT_EQ(log.text(), anywhereOpeningLog(kBrennaBlock) + lineOk(1) + kRetryBlock + kStopBlock);
    EXPECT_EQ(engine.lastVerdict(), Verdict::None);
    // The listener hears of the end once, at the expiry, and with no verdict.
    EXPECT_EQ(listener.ended, (std::vector<Verdict>{Verdict::None}));
    EXPECT_FALSE(engine.session().stopped);
}

// The retry is counted per line, not per transfer: a right answer in between gives the next line a
// fresh one.
TEST_F(SessionTest, ErrorsOnTwoDifferentLinesGetOneRetryEach)
{
    std::string hex;
    for (unsigned i = 0; i < 10; ++i)
        hex += dataRecord(i * 16, countingBytes(i * 16)) + "\r\n";
    runToTransfer(hex + ":00000001FF\r\n");

    std::string expected = anywhereOpeningLog(kBrennaBlock);
    for (int line = 1; line <= 10; ++line) {
        // Must be read before the right answer goes in, because that answer sends the next record
        // and replaces the expected byte.
        const int checksum = engine.session().expectedChecksum;
        if (line == 5 || line == 9) {
            receive({(checksum + 1) & 0xFF});
            expected += kRetryBlock;
            endQuietWait();
        }
        receive({checksum});
        expected += lineOk(line);
    }
    receive({0xFF});
    expireAndExpectIdle();
    EXPECT_EQ(log.text(), expected + kWholeFile + kSuccess);
    // Ten lines and two repeats at three writes each, plus the end-of-file record: 37.
    EXPECT_EQ(recordWrites().size(), (10 + 2) * 3 + 1u);
}

// The line awaits 1E. A read of 1E 00 passes, while 00 1E fails although the right byte is in it.
TEST_F(SessionTest, OnlyTheFirstByteOfAReadIsCompared)
{
    runToTransfer(":0300300002337A1E\r\n:0300300002337A1E\r\n:00000001FF\r\n");
    receive({0x1E, 0x00});
    EXPECT_TRUE(log.text().ends_with(lineOk(1)));
    receive({0x00, 0x1E});
    EXPECT_TRUE(log.text().ends_with(kRetryBlock));
    endQuietWait();
    port.deliver({});  // an empty read counts as the byte 00
    EXPECT_TRUE(log.text().ends_with(kStopBlock));
}

TEST_F(SessionTest, LinesMayEndInALoneLineFeedOrCarriageReturn)
{
    // The last record has no line end at all and must still be read.
    runToTransfer(":020000021000EC\n:0300300002337A1E\r:00000001FF");
    receive({0xEE});
    receive({0x1E});
    receive({0xFF});
    expireAndExpectIdle();
    EXPECT_EQ(log.text(), anywhereOpeningLog(kBrennaBlock) + lineOk(1) + lineOk(2) + kWholeFile + kSuccess);
}

// ---------------------------------------------------------------------------
// Faults of the file

TEST_F(SessionTest, AHexFileThatCannotBeOpenedAtTheSecondAcknowledgeStopsTheSession)
{
    ASSERT_TRUE(startAnywhere(missingFile()).started) << "the file is read only at the 55";
    receive({0xC5});
    receive({0x22});
    receive({0x55});
    EXPECT_TRUE(engine.session().stopped);
    EXPECT_FALSE(engine.session().checksumPending);
    EXPECT_TRUE(timer.running());
    receive({0x00});
    // These are the writes of the handshake; the file's failure adds none.
    EXPECT_EQ(port.writes().size(), 3u);
    expireAndExpectIdle();
    EXPECT_EQ(log.text(), anywhereOpeningLog(kBrennaBlock) + kHexFault);
    EXPECT_EQ(engine.lastVerdict(), Verdict::None);
}

// A file with no lines is a fault, unlike a blank line within a file, which is sent as an empty
// data record.
TEST_F(SessionTest, AnEmptyHexFileStopsTheSession)
{
    runToTransfer("");
    EXPECT_TRUE(engine.session().stopped);
    EXPECT_EQ(port.writes().size(), 3u);
    expireAndExpectIdle();
    EXPECT_EQ(log.text(), anywhereOpeningLog(kBrennaBlock) + kHexFault);
}

// The missing end is noticed only when the next line is wanted, so both lines are sent and
// acknowledged before the fault is logged.
TEST_F(SessionTest, AFileWithoutEndOfFileRecordStopsAfterItsLastLine)
{
    runToTransfer(":0300300002337A1E\r\n:020000021000EC\r\n");
    receive({0x1E});
    receive({0xEE});
    EXPECT_TRUE(engine.session().stopped);
    EXPECT_TRUE(timer.running());
    expireAndExpectIdle();
    EXPECT_EQ(log.text(), anywhereOpeningLog(kBrennaBlock) + lineOk(1) + lineOk(2) + kHexFault);
    EXPECT_EQ(engine.lastVerdict(), Verdict::None);
}

TEST_F(SessionTest, ABadRecordAfterGoodOnesStopsWithoutSendingIt)
{
    runToTransfer(":0300300002337A1E\r\n:0400000300003800C1\r\n:00000001FF\r\n");
    receive({0x1E});
    // Three writes are the first record's; the type 03 line adds not even its type byte.
    EXPECT_EQ(recordWrites().size(), 3u);
    expireAndExpectIdle();
    EXPECT_EQ(log.text(), anywhereOpeningLog(kBrennaBlock) + lineOk(1) + kHexFault);
}

TEST_F(SessionTest, LineNumbersKeepCountingPast32767)
{
    SessionListenerLog listener;
    engine.setListener(&listener);
    constexpr long kLines = 33000;
    std::string hex;
    // 43 characters of a 16-byte record and its two line-end characters.
    hex.reserve(kLines * 45);
    for (long i = 0; i < kLines; ++i)
        hex += dataRecord(static_cast<unsigned>(i * 16) & 0xFFFF, countingBytes(static_cast<unsigned>(i))) + "\r\n";
    runToTransfer(hex + ":00000001FF\r\n");
    for (long i = 0; i < kLines; ++i)
        receive({engine.session().expectedChecksum});
    receive({0xFF});
    expireAndExpectIdle();

    // The end-of-file record counts as a line here, while the listener below is told of the data
    // lines only.
    EXPECT_EQ(engine.session().lineNumber, kLines + 1);
    const std::string& text = log.text();
    // The three numbers straddle the largest signed 16-bit value, where a 16-bit counter would
    // turn negative.
    EXPECT_NE(text.find(lineOk(32767) + lineOk(32768) + lineOk(32769)), std::string::npos);
    EXPECT_TRUE(text.ends_with(lineOk(kLines) + kWholeFile + kSuccess));
    ASSERT_EQ(listener.acknowledged.size(), static_cast<std::size_t>(kLines));
    EXPECT_EQ(listener.acknowledged.back(), kLines);
}

// ---------------------------------------------------------------------------
// Writes the port refuses

TEST_F(SessionTest, ARefusedWriteDuringTheTransferStopsIt)
{
    runToTransfer(":0300300002337A1E\r\n:0300300002337A1E\r\n:00000001FF\r\n");
    // Three handshake writes and the first record's three make six, so write 6, the second
    // record's type byte, still passes and write 7 is refused.
    port.failWritesFrom(port.writes().size() + 1);  // the second record's count and address
    receive({0x1E});
    EXPECT_TRUE(engine.session().stopped);
    EXPECT_FALSE(engine.session().checksumPending);
    EXPECT_TRUE(timer.running());
    EXPECT_EQ(port.refusedWrites(), 1u) << "nothing more of the record is tried";
    receive({0x1E});
    EXPECT_EQ(port.refusedWrites(), 1u);
    expireAndExpectIdle();
    EXPECT_EQ(log.text(), anywhereOpeningLog(kBrennaBlock) + lineOk(1) + kWriteFault);
    EXPECT_EQ(engine.lastVerdict(), Verdict::None);
}

struct RefusedWriteCase {
    const char* name;
    int mode;            // 0 mainRam_, 1 main_
    // Counted from 0 over the whole session, handshake included, so it is also the number of
    // writes that got through before the refusal.
    std::size_t failAt;  // index of the first refused write
    // The last answer is the one that sets off the refused write: C5 leads to write 1, 22 to write
    // 2 and 55 to write 3.
    std::vector<int> answers;
    std::string logTail;
};

void PrintTo(const RefusedWriteCase& c, std::ostream* os) { *os << c.name; }

class RefusedWriteTest : public SessionTest, public ::testing::WithParamInterface<RefusedWriteCase> {};

TEST_P(RefusedWriteTest, StopsTheSessionAndTheTimerEndsIt)
{
    const RefusedWriteCase& c = GetParam();
    const std::string path = writeFile("prog.hex", dataRecord(0, countingBytes(0)) + "\r\n:00000001FF\r\n");
    ASSERT_TRUE((c.mode == 0 ? startInternal(path) : startAnywhere(path)).started);
    // Set after the start, and before any answer, so that the refusal falls in the answers that
    // follow.
    port.failWritesFrom(c.failAt);
    for (int answer : c.answers)
        receive({answer});
    EXPECT_TRUE(engine.session().stopped);
    EXPECT_TRUE(timer.running());
    EXPECT_EQ(port.writes().size(), c.failAt);
    expireAndExpectIdle();
    EXPECT_TRUE(log.text().ends_with(c.logTail)) << log.text();
    EXPECT_EQ(engine.lastVerdict(), Verdict::None);
}

// The internal-RAM case has no 55 stage: its program image is already write 2, where the other
// mode sends its second loader.
INSTANTIATE_TEST_SUITE_P(
    Stages, RefusedWriteTest,
    ::testing::Values(
        RefusedWriteCase{"firstLoader", 1, 1, {0xC5}, kBrennaBlock + kWriteFault},
        RefusedWriteCase{"secondLoader", 1, 2, {0xC5, 0x22},
                         lineBlockText({"     The uC is ready for downloading the second loader routine..."}) +
                             kWriteFault},
        RefusedWriteCase{"firstRecord", 1, 3, {0xC5, 0x22, 0x55},
                         lineBlockText({"     The uC is ready for downloading the Hex-File",
                                        "     anywhere in the RAM ..."}) +
                             kWriteFault},
        RefusedWriteCase{"programImage", 0, 2, {0xC5, 0x22},
                         lineBlockText({"     The uC is ready for downloading the Hex-File",
                                        "     in the Internal RAM ..."}) +
                             kWriteFault}),
    [](const auto& info) { return std::string{info.param.name}; });

}  // namespace
