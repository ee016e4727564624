/*
 * Tests the configuration file in both directions, from a settings form to text and from text back
 * to a form. configFileText makes the text and writeConfigFile puts it on disk; readConfigText and
 * readConfigFile return a list of assignments together with the numbers of bad lines. A form
 * changes only when applyAssignment is called with those assignments, which the tests do in file
 * order. Tests that need the disk use the ConfigFiles fixture with its temporary folder; the
 * others work on text in memory.
 */
#include "config_file.h"
#include "settings_form.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Spelled out in full, so a change in the writer's line order, filler or defaults shows up as a
// mismatch. Four blanks follow each four-character value, two follow the segment, and the C and D
// lines have none.
const std::string kDefaultFileText =
    "\"SY1080    \"\r\n"
    "\"B00680    \"\r\n"
    "\"B10000    \"\r\n"
    "\"B20000    \"\r\n"
    "\"B30000    \"\r\n"
    "\"B40000    \"\r\n"
    "\"A10000    \"\r\n"
    "\"A20000    \"\r\n"
    "\"A30000    \"\r\n"
    "\"A40000    \"\r\n"
    "\"C10\"\r\n"
    "\"C20\"\r\n"
    "\"C30\"\r\n"
    "\"C40\"\r\n"
    "\"SRF600    \"\r\n"
    "\"DJ\"\r\n"
    "\"SS00  \"\r\n"
    "\"SA0000    \"\r\n";

SettingsForm defaultForm() { return formFromSettings(DownloadSettings{}); }

TEST(ConfigWriter, DefaultFormByteForByte)
{
    const std::string text = configFileText(defaultForm());
    // The same first line as in kDefaultFileText, given byte by byte to pin the quotes, the blanks
    // and the CR LF as codes.
    const std::string firstLine = "\x22\x53\x59\x31\x30\x38\x30\x20\x20\x20\x20\x22\x0D\x0A";
    EXPECT_EQ(text.substr(0, firstLine.size()), firstLine);
    EXPECT_EQ(text, kDefaultFileText);
}

TEST(ConfigWriter, TextsChecksAndResetAsTheyStand)
{
    SettingsForm form = defaultForm();
    // The writer adds a fixed filler and neither pads nor cuts: "12" still gets four blanks, and
    // the three characters of "ABC" still get two.
    form.syscon = "12";
    form.check[2] = true;
    form.jump = false;
    form.startSeg = "ABC";
    const std::string text = configFileText(form);
    EXPECT_NE(text.find("\"SY12    \"\r\n"), std::string::npos);
    EXPECT_NE(text.find("\"C21\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("\"DR\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("\"SSABC  \"\r\n"), std::string::npos);
    EXPECT_EQ(text.find("\"DJ\""), std::string::npos);
}

struct BadLineCase {
    const char* name;
    std::string line;
};
void PrintTo(const BadLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConfigBadLines : public testing::TestWithParam<BadLineCase> {};

// The bad line sits between two good ones, which both still take effect.
TEST_P(ConfigBadLines, NotedAndSkipped)
{
    const auto r = readConfigText("\"SY1234    \"\r\n" + GetParam().line + "\r\n\"SA5678    \"\r\n");
    EXPECT_TRUE(r.opened);
    EXPECT_FALSE(r.readFailed);
    EXPECT_EQ(r.badLines, std::vector<int>{2});
    EXPECT_EQ(r.assignments, (std::vector<ConfigAssignment>{SetText{FormField::Syscon, "1234"},
                                                            SetText{FormField::StartAdd, "5678"}}));
}

// Group letters are case-sensitive and the digit after them must be in range, so sy, A5, B9 and C0
// are refused. A chip select state of 2 or 9 makes the line bad, unlike X or a missing state,
// which ConfigGoodLines expects to uncheck the box.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigBadLines,
    testing::Values(BadLineCase{"lower_case_sy", "\"sy1080    \""},
                    BadLineCase{"a5", "\"A51234    \""},
                    BadLineCase{"b9", "\"B91234    \""},
                    BadLineCase{"c0", "\"C01\""},
                    BadLineCase{"dx", "\"DX\""},
                    BadLineCase{"sz", "\"SZ1234    \""},
                    BadLineCase{"a_with_letter", "\"AB1234    \""},
                    BadLineCase{"b_with_letter", "\"BY1234    \""},
                    BadLineCase{"c_with_letter", "\"CA1\""},
                    BadLineCase{"empty_line", ""},
                    BadLineCase{"chip_select_digit_2", "\"C12\""},
                    BadLineCase{"chip_select_digit_9", "\"C49\""},
                    BadLineCase{"two_characters", "\"S"},
                    BadLineCase{"unknown_group", "\"X11234    \""}),
    [](const testing::TestParamInfo<BadLineCase>& info) { return std::string(info.param.name); });

