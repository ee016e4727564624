// Merged records: consecutive, contiguous data lines with a right checksum
// field go out as one record; every other line goes alone, as without the
// option. Confirmations name the record's last file line.

#include "session_fixture.h"

#include <set>
#include <utility>

namespace {

// One file line and, worked out here independently of the engine, what it
// writes when sent alone and what it carries into a merged record.
struct Line {
    // Holds no line break; fileOf adds it.
    std::string text;
    std::vector<Bytes> writesAlone;
    // For a line with a wrong checksum field this is the wrong value itself, because a data line
    // sent alone awaits whatever its field says.
    int checksumAlone = 0;
    // Address and data are filled for data lines alone; address records leave them at their
    // defaults, so they must not be part of a joined record.
    unsigned address = 0;
    Bytes data;
};

std::string hex2(unsigned v)
{
    static const char* digits = "0123456789ABCDEF";
    return std::string{digits[(v >> 4) & 0xF], digits[v & 0xF]};
}

std::uint8_t u8(unsigned v)
{
    return static_cast<std::uint8_t>(v);
}

// The byte sum and the checksum add up to a multiple of 256. An address record with count 2, type
// 2 and data 10 00 sums to 0x14 and gives 0xEC; the outer remainder turns 256 into 0.
int standardChecksum(unsigned count, unsigned address, unsigned type, const Bytes& data)
{
    unsigned sum = count + (address >> 8) + (address & 0xFF) + type;
    for (std::uint8_t v : data)
        sum += v;
    return static_cast<int>((256 - sum % 256) % 256);
}

// `count` bytes counting up from `first` at `address`; with a wrong checksum
// field when `goodChecksum` is false.
Line data(unsigned address, std::size_t count, unsigned first = 0x40, bool goodChecksum = true)
{
    Line line;
    line.address = address;
    line.data = countingBytes(first, count);
    line.text = dataRecord(address, line.data);
    line.checksumAlone = standardChecksum(static_cast<unsigned>(count), address, 0, line.data);
    // Adding 0x11 modulo 256 cannot give the right value back. The last two characters of the text
    // are the checksum field, and both text and awaited answer take the changed value, so they
    // stay in step.
    if (!goodChecksum) {
        line.checksumAlone = (line.checksumAlone + 0x11) & 0xFF;
        line.text.replace(line.text.size() - 2, 2, hex2(static_cast<unsigned>(line.checksumAlone)));
    }
    // Three writes: the type, then the count with the address high byte first, then the data.
    line.writesAlone = {bytesOf({0x00}), Bytes{u8(static_cast<unsigned>(count)), u8(address >> 8), u8(address)},
                        line.data};
    return line;
}

Line badData(unsigned address, std::size_t count)
{
    return data(address, count, 0x40, false);
}

// An extended segment (02) or linear (04) address record of the value b.
Line addressRecord(unsigned type, unsigned b)
{
    // The value sits in the first data byte of a segment record and in the second of a linear one;
    // the other byte stays zero.
    const Bytes fields = type == 0x02 ? Bytes{u8(b), 0x00} : Bytes{0x00, u8(b)};
    Line line;
    line.text = ":020000" + hex2(type) + hex2(fields[0]) + hex2(fields[1]) +
                hex2(static_cast<unsigned>(standardChecksum(2, 0, type, fields)));
    line.writesAlone = {Bytes{u8(type)}, Bytes{u8(b)}};
    // The awaited answer covers just the two bytes sent, so it differs from the line's own field.
    // For type 02 and value 0x10 it is 0xEE, while the line ends in EC, which also counts the 02
    // in front.
    line.checksumAlone = (256 - (b + type) % 256) % 256;
    return line;
}

// The tail can be replaced to leave out the end-of-file record or to put an unknown type in its
// place.
std::string fileOf(const std::vector<Line>& lines, const std::string& tail = ":00000001FF\r\n")
{
    std::string text;
    for (const Line& line : lines)
        text += line.text + "\r\n";
    return text + tail;
}

// The writes and awaited answer of the record made of lines [first, first + count).
std::pair<std::vector<Bytes>, int> expectedRecord(const std::vector<Line>& lines, std::size_t first,
                                                  std::size_t count)
{
    // A single line keeps its own writes and answer, since it may be an address record or carry a
    // wrong checksum field, and the sum worked out below would fit neither.
    if (count == 1)
        return {lines[first].writesAlone, lines[first].checksumAlone};
    // A joined record takes its address from the first line and gets a new count and checksum over
    // the joined data. Three lines of 16 bytes from 0x0200 give the header 30 02 00. The total
    // must stay within 255 to fit the count byte.
    const unsigned address = lines[first].address;
    Bytes all;
    for (std::size_t i = first; i < first + count; ++i)
        all.insert(all.end(), lines[i].data.begin(), lines[i].data.end());
    const auto total = static_cast<unsigned>(all.size());
    return {{bytesOf({0x00}), Bytes{u8(total), u8(address >> 8), u8(address)}, all},
            standardChecksum(total, address, 0, all)};
}

// ---------------------------------------------------------------------------
// Which lines share a record

struct MergeCase {
    const char* name;
    int limit;  // TransferOptions::mergeRecords
    std::vector<Line> lines;
    // Expected grouping in file order; the numbers must add up to the number of lines.
    std::vector<std::size_t> linesPerRecord;
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeTest : public SessionTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergeTest, SendsEachRecordAndConfirmsItsLastLine)
{
    const MergeCase& c = GetParam();
    SessionListenerLog listener;
    engine.setListener(&listener);
    engine.setTransferOptions({c.limit});
    runToTransfer(fileOf(c.lines));

    std::vector<Bytes> writes;
    std::vector<std::int64_t> confirmed;
    std::string expectedLog = anywhereOpeningLog(kBrennaBlock);
    std::size_t next = 0;
    for (std::size_t count : c.linesPerRecord) {
        const auto [sent, checksum] = expectedRecord(c.lines, next, count);
        writes.insert(writes.end(), sent.begin(), sent.end());
        // Compared before the answer is given, so this also shows that nothing of the next record
        // goes out while a checksum is awaited.
        ASSERT_EQ(recordWrites(), writes) << "record of lines " << next + 1 << " to " << next + count;
        receive({checksum});
        next += count;
        confirmed.push_back(static_cast<std::int64_t>(next));
        expectedLog += lineOk(static_cast<std::int64_t>(next));
    }
    // Guards the table itself: a grouping that leaves lines over would otherwise leave them
    // unchecked.
    ASSERT_EQ(next, c.lines.size());
    EXPECT_EQ(recordWrites().back(), bytesOf({0x01}));
    receive({0xFF});
    expireAndExpectIdle();

    EXPECT_EQ(log.text(), expectedLog + kWholeFile + kSuccess);
    EXPECT_EQ(listener.acknowledged, confirmed);
    // The end-of-file line is counted too, hence the one added.
    EXPECT_EQ(engine.session().lineNumber, static_cast<long>(c.lines.size()) + 1) << "as without merging";
}

std::vector<MergeCase> mergeCases()
{
    std::vector<Line> fullRun;  // 17 lines of 16 bytes: 15 fill 240 of 255
    // Lines start at different values, so a lost or swapped line changes the joined data.
    for (unsigned i = 0; i < 17; ++i)
        fullRun.push_back(data(0x1000 + 16 * i, 16, i));
    // A run ends where the next address is not the last one plus the count, or where the sum would
    // pass the limit. After 0xFFF0 + 16 the address is 0x10000, so a line at 0x0000 does not
    // follow on; a line at 0xFFF8 with 16 bytes would pass the window's end and stays alone. With
    // limit 40, 16 + 16 + 8 fits exactly, while 16 + 16 + 9 = 41 does not. A line longer than the
    // limit still goes out whole. A line without data separates its neighbours even when their
    // addresses meet.
    return {
        {"contiguousLinesJoin", 255, {data(0x0000, 16), data(0x0010, 16), data(0x0020, 8), data(0x0028, 16)},
         {4}},
        {"aGapBreaksTheRun", 255, {data(0x0000, 16), data(0x0010, 16), data(0x0030, 16), data(0x0040, 16)},
         {2, 2}},
        {"anAddressGoingBackBreaksTheRun", 255, {data(0x0100, 16), data(0x0000, 16), data(0x0010, 16)}, {1, 2}},
        {"segmentRecordsBreakTheRun", 255,
         {data(0x0000, 16), data(0x0010, 16), addressRecord(0x02, 0x10), data(0x0020, 16), data(0x0030, 16)},
         {2, 1, 2}},
        {"linearRecordsBreakTheRun", 255,
         {addressRecord(0x04, 0x01), data(0x0000, 16), addressRecord(0x04, 0x02), data(0x0010, 16),
          data(0x0020, 4)},
         {1, 1, 1, 2}},
        {"theEndOfA64KiBWindowBreaksTheRun", 255,
         {data(0xFFE0, 16), data(0xFFF0, 16), data(0x0000, 16), data(0x0010, 16)}, {2, 2}},
        {"aLineCrossingTheWindowEndDoesNotJoin", 255, {data(0xFFE8, 16), data(0xFFF8, 16)}, {1, 1}},
        {"aBadChecksumFieldGoesAlone", 255,
         {data(0x0000, 16), badData(0x0010, 16), data(0x0020, 16), data(0x0030, 16)}, {1, 1, 2}},
        {"aBadFirstLineTakesNoOthers", 255, {badData(0x0000, 16), data(0x0010, 16), data(0x0020, 16)}, {1, 2}},
        {"aLineWithoutDataGoesAlone", 255, {data(0x0000, 16), data(0x0010, 0), data(0x0010, 16)}, {1, 1, 1}},
        {"limit255Takes15LinesOf16", 255, fullRun, {15, 2}},
        {"limit40", 40,
         {data(0x0000, 16), data(0x0010, 16), data(0x0020, 16), data(0x0030, 16), data(0x0040, 9)},
         {2, 2, 1}},
        {"limit40FilledExactly", 40, {data(0x0000, 16), data(0x0010, 16), data(0x0020, 8), data(0x0028, 8)},
         {3, 1}},
        {"linesLongerThanTheLimitGoAlone", 20,
         {data(0x0000, 32), data(0x0020, 32), data(0x0040, 4), data(0x0044, 4)}, {1, 1, 2}},
        {"limit2JoinsOneByteLines", 2, {data(0x0000, 1), data(0x0001, 1), data(0x0002, 1)}, {2, 1}},
        {"limit1SendsEveryLineAlone", 1, {data(0x0000, 1), data(0x0001, 1), data(0x0002, 1)}, {1, 1, 1}},
        {"a255ByteLineGoesAlone", 255, {data(0x0000, 255), data(0x00FF, 1)}, {1, 1}},
    };
}

INSTANTIATE_TEST_SUITE_P(Files, MergeTest, ::testing::ValuesIn(mergeCases()),
                         [](const auto& info) { return std::string{info.param.name}; });

// ---------------------------------------------------------------------------
// Where merging changes nothing at all

struct Transcript {
    std::vector<Bytes> writes;
    std::string log;
    Verdict verdict = Verdict::None;
};

struct SameCase {
    const char* name;
    std::string file;
    bool nothingJoinsAt255;      // the whole run is the same with the largest limit too
    std::set<int> wrongAnswers;  // 0-based answers that are wrong (retries)
};

void PrintTo(const SameCase& c, std::ostream* os) { *os << c.name; }

class SameAsAloneTest : public SessionTest, public ::testing::WithParamInterface<SameCase> {
protected:
    // A whole session answering every record with what the engine awaits,
    // except the chosen answers.
    Transcript run(const TransferOptions& options)
    {
        const SameCase& c = GetParam();
        engine.setTransferOptions(options);
        // A test calls this more than once on the same port, so earlier writes are dropped to keep
        // the transcript to one session.
        port.clearWrites();
        runToTransfer(c.file);
        // Answers are counted, not lines, so a retry's answer has an index of its own. The bound
        // of 1000 keeps a session that goes on asking from hanging the test.
        for (int answer = 0; engine.session().checksumPending && answer < 1000; ++answer) {
            const int expected = engine.session().expectedChecksum;
            // Adding one and masking gives a value that differs from the awaited one and is still
            // a byte: 0xFF becomes 0x00.
            receive({c.wrongAnswers.contains(answer) ? (expected + 1) & 0xFF : expected});
            // The timer ends the quiet wait, so that the next answer meets the record sent again.
            if (engine.retryWaitsForQuiet())
                timer.expire();
        }
        expireAndExpectIdle();
        return {port.writes(), log.text(), engine.lastVerdict()};
    }
};

TEST_P(SameAsAloneTest, GivesTheSameWiresAndLogAsWithoutTheOption)
{
    // A limit of 1 can join nothing, as two lines with data hold at least two bytes, so it must
    // match the default options in writes, log and verdict.
    const Transcript alone = run({});
    const Transcript limit1 = run({1});
    EXPECT_EQ(limit1.writes, alone.writes);
    EXPECT_EQ(limit1.log, alone.log);
    EXPECT_EQ(limit1.verdict, alone.verdict);
    if (GetParam().nothingJoinsAt255) {
        const Transcript limit255 = run({255});
        EXPECT_EQ(limit255.writes, alone.writes);
        EXPECT_EQ(limit255.log, alone.log);
    }
}

std::vector<SameCase> sameCases()
{
    // In aLineWrongTwice answer 0 confirms the first line, and answers 1 and 2 both fall on the
    // second, which uses up its retry. In the last case the lower-case line sums to 0x1AB and
    // would need 55 as its checksum, not cd, so it goes alone even at limit 255.
    return {
        {"runsOfOneByteLines", fileOf({data(0, 1), data(1, 1), data(2, 1), data(3, 1)}), false, {}},
        {"runsWithAddressRecordsAndGaps",
         fileOf({addressRecord(0x02, 0x10), data(0, 16), data(16, 16), addressRecord(0x04, 0x01), data(48, 16)}),
         false, {2}},
        {"linesWithoutData", fileOf({data(0, 0), data(0, 1), data(1, 0), data(1, 1)}), false, {}},
        {"addressRecordsOnly", fileOf({addressRecord(0x02, 0x10), addressRecord(0x04, 0x01)}), true, {0}},
        {"badChecksumFieldsEverywhere", fileOf({badData(0, 16), badData(16, 16), badData(32, 16)}), true, {1}},
        {"aLineWrongTwice", fileOf({data(0, 1), data(1, 1)}), false, {1, 2}},
        {"noEndOfFileRecord", fileOf({data(0, 1), data(1, 1)}, ""), false, {}},
        {"anUnknownRecordType", fileOf({data(0, 1), data(1, 1)}, ":0400000300003800C1\r\n"), false, {}},
        {"emptyAndLowerCaseLines", "\r\n:0100ff00abcd\r\n:00000001FF\r\n", true, {}},
    };
}

INSTANTIATE_TEST_SUITE_P(Files, SameAsAloneTest, ::testing::ValuesIn(sameCases()),
                         [](const auto& info) { return std::string{info.param.name}; });

// ---------------------------------------------------------------------------
// Answers to a merged record

class MergedRecordTest : public SessionTest {
protected:
    MergedRecordTest() { engine.setTransferOptions({255}); }

