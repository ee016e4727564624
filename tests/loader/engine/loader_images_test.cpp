/*
 * Exercises the byte images built for the target and the lax reading of hex lines behind them. The
 * small helpers write Intel-hex text with counted-up data, so a test can feed a known file to a
 * builder and compare the resulting bytes or the unread remainder of the stream. The loader tests
 * compare against typed-in byte listings and then vary one setting at a time, which ties each
 * setting to its offset. The two image builders are held to different outcomes for empty and
 * overlong input: one reports it as an outcome, the other pads or cuts to 32 bytes.
 */
#include "failing_streambuf.h"
#include "loader_images.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// "E6 58 22" -> bytes.
Bytes hexBytes(const std::string& text)
{
    // Extraction stops at the end of the text or at the first token that is no hex number, so the
    // text must hold nothing but blank-separated bytes.
    Bytes out;
    std::istringstream in(text);
    unsigned value = 0;
    while (in >> std::hex >> value)
        out.push_back(static_cast<std::uint8_t>(value));
    return out;
}

// The range is not checked: first + count must not pass the end of b. That is why several tests
// assert the image's size before they slice it.
Bytes slice(const Bytes& b, std::size_t first, std::size_t count)
{
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(first),
                 b.begin() + static_cast<std::ptrdiff_t>(first + count));
}

// An Intel-hex record line with a correct checksum.
std::string record(unsigned type, unsigned address, const Bytes& data)
{
    // The header takes nine characters and a terminator. The %02X and %04X widths are minimums, so
    // callers must keep the count within 0xFF and the address within 0xFFFF to get a well-formed
    // line.
    char buf[16];
    std::snprintf(buf, sizeof buf, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
    std::string line = buf;
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    for (auto b : data) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
        sum += b;
    }
    // The checksum brings the byte sum to a multiple of 256. For the end record the sum is 1,
    // giving FF; when the low byte of the sum is 0, the outer mask turns 0x100 into 00.
    std::snprintf(buf, sizeof buf, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + buf;
}

// Values wrap after 255, so in counting(300) the byte at index 256 is 0 again.
Bytes counting(std::size_t n, unsigned first = 0)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(first + i);
    return b;
}