struct GoodLineCase {
    const char* name;
    std::string line;
    ConfigAssignment expected;
};
void PrintTo(const GoodLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConfigGoodLines : public testing::TestWithParam<GoodLineCase> {};

TEST_P(ConfigGoodLines, GivesAssignment)
{
    const auto r = readConfigText(GetParam().line);
    EXPECT_FALSE(r.formatError());
    EXPECT_EQ(r.assignments, std::vector<ConfigAssignment>{GetParam().expected});
}

// Reading goes by position: the first character is skipped, whatever it is, the next two choose
// the target, and up to four characters follow as the value, or two for SS. Quotes and blanks get
// no special treatment, so "SY12    " gives 12 and two blanks, and "SY1" gives 1 and the closing
// quote. For a check, only the state 1 sets it; 0, X, a quote or nothing clears it.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigGoodLines,
    testing::Values(
        GoodLineCase{"syscon", "\"SY1080    \"", SetText{FormField::Syscon, "1080"}},
        GoodLineCase{"buscon0", "\"B00680    \"", SetText{FormField::Buscon0, "0680"}},
        GoodLineCase{"buscon4", "\"B4ABCD    \"", SetText{FormField::Buscon4, "ABCD"}},
        GoodLineCase{"addrsel1", "\"A11234    \"", SetText{FormField::Addrsel1, "1234"}},
        GoodLineCase{"addrsel4", "\"A41234    \"", SetText{FormField::Addrsel4, "1234"}},
        GoodLineCase{"ram_start", "\"SRF600    \"", SetText{FormField::RamStart, "F600"}},
        GoodLineCase{"start_seg", "\"SS0A  \"", SetText{FormField::StartSeg, "0A"}},
        GoodLineCase{"start_add", "\"SA0100    \"", SetText{FormField::StartAdd, "0100"}},
        GoodLineCase{"short_value_keeps_filler", "\"SY12    \"", SetText{FormField::Syscon, "12  "}},
        GoodLineCase{"long_value_cut", "\"SY123456\"", SetText{FormField::Syscon, "1234"}},
        GoodLineCase{"long_segment_cut", "\"SS123\"", SetText{FormField::StartSeg, "12"}},
        GoodLineCase{"value_then_closing_quote", "\"SY1\"", SetText{FormField::Syscon, "1\""}},
        GoodLineCase{"only_closing_quote", "\"SY\"", SetText{FormField::Syscon, "\""}},
        GoodLineCase{"no_value_at_all", "\"SY", SetText{FormField::Syscon, ""}},
        GoodLineCase{"first_character_ignored", "xB21234", SetText{FormField::Buscon2, "1234"}},
        GoodLineCase{"check_1", "\"C11\"", SetCheck{1, true}},
        GoodLineCase{"check_0", "\"C30\"", SetCheck{3, false}},
        GoodLineCase{"check_x_unchecks", "\"C2X\"", SetCheck{2, false}},
        GoodLineCase{"check_quote_unchecks", "\"C4\"", SetCheck{4, false}},
        GoodLineCase{"check_nothing_unchecks", "\"C1", SetCheck{1, false}},
        GoodLineCase{"jump", "\"DJ\"", SetOption{true}},
        GoodLineCase{"reset", "\"DR\"", SetOption{false}},
        GoodLineCase{"huge_line", "\"SY" + std::string(100000, 'A'), SetText{FormField::Syscon, "AAAA"}}),
    [](const testing::TestParamInfo<GoodLineCase>& info) { return std::string(info.param.name); });

