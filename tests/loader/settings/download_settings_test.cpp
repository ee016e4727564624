/*
 * Pins down the settings model apart from any form: its default values, the numbered accessors
 * onto the named fields, and the conversion of words and segments to and from hex text. Reading is
 * driven by a table, in which one parameterized test takes a text, a limit and the expected
 * result. There nullopt means a number over the limit, while a text without digits counts as 0.
 */
#include "download_settings.h"

#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <string>

namespace {

TEST(DownloadSettings, DefaultsAsTheWindowShowsThem)
{
    const DownloadSettings s;
    EXPECT_EQ(formatWord(s.syscon), "1080");
    // The braces take the low byte first, so {0x80, 0x10} is the value 0x1080.
    EXPECT_EQ(s.syscon, (Word{0x80, 0x10}));
    EXPECT_EQ(formatWord(s.buscon0), "0680");
    EXPECT_EQ(formatWord(s.iramStart), "F600");
    EXPECT_EQ(formatSegment(s.startSegment), "00");
    EXPECT_EQ(formatWord(s.startAddress), "0000");
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(formatWord(s.addrsel(n)), "0000");
        EXPECT_EQ(formatWord(s.buscon(n)), "0000");
        EXPECT_FALSE(s.chipSelect(n));
    }
    EXPECT_FALSE(s.softwareReset);
}

TEST(DownloadSettings, RowAccessorsReachTheirFields)
{
    DownloadSettings s;
    // Addresses are compared, not values: rows 1 to 4 are all zero by default, so an accessor
    // bound to the wrong row would still compare equal by value.
    EXPECT_EQ(&s.buscon(0), &s.buscon0);
    Word* addrsel[] = {&s.addrsel1, &s.addrsel2, &s.addrsel3, &s.addrsel4};
    Word* buscon[] = {&s.buscon1, &s.buscon2, &s.buscon3, &s.buscon4};
    bool* chip[] = {&s.chipSelect1, &s.chipSelect2, &s.chipSelect3, &s.chipSelect4};
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(&s.addrsel(n), addrsel[n - 1]);
        EXPECT_EQ(&s.buscon(n), buscon[n - 1]);
        EXPECT_EQ(&s.chipSelect(n), chip[n - 1]);
    }
}

TEST(DownloadSettings, FormatsUpperCaseHighByteFirst)
{
    EXPECT_EQ(formatWord(Word::fromValue(0xABCD)), "ABCD");
    EXPECT_EQ(formatWord(Word{0x0F, 0x00}), "000F");
    EXPECT_EQ(formatWord(Word{0x00, 0x0F}), "0F00");
    EXPECT_EQ(formatSegment(0xFF), "FF");
    EXPECT_EQ(formatSegment(0x0A), "0A");
}

struct ParseCase {
    const char* name;
    std::string text;
    unsigned limit;
    std::optional<unsigned> expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParseHexCases : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseHexCases, FollowsTheTextRule)
{
    EXPECT_EQ(parseHexText(GetParam().text, GetParam().limit), GetParam().expected);
}

// Blanks, tabs and line feeds are skipped, while other characters that are not hex digits end the
// number: "12G4" gives 0x12, and "0x12" stops at the x and gives 0. The forty-digit texts guard
// against wrap-around, since a 1 followed by 39 zeros would end as 0 in a 32-bit accumulator. The
// case names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseHexCases,
    testing::Values(
        ParseCase{"word_max", "FFFF", kWordLimit, 0xFFFF},
        ParseCase{"lower_case", "abcd", kWordLimit, 0xABCD},
        ParseCase{"word_over", "10000", kWordLimit, std::nullopt},
        ParseCase{"eight_digits", "FFFFFFFF", kWordLimit, std::nullopt},
        ParseCase{"forty_digits", std::string(40, 'F'), kWordLimit, std::nullopt},
        ParseCase{"forty_digits_one_then_zeros", std::string("1").append(39, '0'), kWordLimit, std::nullopt},
        ParseCase{"forty_zeros", std::string(40, '0'), kWordLimit, 0u},
        ParseCase{"leading_zeros", "0000000000001", kWordLimit, 1u},
        ParseCase{"segment_0100", "0100", kSegmentLimit, std::nullopt},
        ParseCase{"segment_100", "100", kSegmentLimit, std::nullopt},
        ParseCase{"segment_ff", "FF", kSegmentLimit, 0xFFu},
        ParseCase{"empty", "", kWordLimit, 0u},
        ParseCase{"blanks", "    ", kWordLimit, 0u},
        ParseCase{"blanks_between_digits", " 1 2 ", kWordLimit, 0x12u},
        ParseCase{"filler_from_file", "12  ", kWordLimit, 0x12u},
        ParseCase{"tabs_and_line_feeds", "\t1\n2\t", kWordLimit, 0x12u},
        ParseCase{"blanks_do_not_hide_length", "F F F F F", kWordLimit, std::nullopt},
        ParseCase{"carriage_return_ends_digits", "1\r2", kWordLimit, 1u},
        ParseCase{"prefix_0x", "0x12", kWordLimit, 0u},
        ParseCase{"minus", "-5", kWordLimit, 0u},
        ParseCase{"letter_first", "G1", kWordLimit, 0u},
        ParseCase{"letter_inside", "12G4", kWordLimit, 0x12u},
        ParseCase{"quote", "\"", kWordLimit, 0u}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

}  // namespace