// A hex file of n data bytes in 16-byte records, then the end-of-file record.
std::string hexFileOf(std::size_t n)
{
    std::string text;
    const Bytes data = counting(n);
    // The last record takes what is left: n = 100 gives six records of 16 and one of 4. Addresses
    // are masked to 16 bits and repeat past 64 KiB, which does not matter to buildProgramImage
    // because it goes by file order.
    for (std::size_t at = 0; at < n; at += 16) {
        const std::size_t len = std::min<std::size_t>(16, n - at);
        text += record(0, static_cast<unsigned>(at & 0xFFFF), slice(data, at, len)) + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

// Reads on from where a builder stopped, straight from the stream buffer and without skipping
// white space, so the result shows exactly what was left unread.
std::string rest(std::istream& in)
{
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The length field at offset 6 reads AB 00, which is 171, one less than the 172 bytes of the
// second loader.
TEST(FirstLoader, DefaultForSecondLoaderByteForByte)
{
    EXPECT_EQ(buildFirstLoader(Word::fromValue(0xF600), kSecondLoaderLengthField),
              hexBytes("E6 58 22 00 E6 F1 AB 00 E6 F2 00 F6 7E B7 9A B7 "
                       "FE 70 A4 02 B2 FE 08 21 A0 11 9D F8 EA 00 00 F6"));
}

// The address goes in low byte first, so 0x1234 appears as 34 12, and both copies must follow the
// argument.
TEST(FirstLoader, IramStartAtBothPlaces)
{
    const Bytes b = buildFirstLoader(Word::fromValue(0x1234), 0);
    ASSERT_EQ(b.size(), kFirstLoaderSize);
    EXPECT_EQ(slice(b, 10, 2), hexBytes("34 12"));
    EXPECT_EQ(slice(b, 30, 2), hexBytes("34 12"));
}

// The field holds the byte count less one, low byte first: 300 bytes give 299 = 0x012B, written 2B
// 01. Counting this way lets a full 65536 bytes fit in 16 bits as FF FF.
TEST(FirstLoader, LengthFieldFromProgramImage)
{
    struct Case {
        std::size_t n;
        const char* field;
    };
    for (const Case c : {Case{1, "00 00"}, Case{100, "63 00"}, Case{256, "FF 00"}, Case{257, "00 01"},
                         Case{300, "2B 01"}, Case{65536, "FF FF"}}) {
        SCOPED_TRACE(c.n);
        std::istringstream in(hexFileOf(c.n));
        const ProgramImage p = buildProgramImage(in);
        ASSERT_TRUE(p.ok());
        ASSERT_EQ(p.image, counting(c.n));
        EXPECT_EQ(slice(buildFirstLoader(Word::fromValue(0xF600), p.lengthField()), 6, 2), hexBytes(c.field));
    }
}

// The loader's template as typed from its listing, with default settings.
const char* const kDefaultSecondLoader =
    "E0 05 E6 89 80 10 E6 86 80 06 E6 0C 00 00 E6 8A 00 00 E6 0D 00 00 E6 8B 00 00 "
    "E6 0E 00 00 E6 8C 00 00 E6 0F 00 00 E6 8D 00 00 "
    "BB 0A E6 58 55 00 BB 13 BB 30 9A 88 FC 60 9A B6 FE 70 "
    "FA 00 00 00 "
    "6E 88 E6 F4 00 01 7E B7 CB 00 9A B7 FE 70 F3 F0 "
    "B2 FE 7E B7 00 70 CB 00 E0 07 E0 00 BB F6 49 00 "
    "2D 07 49 01 2D 15 49 02 2D 10 49 04 2D 0E CB 00 "
    "BB EC F0 30 BB EA F1 30 BB E8 F1 20 BB E6 DC 05 "
    "B9 01 08 11 A0 13 3D FA CB 00 BB DF F0 50 CB 00 "
    "6F 88 CB 00 F6 F7 0E FE CC 00 5B 44 CC 00 F3 FC "
    "0C FE A1 C0 F7 FC B0 FE 7E B6 CB 00";

TEST(SecondLoader, DefaultsByteForByte)
{
    const Bytes b = buildSecondLoader(DownloadSettings{});
    ASSERT_EQ(b.size(), kSecondLoaderSize);
    EXPECT_EQ(slice(b, 0, 14), hexBytes("E0 05 E6 89 80 10 E6 86 80 06 E6 0C 00 00"));
    EXPECT_EQ(slice(b, 60, 4), hexBytes("FA 00 00 00"));
    EXPECT_EQ(b[46], 0x55);
    EXPECT_EQ(b, hexBytes(kDefaultSecondLoader));
}

// Segment and address are set to values other than their defaults, so that either one leaking into
// the four bytes at offset 60 would show.
TEST(SecondLoader, SoftwareResetIgnoresStartSegmentAndAddress)
{
    DownloadSettings s;
    s.softwareReset = true;
    s.startSegment = 0x12;
    s.startAddress = Word::fromValue(0x3456);
    const Bytes b = buildSecondLoader(s);
    ASSERT_EQ(b.size(), kSecondLoaderSize);
    EXPECT_EQ(slice(b, 60, 4), hexBytes("B7 48 B7 B7"));
}

// In FA 12 56 34 the segment follows the first byte directly, and the address 0x3456 comes after
// it with its low byte first.
TEST(SecondLoader, JumpTakesSegmentThenAddressLowFirst)
{
    DownloadSettings s;
    s.startSegment = 0x12;
    s.startAddress = Word::fromValue(0x3456);
    EXPECT_EQ(slice(buildSecondLoader(s), 60, 4), hexBytes("FA 12 56 34"));
}

TEST(SecondLoader, RegistersLandAtTheirOffsets)
{
    DownloadSettings s;
    struct Row {
        const char* name;
        Word* field;
        std::size_t offset;
        std::uint8_t code;
        std::uint16_t value;
    };
    // Groups are four bytes long and lie back to back from offset 2 to 41. No two values share a
    // high or a low byte, so a swapped register or byte order fails: SYSCON 0xA1B1 must appear as
    // E6 89 B1 A1.
    const Row rows[] = {
        {"SYSCON", &s.syscon, 2, 0x89, 0xA1B1},     {"BUSCON0", &s.buscon0, 6, 0x86, 0xA2B2},
        {"ADDRSEL1", &s.addrsel1, 10, 0x0C, 0xA3B3}, {"BUSCON1", &s.buscon1, 14, 0x8A, 0xA4B4},
        {"ADDRSEL2", &s.addrsel2, 18, 0x0D, 0xA5B5}, {"BUSCON2", &s.buscon2, 22, 0x8B, 0xA6B6},
        {"ADDRSEL3", &s.addrsel3, 26, 0x0E, 0xA7B7}, {"BUSCON3", &s.buscon3, 30, 0x8C, 0xA8B8},
        {"ADDRSEL4", &s.addrsel4, 34, 0x0F, 0xA9B9}, {"BUSCON4", &s.buscon4, 38, 0x8D, 0xAABA},
    };
    // The rows point into s, so this loop fills the settings and has to run before the loader is
    // built from them.
    for (const Row& r : rows)
        *r.field = Word::fromValue(r.value);
    const Bytes b = buildSecondLoader(s);
    ASSERT_EQ(b.size(), kSecondLoaderSize);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(slice(b, r.offset, 4),
                  (Bytes{0xE6, r.code, static_cast<std::uint8_t>(r.value & 0xFF),
                         static_cast<std::uint8_t>(r.value >> 8)}));
    }
    // Everything outside the register groups stays the template.
    const Bytes defaults = hexBytes(kDefaultSecondLoader);
    // The last group ends at 38 + 4 = 42, and 130 more bytes reach the loader's end at 172.
    EXPECT_EQ(slice(b, 42, 130), slice(defaults, 42, 130));
}

struct FieldCase {
    const char* name;
    std::string line;
    // Position of the field's first character, counted from 1: in ":10000000" position 2 is the
    // digit after the colon.
    std::size_t first;
    unsigned expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in messages instead of
// the raw bytes of the struct.
void PrintTo(const FieldCase& c, std::ostream* os)
{
    *os << c.name;
}

class HexFieldCases : public testing::TestWithParam<FieldCase> {};

TEST_P(HexFieldCases, ReadsLaxly)
{
    EXPECT_EQ(hexField(GetParam().line, GetParam().first), GetParam().expected);
}

// A space before a digit is skipped, but reading ends at the first other character that is no hex
// digit: "1G" gives 1, while "G1" and a carriage return before the digit give 0. Positions past
// the end also give 0 instead of failing.
INSTANTIATE_TEST_SUITE_P(
    Fields, HexFieldCases,
    testing::Values(FieldCase{"count", ":10000000", 2, 0x10},
                    FieldCase{"lower_case", ":ab", 2, 0xAB},
                    FieldCase{"type", ":10000004", 8, 0x04},
                    FieldCase{"blank_before_digit", ": 5", 2, 0x05},
                    FieldCase{"blank_after_digit", ":5 ", 2, 0x05},
                    FieldCase{"both_blank", ":  ", 2, 0},
                    FieldCase{"one_character_left", ":123456", 7, 0x06},
                    FieldCase{"just_beyond_end", ":12", 4, 0},
                    FieldCase{"far_beyond_end", ":12", 1000, 0},
                    FieldCase{"empty_line", "", 2, 0},
                    FieldCase{"non_hex_type", ":100000ZZ", 8, 0},
                    FieldCase{"digit_then_junk", ":1G", 2, 0x01},
                    FieldCase{"junk_then_digit", ":G1", 2, 0},
                    FieldCase{"cr_is_not_blank", ":\r1", 2, 0}),
    [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

// What the record-by-record transfer writes per line and then awaits.
struct TransferCase {
    // Also becomes the test's name, so it may hold letters, digits and underscores and must be
    // unique in the suite.
    const char* name;
    std::string line;
    // One element per write, in order, so the split into writes is checked as well as the bytes.
    std::vector<Bytes> writes;
    int expected;  // -1: not taken

    friend void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }
};

class RecordTransferCases : public testing::TestWithParam<TransferCase> {};

TEST_P(RecordTransferCases, WritesAndExpectedChecksum)
{
    const TransferCase& c = GetParam();
    const RecordTransfer r = recordTransfer(c.line);
    EXPECT_EQ(r.taken, c.expected >= 0);
    EXPECT_EQ(r.writes, c.writes);
    // A line that is not taken has no awaited checksum to compare, but its list of writes must
    // still be empty.
    if (c.expected >= 0) {
        EXPECT_EQ(r.expectedChecksum, c.expected);
    }
}

// Data lines await the file's own checksum field, right or wrong. Address records send just the
// type and one value byte, and the awaited sum covers those two: 02 + 10 = 12 gives EE, not the EC
// in the line, and 02 + FE wraps to 00.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordTransferCases,
    testing::Values(
        TransferCase{"data", ":0300300002337A1E", {hexBytes("00"), hexBytes("03 00 30"), hexBytes("02 33 7A")}, 0x1E},
        TransferCase{"data_checksum_field_taken_unchanged", ":0300300002337A00",
                     {hexBytes("00"), hexBytes("03 00 30"), hexBytes("02 33 7A")}, 0x00},
        TransferCase{"empty_line", "", {hexBytes("00"), hexBytes("00 00 00"), Bytes{}}, 0x00},
        TransferCase{"end_of_file", ":00000001FF", {hexBytes("01")}, 0xFF},
        TransferCase{"segment_first_byte", ":020000021000EC", {hexBytes("02"), hexBytes("10")}, 0xEE},
        TransferCase{"segment_sum_wraps", ":02000002FE00FE", {hexBytes("02"), hexBytes("FE")}, 0x00},
        TransferCase{"linear_second_byte", ":02000004FFFFFC", {hexBytes("04"), hexBytes("FF")}, 0xFD},
        TransferCase{"start_segment", ":040000030000800079", {}, -1},
        TransferCase{"start_linear", ":040000050024345649", {}, -1}),
    [](const testing::TestParamInfo<TransferCase>& info) { return std::string(info.param.name); });

// Bytes are appended as the lines come, so the data at 0x0100 precedes that at 0x0000, and the end
// record does not stop the reading. The lone CR after that record must end its line, or the 44
// would be lost.
TEST(ProgramImage, FileOrderIgnoresAddressesAndOtherRecordTypes)
{
    std::istringstream in(record(0, 0x0100, hexBytes("11 22")) + "\r\n" +
                          record(2, 0, hexBytes("10 00")) + "\r\n" +
                          record(4, 0, hexBytes("00 01")) + "\r\n" +
                          record(0, 0x0000, hexBytes("33")) + "\n" +   // LF alone ends a line too
                          record(1, 0, {}) + "\r" +
                          record(0, 0x0050, hexBytes("44")));          // after the end record, no break
    const ProgramImage p = buildProgramImage(in);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.image, hexBytes("11 22 33 44"));
}

// The type field ZZ reads as 0, the data type. The line also ends right after its two data bytes,
// so a missing checksum field does not stop them from being taken.
TEST(ProgramImage, MalformedTypeCountsAsData)
{
    std::istringstream in(":020000ZZ1122\r\n");
    const ProgramImage p = buildProgramImage(in);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.image, hexBytes("11 22"));
}

// A blank line reads as a data record with a count of zero, so it adds nothing and the outcome
// stays Empty.
TEST(ProgramImage, NoDataBytesIsEmpty)
{
    for (const char* text : {"", ":00000001FF\r\n", "\r\n\r\n"}) {
        SCOPED_TRACE(text);
        std::istringstream in(text);
        EXPECT_EQ(buildProgramImage(in).outcome, ProgramImage::Outcome::Empty);
    }
}

TEST(ProgramImage, PastLimitStopsReadingEarly)
{
    // 65536 bytes fit; the record after them is too long, and the rest of the
    // large file is never read.
    std::string text = hexFileOf(65536 + 16 * 2000);
    std::istringstream in(text);
    const ProgramImage p = buildProgramImage(in);
    EXPECT_EQ(p.outcome, ProgramImage::Outcome::TooLong);
    EXPECT_FALSE(p.ok());
    // A 16-byte record line has 43 characters without its break. Of the 2000 records past the
    // limit one is read, so the other 1999 must still be in the stream.
    EXPECT_GT(rest(in).size(), 1999u * 43u);
}

// The first record is whole, yet the expected outcome is ReadError and not an image of its two
// bytes.
TEST(ProgramImage, ReadErrorIsReported)
{
    FailingBuf buf(record(0, 0, hexBytes("11 22")) + "\r\n:0100");
    std::istream in(&buf);
    EXPECT_EQ(buildProgramImage(in).outcome, ProgramImage::Outcome::ReadError);
}

TEST(ProgramImage, JunkAndHugeLinesReadWithoutHarm)
{
    std::string junk;
    for (int i = 0; i < 4096; ++i)
        junk.push_back(static_cast<char>((i * 37) & 0xFF));
    std::istringstream a(junk);
    ProgramImage fromJunk;
    EXPECT_NO_THROW(fromJunk = buildProgramImage(a));
    // No line of it is a data record.
    EXPECT_EQ(fromJunk.outcome, ProgramImage::Outcome::Empty);
    EXPECT_TRUE(fromJunk.image.empty());

    // A full 255-byte record followed by 100 000 characters of trailing rubbish.
    std::istringstream b(record(0, 0, counting(255)) + std::string(100000, '7'));
    const ProgramImage p = buildProgramImage(b);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.image, counting(255));
}