TEST(ConfigReader, LineBreaksOfEveryKind)
{
    struct Case {
        const char* name;
        std::string text;
    };
    // CR LF has to count as one break; taken as two, it would leave an empty line between the
    // settings and raise a format error. A last line without a break is still read.
    const Case cases[] = {
        {"crlf", "\"SY1111    \"\r\n\"SA2222    \"\r\n"},
        {"cr", "\"SY1111    \"\r\"SA2222    \"\r"},
        {"lf", "\"SY1111    \"\n\"SA2222    \"\n"},
        {"no_final_break", "\"SY1111    \"\r\n\"SA2222    \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = readConfigText(c.text);
        EXPECT_FALSE(r.formatError());
        EXPECT_EQ(r.assignments, (std::vector<ConfigAssignment>{SetText{FormField::Syscon, "1111"},
                                                                SetText{FormField::StartAdd, "2222"}}));
    }
}

TEST(ConfigReader, EmptyFileIsReadWithoutError)
{
    const auto r = readConfigText("");
    EXPECT_TRUE(r.opened);
    // Empty text holds no lines at all, rather than one empty line, which would be an error.
    EXPECT_FALSE(r.formatError());
    EXPECT_TRUE(r.assignments.empty());
}

TEST(ConfigReader, EmptyLinesAreNumberedErrors)
{
    const auto r = readConfigText("\r\n\"DR\"\r\n\r\n");
    EXPECT_EQ(r.badLines, (std::vector<int>{1, 3}));
    EXPECT_EQ(r.assignments, std::vector<ConfigAssignment>{SetOption{false}});
}

TEST(ConfigReader, BinaryJunkIsReadWithoutHarm)
{
    std::string junk;
    // 131 is odd, so every run of 256 steps yields each byte value once, including zero, CR and
    // LF. The outcome must be bad lines, not a failed read.
    for (int i = 0; i < 5000; ++i)
        junk.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    const auto r = readConfigText(junk);
    EXPECT_TRUE(r.opened);
    EXPECT_FALSE(r.readFailed);
    EXPECT_TRUE(r.formatError());
}

TEST(ConfigReader, ResetOnlyFileChangesOnlyTheOption)
{
    const auto r = readConfigText("\"DR\"\r\n");
    ASSERT_FALSE(r.formatError());
    SettingsForm form = defaultForm();
    const SettingsForm before = form;
    for (const auto& a : r.assignments)
        EXPECT_TRUE(applyAssignment(form, a));
    EXPECT_FALSE(form.jump);
    // Putting the one expected change back lets a single comparison show that no other field
    // moved.
    form.jump = true;
    EXPECT_EQ(form, before);
}

TEST(ConfigReader, LaterLineWinsAndMissingLinesKeepTheirText)
{
    SettingsForm form = defaultForm();
    // The range-based loop keeps the returned temporary alive, since it binds to its assignments
    // member directly. Applying in order makes 2222 replace 1111.
    for (const auto& a : readConfigText("\"SY1111    \"\r\n\"SY2222    \"\r\n").assignments)
        applyAssignment(form, a);
    EXPECT_EQ(form.syscon, "2222");
    EXPECT_EQ(form.buscon[0], "0680");
}

TEST(ConfigReader, ApplyReportsWhetherTheFormChanged)
{
    SettingsForm form = defaultForm();
    // 1080 is already the default, so applying it reports no change; the calls below build on the
    // form as the previous ones left it.
    EXPECT_FALSE(applyAssignment(form, SetText{FormField::Syscon, "1080"}));
    EXPECT_TRUE(applyAssignment(form, SetText{FormField::Syscon, "1081"}));
    EXPECT_FALSE(applyAssignment(form, SetCheck{2, false}));
    EXPECT_TRUE(applyAssignment(form, SetCheck{2, true}));
    EXPECT_TRUE(form.check[2]);
    EXPECT_FALSE(applyAssignment(form, SetOption{true}));
    EXPECT_TRUE(applyAssignment(form, SetOption{false}));
}

TEST(ConfigReader, RoundTripGivesTheSameForm)
{
    SettingsForm form = defaultForm();
    // The texts have the full length the reader takes, four characters or two for the segment. A
    // shorter one would come back with filler and differ from the original.
    form.syscon = "ABCD";
    form.buscon = {"0001", "0002", "0003", "0004", "0005"};
    // Index 0 has no line in the file, for addrsel as for check, so it must keep its default for
    // the forms to compare equal.
    form.addrsel = {"", "1001", "1002", "1003", "1004"};
    form.check = {false, true, false, true, false};
    form.ramStart = "E000";
    form.startSeg = "7F";
    form.startAdd = "1234";
    form.jump = false;

    const auto r = readConfigText(configFileText(form));
    ASSERT_FALSE(r.formatError());
    SettingsForm back = defaultForm();
    for (const auto& a : r.assignments)
        applyAssignment(back, a);
    EXPECT_EQ(back, form);
}

TEST(ConfigReader, FieldNamesAreTheControlNames)
{
    EXPECT_STREQ(fieldName(FormField::Syscon), "SYSCON");
    EXPECT_STREQ(fieldName(FormField::Buscon0), "BUSCON0");
    EXPECT_STREQ(fieldName(FormField::Addrsel3), "ADDRSEL3");
    EXPECT_STREQ(fieldName(FormField::RamStart), "ram_Start");
    EXPECT_STREQ(fieldName(FormField::StartSeg), "Start_SEG");
    EXPECT_STREQ(fieldName(FormField::StartAdd), "Start_ADD");
}

class ConfigFiles : public testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so no test sees another's files.
    TempFolder folder_;
};

TEST_F(ConfigFiles, WrittenFileReadsBack)
{
    const fs::path path = folder_.path() / "bus.cfg";
    SettingsForm form = defaultForm();
    form.syscon = "12";
    ASSERT_TRUE(writeConfigFile(path, form).ok());

    // Binary mode keeps the CR LF pairs from being translated on Windows.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes, configFileText(form));

    const auto r = readConfigFile(path);
    EXPECT_TRUE(r.opened);
    EXPECT_FALSE(r.formatError());
    ASSERT_EQ(r.assignments.size(), 18u);
    // The text "12" returns as four characters, because the reader takes two of the filler blanks
    // with it.
    EXPECT_EQ(r.assignments[0], (ConfigAssignment{SetText{FormField::Syscon, "12  "}}));
}

TEST_F(ConfigFiles, MissingFileIsNotOpened)
{
    const auto r = readConfigFile(folder_.path() / "missing.cfg");
    EXPECT_FALSE(r.opened);
    EXPECT_TRUE(r.assignments.empty());
    // A missing file is no format error, so a caller has to look at opened as well.
    EXPECT_FALSE(r.formatError());
}

TEST_F(ConfigFiles, WriteIntoMissingDirectoryFails)
{
    // The folder "no" is never created, and the writer must report that with a reason instead of
    // creating it.
    const Status s = writeConfigFile(folder_.path() / "no" / "bus.cfg", defaultForm());
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(s.reason().empty());
}

}  // namespace
