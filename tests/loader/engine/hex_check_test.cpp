// The pre-flight check of hex files: what it finds per mode, its summary, and
// that it tells what the engine really does with the same file.

#include "failing_streambuf.h"
#include "hex_check.h"
#include "session_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Kind = HexFinding::Kind;

// A record line with a correct checksum, by the test's own arithmetic.
std::string rec(unsigned type, unsigned address, const Bytes& data)
{
    // Room for the longest header, ':' and 8 digits with the closing zero, which makes 10
    // characters. The count must stay within FF and the address within FFFF, or the fields grow
    // wider.
    char buf[16];
    std::snprintf(buf, sizeof buf, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
    std::string line = buf;
    // The checksum covers the count, both address bytes, the type and the data, so the address
    // goes in as two separate bytes.
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    for (auto b : data) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
        sum += b;
    }
    // The two's complement of the sum. The end-of-file record sums to 01 and gets FF. The outer
    // mask is for a sum whose low byte is 0, where 0x100 - 0 has to become 00.
    std::snprintf(buf, sizeof buf, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + buf + "\r\n";
}

// A data record of n bytes counting up from first. With the defaults it is 16 bytes from 00, so
// data(0x10) covers 0010-001F.
std::string data(unsigned address, std::size_t n = 16, unsigned first = 0)
{
    return rec(0x00, address, countingBytes(first, n));
}
// The value goes into the data field, high byte first, while the record's own address field is 0:
// segment(0x1000) gives ":020000021000EC".
std::string segment(unsigned value) { return rec(0x02, 0, bytesOf({int(value >> 8), int(value & 0xFF)})); }
std::string linear(unsigned value) { return rec(0x04, 0, bytesOf({int(value >> 8), int(value & 0xFF)})); }
const std::string kEof = ":00000001FF\r\n";
// A valid start segment address record. The loader of the anywhere mode does not take this type,
// while the internal mode reads past it without a finding.
const std::string kStartSegment = ":040000030000800079\r\n";
const std::string kStartLinear = ":040000050024345649\r\n";

// A data line whose count field says one byte more than it holds, with a
// checksum field that makes the line's bytes, read by that count, sum to 0.
std::string oneByteShort(unsigned address, std::size_t n)
{
    // The data start at 40 and not at 00. For 15 bytes at 0100 the correct line has count 0F and
    // checksum C7; the steps below turn them into 10 and C6, and 10 + 01 + 29 (the data) + C6 is
    // again 0 modulo 256.
    std::string line = rec(0x00, address, countingBytes(0x40, n));
    // One more in the count field and one less in the checksum field: the
    // bytes as the count reads them still sum to 0.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(n + 1));
    // Position 0 is the record mark, so the two count digits stand at 1 and 2.
    line.replace(1, 2, digits);
    const std::size_t checksum = line.find('\r') - 2;
    // Adding FF and masking takes one away modulo 256, so a field of 00 turns into FF and never
    // goes negative.
    std::snprintf(digits, sizeof digits, "%02X",
                  static_cast<unsigned>(std::stoul(line.substr(checksum, 2), nullptr, 16) + 0xFF) & 0xFF);
    line.replace(checksum, 2, digits);
    return line;
}

// The line with its last checksum digit changed.
std::string damaged(std::string line)
{
    // The last digit before the carriage return becomes 0, or 1 if it was 0 already, so it changes
    // whatever it was: EC turns into E0. The data stay as they were, and the line must end in a
    // carriage return.
    const std::size_t last = line.find('\r') - 1;
    line[last] = line[last] == '0' ? '1' : '0';
    return line;
}

// Runs the check with the default number of kept findings and the default IRAM start; a test that
// needs another limit uses checkKeeping.
HexCheck check(const std::string& text, CheckMode mode)
{
    std::istringstream in(text);
    return checkHexFile(in, mode);
}

HexCheck checkKeeping(const std::string& text, CheckMode mode, std::size_t keep)
{
    std::istringstream in(text);
    return checkHexFile(in, mode, keep);
}

std::vector<std::pair<long, Kind>> linesAndKinds(const HexCheck& c)
{
    std::vector<std::pair<long, Kind>> out;
    for (const HexFinding& f : c.findings)
        out.emplace_back(f.line, f.kind);
    return out;
}

// All finding texts in one string, each with its line number in front. Excerpts are searched in
// it, and it is printed when a comparison fails.
std::string allTexts(const HexCheck& c)
{
    std::string text;
    for (const HexFinding& f : c.findings)
        text += std::to_string(f.line) + ": " + f.text + "\n";
    return text;
}

// ---------------------------------------------------------------------------
// From clean to broken, per mode

struct FileCase {
    // Becomes the suffix of the test name in both suites, so it must be unique in the table and
    // made of letters, digits and underscores.
    const char* name;
    CheckMode mode;
    std::string text;
    // The exact list, in order: an extra finding fails the test just as a lacking one does.
    std::vector<std::pair<long, Kind>> findings;
    std::string excerpt;  // in the texts of the findings, when not empty

    friend void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }
};