    // Contiguous lines that fit under the limit together, so they form one record of 48 bytes in
    // three writes.
    const std::vector<Line> lines_{data(0x0200, 16), data(0x0210, 16), data(0x0220, 16)};
};

TEST_F(MergedRecordTest, AWrongAnswerSendsTheWholeRecordOnceMore)
{
    runToTransfer(fileOf(lines_));
    const auto [writes, checksum] = expectedRecord(lines_, 0, 3);
    // An exclusive or with a nonzero byte makes the answer wrong whatever the checksum is.
    receive({checksum ^ 0x5A});
    endQuietWait();
    // The retry repeats the three writes of the joined record from the start, not just one line's
    // share, so six writes are expected.
    std::vector<Bytes> twice = writes;
    twice.insert(twice.end(), writes.begin(), writes.end());
    EXPECT_EQ(recordWrites(), twice);
    EXPECT_TRUE(engine.session().retryUsed);
    receive({checksum});
    receive({0xFF});
    expireAndExpectIdle();
    EXPECT_EQ(log.text(), anywhereOpeningLog(kBrennaBlock) + kRetryBlock + lineOk(3) + kWholeFile + kSuccess);
}

TEST_F(MergedRecordTest, TwoWrongAnswersStopTheTransfer)
{
    runToTransfer(fileOf(lines_));
    const int checksum = expectedRecord(lines_, 0, 3).second;
    receive({checksum ^ 0x01});
    endQuietWait();
    receive({checksum ^ 0x02});
    EXPECT_TRUE(engine.session().stopped);
    // Taken after the stop, so the count includes the retry, and the right checksum that follows
    // must add nothing to it.
    const std::size_t written = port.writes().size();
    receive({checksum});
    EXPECT_EQ(port.writes().size(), written) << "nothing more is sent";
    expireAndExpectIdle();
    EXPECT_EQ(log.text(), anywhereOpeningLog(kBrennaBlock) + kRetryBlock + kStopBlock);
    EXPECT_EQ(engine.lastVerdict(), Verdict::None);
}

TEST_F(MergedRecordTest, EachRecordHasItsOwnRetry)
{
    const std::vector<Line> lines{data(0x0000, 16), data(0x0010, 16), addressRecord(0x02, 0x20),
                                  data(0x0000, 16), data(0x0010, 16)};
    runToTransfer(fileOf(lines));
    const int first = expectedRecord(lines, 0, 2).second;
    const int last = expectedRecord(lines, 3, 2).second;
    receive({first ^ 0x01});
    endQuietWait();
    receive({first});
    receive({lines[2].checksumAlone});
    // The first record has already used a retry. A wrong answer here must lead to another retry
    // and not to a stop, which shows that the allowance is renewed for a new record.
    receive({last ^ 0x01});
    endQuietWait();
    receive({last});
    receive({0xFF});
    expireAndExpectIdle();
    EXPECT_EQ(log.text(), anywhereOpeningLog(kBrennaBlock) + kRetryBlock + lineOk(2) + lineOk(3) + kRetryBlock +
                              lineOk(5) + kWholeFile + kSuccess);
}

// A line read ahead that does not join is not lost when the file then ends
// or turns bad: the fault comes where it comes without merging, after the
// last record's confirmation.
TEST_F(MergedRecordTest, AFileThatEndsOrTurnsBadAfterARunStopsAfterItsConfirmation)
{
    for (const char* tail : {"", ":0400000300003800C1\r\n"}) {
        SCOPED_TRACE(*tail == 0 ? "no end-of-file record" : "unknown record type");
        // Both tails run on the same port; without this the count of three writes below could
        // include those of the first pass.
        port.clearWrites();
        runToTransfer(fileOf(lines_, tail));
        receive({expectedRecord(lines_, 0, 3).second});
        EXPECT_TRUE(engine.session().stopped);
        // The three writes belong to the joined record; neither the missing end nor the unknown
        // type puts anything more on the line.
        EXPECT_EQ(recordWrites().size(), 3u);
        expireAndExpectIdle();
        EXPECT_EQ(log.text(), anywhereOpeningLog(kBrennaBlock) + lineOk(3) + kHexFault);
    }
}

}  // namespace