// The first two records fill the 32 bytes exactly, so the third stays unread. The longer flag is
// then false although the file goes on, because it reports bytes cut from what was read.
TEST(BootstrapImage, RecordReachingThirtyTwoEndsReading)
{
    const std::string third = record(0, 0x20, counting(16, 0x80));
    std::istringstream in(record(0, 0, counting(16)) + "\r\n" + record(0, 0x10, counting(16, 0x10)) + "\r\n" +
                          third + "\r\n");
    const BootstrapImage b = buildBootstrapImage(in);
    EXPECT_EQ(b.image, counting(32));
    EXPECT_FALSE(b.longer);
    EXPECT_FALSE(b.readError);
    EXPECT_EQ(rest(in), third + "\r\n");
}

// The second record brings the total to 40 bytes, so its last 8 are dropped and the flag is set.
TEST(BootstrapImage, LongerFileIsCutToThirtyTwo)
{
    std::istringstream in(record(0, 0, counting(20)) + "\r\n" + record(0, 0x14, counting(20, 20)) + "\r\n");
    const BootstrapImage b = buildBootstrapImage(in);
    EXPECT_EQ(b.image, counting(32));
    EXPECT_TRUE(b.longer);
}

// The data starts at 1 so that it cannot be mistaken for the 22 zeros of padding.
TEST(BootstrapImage, ShortFileIsPaddedWithZeros)
{
    std::istringstream in(record(0, 0, counting(10, 1)) + "\r\n" + record(1, 0, {}) + "\r\n");
    const BootstrapImage b = buildBootstrapImage(in);
    Bytes expected = counting(10, 1);
    expected.resize(32, 0x00);
    EXPECT_EQ(b.image, expected);
    EXPECT_FALSE(b.longer);
}

// Unlike buildProgramImage, which reports Empty, this builder still gives a full block for a file
// without data.
TEST(BootstrapImage, NoDataGivesThirtyTwoZeros)
{
    std::istringstream in("");
    const BootstrapImage b = buildBootstrapImage(in);
    EXPECT_EQ(b.image, Bytes(32, 0x00));
    EXPECT_FALSE(b.longer);
}

}  // namespace