constexpr CheckMode kAnywhere = CheckMode::AnywhereInRam;
constexpr CheckMode kInternal = CheckMode::InternalRam;
constexpr CheckMode kBootstrap = CheckMode::ProperBootstrapFile;

// Six lines without a finding. The last data record has the same address field as the first, but
// the linear address record puts it at 010000, so the two do not overlap.
const std::string kClean = segment(0) + data(0x0000) + data(0x0010) + linear(1) + data(0x0000) + kEof;

// 16-byte records in a row from 0000. The address field has only 16 bits and wraps after 4096
// records, which fill one 64 KiB window exactly.
std::string manyRecords(std::size_t n)
{
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += data(static_cast<unsigned>((i * 16) & 0xFFFF));
    return text;
}

// A file over 64 KiB in 16-byte records with the linear addresses it needs.
std::string moreThan64k()
{
    // 4096 * 16 + 16 = 65552 bytes, one record over the limit of an internal image. The linear
    // address record before the last one keeps the addresses running on.
    return manyRecords(4096) + linear(1) + data(0) + kEof;
}

// The table serves two suites: HexCheckFiles compares the findings with those written here, and
// HexCheckAgainstEngine runs the same text through the engine. A new row must therefore also hold
// for the engine's real behaviour, not just for the wording of the check.
std::vector<FileCase> fileCases()
{
    // Some rows edit a line by position. A data line has 9 characters before its data, so
    // insert(13, ...) lands behind two data bytes, and insert(43, ...) lands behind the checksum
    // of a 16-byte record: 9 + 32 + 2. The line ":FF000000" is nothing but those 9 characters,
    // hence 255 * 2 + 2 = 512 missing ones.
    return {
        // anywhere in the RAM
        {"anywhere_clean", kAnywhere, kClean, {}, ""},
        {"anywhere_bad_checksum_stops", kAnywhere,
         data(0) + damaged(data(0x10)) + data(0x20) + kEof,
         {{2, Kind::BadChecksum}},
         "the target will reject this record twice and the transfer will stop here; "
         "the 2 lines after it, the end-of-file record among them, are never sent"},
        {"anywhere_start_segment_stops", kAnywhere,
         data(0) + data(0x10) + kStartSegment + kEof,
         {{3, Kind::UnsupportedType}},
         "record type 03 (start segment address) is not taken by the loader: the transfer will stop here "
         "with \"There is an error in the Hex-File !\"; the line after it, the end-of-file record, "
         "is never sent"},
        {"anywhere_start_linear_stops", kAnywhere,
         data(0) + kStartLinear + kEof,
         {{2, Kind::UnsupportedType}},
         "record type 05 (start linear address)"},
        {"anywhere_other_type_stops_once", kAnywhere,
         data(0) + rec(0x07, 0, {}) + rec(0x03, 0, {}) + kEof,
         {{2, Kind::UnsupportedType}},
         "record type 07 is not taken"},
        {"anywhere_no_end_of_file", kAnywhere,
         data(0) + data(0x10),
         {{0, Kind::NoEndOfFile}},
         "after the last line (2) the transfer stops"},
        {"anywhere_empty_file", kAnywhere, "", {{0, Kind::NoEndOfFile}}, "the file holds no lines"},
        {"anywhere_lines_after_end_of_file", kAnywhere,
         data(0) + kEof + data(0x10) + "\r\n" + data(0x20),
         {{3, Kind::AfterEndOfFile}},
         "2 lines after the end-of-file record (line 2) are never sent"},
        {"anywhere_blank_lines_after_end_of_file", kAnywhere, data(0) + kEof + "\r\n  \r\n\x1A", {}, ""},
        {"anywhere_no_record_mark", kAnywhere,
         data(0) + ";" + data(0x10).substr(1) + kEof,
         {{2, Kind::NoRecordMark}},
         "does not start with ':'"},
        {"anywhere_empty_line", kAnywhere,
         data(0) + "\r\n" + kEof,
         {{2, Kind::NoRecordMark}},
         "empty line: the loader sends it as a data record of no bytes"},
        {"anywhere_overlap", kAnywhere,
         data(0x0000) + data(0x0100) + data(0x0008) + kEof,
         {{3, Kind::Overlap}},
         "data at 0008-0017 write over data that line 1 wrote (0000-000F)"},
        {"anywhere_overlap_through_segment_and_linear", kAnywhere,
         linear(1) + data(0x0000) + segment(0x1000) + data(0x0004, 4) + kEof,
         {{4, Kind::Overlap}},
         "data at 010004-010007 write over data that line 2 wrote (010000-01000F)"},
        {"anywhere_segment_cut_to_one_byte", kAnywhere,
         segment(0x1234) + data(0) + kEof,
         {{1, Kind::AddressCut}},
         "segment address 1234: the loader sends only its first byte (12), so the target places the data "
         "that follow at 012000 instead of 012340"},
        {"anywhere_linear_cut_to_one_byte", kAnywhere,
         linear(0x0102) + data(0) + kEof,
         {{1, Kind::AddressCut}},
         "at 00020000 instead of 01020000"},
        {"anywhere_damaged_segment_line_goes_through", kAnywhere,
         damaged(segment(0x1000)) + data(0) + kEof,
         {{1, Kind::BadChecksum}},
         "the loader does not check it"},
        {"anywhere_end_of_file_with_wrong_checksum", kAnywhere,
         data(0) + ":00000001FE\r\n",
         {{2, Kind::BadChecksum}},
         "the end-of-file record's checksum field is FE, but the target answers FF: the loader sends the "
         "record again, but the target has already started the program and answers no more, so the "
         "download ends with \"No checksum byte received from the microcontroller !\""},
        // The loader counts the address in 16 bits.
        {"anywhere_record_past_the_64k_window", kAnywhere,
         data(0xFFF8) + kEof,
         {{1, Kind::WindowCrossed}},
         "data at 00FFF8-010007 run past the end of their 64 KiB window: the loader counts the address in 16 "
         "bits, so the last 8 bytes land at 000000-000007, the window's start"},
        {"anywhere_record_past_the_64k_window_writes_over_its_start", kAnywhere,
         linear(2) + data(0x0000) + data(0xFFF8) + kEof,
         {{3, Kind::WindowCrossed}, {3, Kind::Overlap}},
         "data at 020000-020007 write over data that line 2 wrote (020000-02000F)"},
        {"anywhere_record_up_to_the_end_of_the_window", kAnywhere, data(0xFFF0) + kEof, {}, ""},
        // A line one data byte short whose checksum field still makes its
        // bytes sum to 0: the target accepts the checksum field as data.
        {"anywhere_count_says_more_than_the_line_holds", kAnywhere,
         oneByteShort(0x0100, 15) + kEof,
         {{1, Kind::LengthMismatch}},
         "the count field says 16 data bytes, but the line is 2 characters short of them and a checksum: the "
         "loader sends the line's checksum field as the last data byte and reads the checksum as 00"},
        {"anywhere_count_field_and_nothing_behind_it", kAnywhere,
         ":FF000000\r\n" + kEof,
         {{1, Kind::LengthMismatch}, {1, Kind::BadChecksum}},
         "the count field says 255 data bytes, but the line is 512 characters short of them and a checksum: the "
         "loader sends what stands in their places as data, and 00 for what lies past the line's end"},
        {"anywhere_line_longer_than_its_count", kAnywhere,
         data(0) + data(0x10, 4).insert(13, "00") + kEof,
         {{2, Kind::LengthMismatch}, {2, Kind::BadChecksum}},
         "the count field says 4 data bytes, but the line has 2 characters more than they and a checksum take"},
        {"anywhere_blanks_after_a_line", kAnywhere, data(0).insert(43, "  \t") + kEof, {}, ""},
        // Valid Intel-hex: the address of an end-of-file record is not always 0000.
        {"anywhere_end_of_file_with_an_address", kAnywhere,
         data(0) + ":00123401B9\r\n",
         {{2, Kind::BadChecksum}},
         "answers no more, so the download ends with \"No checksum byte received"},

        // internal RAM
        {"internal_clean", kInternal, data(0xF600) + data(0xF610) + kEof, {}, ""},
        {"internal_start_address_is_harmless", kInternal, data(0xF600) + kStartSegment + kEof, {}, ""},
        {"internal_linear_addresses_run_on", kInternal,
         linear(0) + data(0xFFF0) + linear(1) + data(0) + kEof, {{2, Kind::NotAtIramStart}}, ""},
        // The image goes to the IRAM start whatever address the file gives.
        {"internal_first_data_elsewhere", kInternal,
         data(0xF700) + data(0xF710) + kEof,
         {{1, Kind::NotAtIramStart}},
         "the image's first data are meant for F700, but this mode ignores load addresses and places the "
         "image at the IRAM start F600"},
        {"internal_first_data_at_zero_after_a_linear_address", kInternal,
         linear(1) + data(0xF600) + kEof,
         {{2, Kind::NotAtIramStart}},
         "meant for 01F600, but"},
        {"internal_count_says_more_than_the_line_holds", kInternal,
         oneByteShort(0xF600, 15) + kEof,
         {{1, Kind::LengthMismatch}},
         "the count field says 16 data bytes"},
        {"internal_bad_checksum_warns", kInternal,
         data(0xF600) + damaged(data(0xF610)) + kEof,
         {{2, Kind::BadChecksum}},
         "this mode does not check checksums, so its data are loaded as they stand"},
        {"internal_unknown_type", kInternal,
         data(0xF600) + rec(0x07, 0, {}) + kEof,
         {{2, Kind::UnsupportedType}},
         "record type 07 is not an Intel-hex record type: this mode skips the line"},
        {"internal_gap", kInternal,
         data(0xF600) + data(0xF700) + kEof,
         {{2, Kind::NotContiguous}},
         "data at F700 do not follow on from the previous data, which end at F60F: this mode ignores load "
         "addresses and loads them right after those, at the IRAM start + 0010"},
        {"internal_overlap", kInternal, data(0xF600) + data(0xF608) + kEof, {{2, Kind::NotContiguous}}, ""},
        {"internal_empty", kInternal, kEof, {{0, Kind::ImageEmpty}}, "the file gives no data bytes"},
        {"anywhere_empty", kAnywhere, kEof, {{0, Kind::ImageEmpty}},
         "the file gives no data bytes: the board gets nothing but the end-of-file record"},
        {"internal_too_large", kInternal,
         moreThan64k(),
         {{1, Kind::NotAtIramStart}, {0, Kind::ImageTooLarge}},
         "the image is 65552 bytes, more than the 65536"},
        {"internal_no_end_of_file", kInternal, data(0xF600), {{0, Kind::NoEndOfFile}}, "may be cut short"},
        {"internal_data_after_end_of_file_are_loaded", kInternal,
         data(0xF600) + kEof + data(0xF610, 4),
         {{3, Kind::AfterEndOfFile}},
         "1 line after the end-of-file record (line 2): this mode reads on, so their 4 data bytes are "
         "loaded too"},

        // own bootstrap file
        {"bootstrap_32", kBootstrap, data(0xFA40) + data(0xFA50) + kEof, {}, ""},
        {"bootstrap_31", kBootstrap,
         data(0xFA40) + data(0xFA50, 15) + kEof,
         {{0, Kind::BootstrapSize}},
         "the file gives 31 data bytes, fewer than 32: 1 byte 00 is added"},
        {"bootstrap_33", kBootstrap,
         data(0xFA40) + data(0xFA50, 17) + kEof,
         {{2, Kind::BootstrapSize}},
         "the data reach 33 bytes with this line, more than 32: only the first 32 are sent"},
        {"bootstrap_lines_after_32_are_not_read", kBootstrap,
         data(0xFA40, 32) + damaged(data(0)) + "junk\r\n" + rec(0x07, 0, {}),
         {{2, Kind::BootstrapSize}},
         "the loader stops reading once it has 32 data bytes, but the file gives 16 more data bytes from "
         "this line on: only the first 32 are sent"},
        // The 32nd byte ends a line: the loader reads no further, and the
        // file is not what it sends.
        {"bootstrap_32_then_more", kBootstrap,
         data(0xFA40) + data(0xFA50) + data(0xFA60) + data(0xFA70, 4) + kEof,
         {{3, Kind::BootstrapSize}},
         "but the file gives 20 more data bytes from this line on"},
        {"bootstrap_count_says_more_than_the_line_holds", kBootstrap,
         data(0xFA40) + oneByteShort(0xFA50, 15) + kEof,
         {{2, Kind::LengthMismatch}},
         "the count field says 16 data bytes"},
        {"bootstrap_data_after_end_of_file_are_taken", kBootstrap,
         data(0xFA40) + kEof + data(0xFA50),
         {{3, Kind::AfterEndOfFile}},
         "their 16 data bytes are loaded too"},
    };
}

// Passed to both suites, so that a file has the same name in each and a failure in one is easy to
// find in the other.
std::string caseName(const ::testing::TestParamInfo<FileCase>& info)
{
    return info.param.name;
}

class HexCheckFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(HexCheckFiles, FindsWhatTheModeWouldDo)
{
    const FileCase& c = GetParam();
    const HexCheck result = check(c.text, c.mode);
    EXPECT_EQ(linesAndKinds(result), c.findings) << allTexts(result);
    // Holds because each row has few enough findings for all of them to be kept. In a longer list
    // findingCount is larger than the list.
    EXPECT_EQ(result.findingCount, static_cast<long>(c.findings.size()));
    EXPECT_EQ(result.clean(), c.findings.empty());
    EXPECT_FALSE(result.readError);
    // An empty excerpt means that the row does not test the wording, only lines and kinds.
    if (!c.excerpt.empty()) {
        EXPECT_NE(allTexts(result).find(c.excerpt), std::string::npos) << allTexts(result);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, HexCheckFiles, ::testing::ValuesIn(fileCases()), caseName);

// ---------------------------------------------------------------------------
// The same files through the engine itself: an anywhere session against a
// target that answers every record honestly, and nothing once it has
// answered the end-of-file record (it has started the program), sends
// exactly the bytes the check counts, and ends as it says; the images are as
// large as it says.

class HexCheckAgainstEngine : public SessionTest, public ::testing::WithParamInterface<FileCase> {};

// Compares the check's forecast with the engine's own code. For the two image modes it is enough
// to build the image; for the anywhere mode the test plays the target, answers record by record
// and counts the bytes in both directions.
TEST_P(HexCheckAgainstEngine, AgreesWithTheEngine)
{
    const FileCase& c = GetParam();
    const HexCheck result = check(c.text, c.mode);
    const HexSummary& s = result.summary;

    if (c.mode == kInternal) {
        std::istringstream in(c.text);
        const ProgramImage image = buildProgramImage(in);
        EXPECT_EQ(s.starts, image.ok());
        // The sizes are compared only when an image was built: a refused file, empty or too large,
        // has none to measure.
        if (image.ok()) {
            EXPECT_EQ(s.dataBytes, image.image.size());
        }
        return;
    }
    if (c.mode == kBootstrap) {
        std::istringstream in(c.text);
        // The check counts up to and including the line that reaches 32 bytes. 33 bytes therefore
        // mean a cut image, while a file whose 32nd byte ends a line gives exactly 32 on both
        // sides, even if more data follow.
        EXPECT_EQ(s.dataBytes > 32, buildBootstrapImage(in).longer);
        return;
    }

    runToTransfer(c.text);
    // The target has sent three bytes by now: the identification and one acknowledge for each of
    // the two loaders.
    std::uint64_t answers = 3;
    // Index of the first write not yet answered. The writes before it belong to the start of the
    // session and must not enter a record's sum.
    std::size_t answered = 3;  // the zero byte and both loaders
    // Set once the end-of-file record has been answered. From then on the target is silent, even
    // if the engine sends that record again.
    bool programStarted = false;
    for (;;) {
        // After a wrong answer the record goes again once the line is quiet.
        if (!engine.session().checksumPending && timer.running() && timer.period())
            timer.expire();
        // Ends the loop when the engine awaits no answer, or when it awaits one from a target that
        // has already started the program. The second case is an end-of-file record with a wrong
        // checksum field: the engine repeats it and gets nothing back.
        if (!engine.session().checksumPending || programStarted)
            break;
        unsigned sum = 0;
        // The engine may send one record in several writes, so all writes since the last answer
        // are summed.
        for (std::size_t i = answered; i < port.writes().size(); ++i)
            for (std::uint8_t b : port.writes()[i])
                sum += b;
        // The end-of-file record goes out as the single byte 01. This must be read before answered
        // moves on, as it looks at the first write of the record being answered.
        programStarted = port.writes()[answered] == Bytes{0x01};
        answered = port.writes().size();
        // An honest target's answer is the two's complement of what it received. A sum of 01 gives
        // FF, and the outer modulo turns 256 into 00 when the sum is a multiple of 256.
        receive({static_cast<int>((256 - sum % 256) % 256)});
        ++answers;
    }
    expireAndExpectIdle();

    // Repeated records count as well, on both sides: a rejected data record stands twice in the
    // host's bytes and brings two answers.
    EXPECT_EQ(port.writtenBytes().size(), s.hostBytes);
    EXPECT_EQ(answers, s.targetBytes);
    // Both conditions are needed: a file can run to its last line without a stop and still lack
    // the end-of-file record, and then the program is not started.
    const bool completes = s.stopLine == 0 && s.endOfFileLine != 0;
    EXPECT_EQ(engine.lastVerdict() == Verdict::Success, completes) << log.text();
    // Where the check names the message a download ends with, it is the log's.
    const std::string marker = " with \"";
    for (const HexFinding& f : result.findings) {
        // Only findings on the line where the transfer stops can name its last message. If there
        // is no such line, stopLine is 0 and matches the findings about the whole file.
        if (f.line != s.stopLine || f.text.find(marker) == std::string::npos)
            continue;
        // Cuts out the text between the quotation marks. The marker includes the opening one, so
        // the message starts right behind it and runs to the next.
        const std::size_t from = f.text.find(marker) + marker.size();
        const std::string message = f.text.substr(from, f.text.find('"', from) - from);
        EXPECT_NE(log.text().find(message), std::string::npos) << message << "\n" << log.text();
    }
}

INSTANTIATE_TEST_SUITE_P(Files, HexCheckAgainstEngine, ::testing::ValuesIn(fileCases()), caseName);

// ---------------------------------------------------------------------------
// Summary

TEST(HexCheckSummary, AnywhereCountsRecordsAddressesAndTheWholeSessionOnTheLine)
{
    const HexSummary s = check(kClean, kAnywhere).summary;
    EXPECT_EQ(s.lines, 6);
    EXPECT_EQ(s.linesUsed, 6);
    EXPECT_EQ(s.records[0x00], 3);
    EXPECT_EQ(s.records[0x02], 1);
    EXPECT_EQ(s.records[0x04], 1);
    EXPECT_EQ(s.records[0x01], 1);
    EXPECT_EQ(s.dataBytes, 48u);
    // The first two records touch and become one range, 0000-001F. The third lies behind the
    // linear address at 010000 and stays separate.
    EXPECT_EQ(s.addresses, (std::vector<AddressRange>{{0x0000, 0x001F}, {0x10000, 0x1000F}}));
    // Zero byte, 32 + 172 loader bytes; 20 per data record, 2 per address
    // record, 1 for the end; identification, two acknowledges, one answer
    // per record.
    EXPECT_EQ(s.hostBytes, 1u + 32 + 172 + 3 * 20 + 2 * 2 + 1);
    // The six answers are one for each record: three data, two address and one end of file.
    EXPECT_EQ(s.targetBytes, 3u + 6);
    EXPECT_EQ(s.endOfFileLine, 6);
    EXPECT_EQ(s.stopLine, 0);
}

TEST(HexCheckSummary, AnywhereStopCountsTheRetryAndNothingAfter)
{
    const HexSummary s = check(data(0) + damaged(data(0x10)) + data(0x20) + kEof, kAnywhere).summary;
    EXPECT_EQ(s.stopLine, 2);
    // Only the record the target accepted counts. The damaged one is sent twice, which shows in
    // hostBytes as 2 * 20 and in targetBytes as two answers, but its data are not added.
    EXPECT_EQ(s.dataBytes, 16u);
    EXPECT_EQ(s.hostBytes, 1u + 32 + 172 + 20 + 2 * 20);
    EXPECT_EQ(s.targetBytes, 3u + 1 + 2);
    EXPECT_EQ(s.lines, 4);
}

TEST(HexCheckSummary, InternalImageAndFileAddresses)
{
    const HexSummary s = check(data(0xF600) + data(0xF610) + kStartSegment + kEof, kInternal).summary;
    EXPECT_TRUE(s.starts);
    EXPECT_EQ(s.dataBytes, 32u);
    EXPECT_EQ(s.addresses, (std::vector<AddressRange>{{0xF600, 0xF61F}}));
    // The zero byte, the 32-byte loader and the image. Records themselves are not sent in this
    // mode, so the start address record adds nothing here and is only counted.
    EXPECT_EQ(s.hostBytes, 1u + 32 + 32);
    EXPECT_EQ(s.targetBytes, 2u);
    EXPECT_EQ(s.records[0x03], 1);

    const HexSummary large = check(moreThan64k(), kInternal).summary;
    // 65552 bytes are over the limit of 65536, so the download would not start and nothing goes on
    // the wire.
    EXPECT_FALSE(large.starts);
    EXPECT_EQ(large.hostBytes, 0u);
}

TEST(HexCheckSummary, BootstrapSendsThirtyTwoBytesAndReadsNoFurther)
{
    const HexSummary s = check(data(0xFA40) + data(0xFA50) + data(0xFA60) + kEof, kBootstrap).summary;
    EXPECT_EQ(s.lines, 4);
    // Two records fill the 32 bytes, so the third is counted in lines but not used. The host sends
    // the 32 bytes and the zero byte.
    EXPECT_EQ(s.linesUsed, 2);
    EXPECT_EQ(s.dataBytes, 32u);
    EXPECT_EQ(s.hostBytes, 33u);
    EXPECT_EQ(s.targetBytes, 1u);
}

// The image is checked against the IRAM start the download will use.
TEST(HexCheckFindings, TheInternalImageIsCheckedAgainstTheIramStartGiven)
{
    const std::string text = data(0x8000) + kEof;
    std::istringstream moved(text);
    EXPECT_TRUE(checkHexFile(moved, kInternal, kFindingsKept, 0x8000).clean());
    // A second stream over the same text, because the first has been read to its end.
    std::istringstream byDefault(text);
    const HexCheck c = checkHexFile(byDefault, kInternal);
    EXPECT_EQ(linesAndKinds(c), (std::vector<std::pair<long, Kind>>{{1, Kind::NotAtIramStart}}));
}

TEST(HexCheckSummary, WireTimeIsTenBitTimesAByte)
{
    // 960 bytes are 9600 bit times, one second at 9600 baud. Both pairs give exactly 1.0.
    EXPECT_DOUBLE_EQ(wireSeconds(960, 9600), 1.0);
    EXPECT_DOUBLE_EQ(wireSeconds(11520, 115200), 1.0);
}

// ---------------------------------------------------------------------------
// Huge broken files: every finding counted, the first ones by line kept

TEST(HexCheckFindings, KeepsTheFirstByLineAndCountsThemAll)
{
    // An overlap found only at the end, on line 2; 100 empty lines; no end.
    std::string text = data(0x0000) + data(0x0008);
    for (int i = 0; i < 100; ++i)
        text += "\r\n";
    // The limit of 5 is far below the number of findings, so the check must choose which to keep.
    const HexCheck c = checkKeeping(text, kAnywhere, 5);
    EXPECT_EQ(c.findingCount, 1 + 100 + 1);
    EXPECT_EQ(linesAndKinds(c), (std::vector<std::pair<long, Kind>>{{2, Kind::Overlap},
                                                                    {3, Kind::NoRecordMark},
                                                                    {4, Kind::NoRecordMark},
                                                                    {5, Kind::NoRecordMark},
                                                                    {6, Kind::NoRecordMark},
                                                                    {0, Kind::NoEndOfFile}}));
}

TEST(HexCheckFindings, ReadErrorIsReported)
{
    // The text breaks off inside the second record, and readError must tell this from a file that
    // simply ends without an end-of-file record.
    FailingBuf buf(data(0) + ":0100");
    std::istream in(&buf);
    EXPECT_TRUE(checkHexFile(in, kAnywhere).readError);
}

}  // namespace
