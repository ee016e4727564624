// The check of a Download Configuration File: what it sets otherwise than it
// may seem. The reading itself stays as it is (config_file_test.cpp).

#include "config_check.h"
#include "config_file.h"
#include "settings_form.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The 18 lines the window writes from its start-up state, each with CR LF.
std::vector<std::string> defaultLines()
{
    const std::string text = configFileText(formFromSettings(DownloadSettings{}));
    std::vector<std::string> lines;
    // The step at the end of the loop relies on each line, the last one too, ending in CR LF.
    // Without that, find would return npos, npos + 2 would wrap round to 1, and the loop would not
    // end.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The first n lines of the default file.
std::string firstLines(std::size_t n)
{
    const std::vector<std::string> lines = defaultLines();
    std::string text;
    // firstLines(5) stops after the BUSCON3 line. An n above the number of lines makes at throw
    // instead of reading past the end.
    for (std::size_t i = 0; i < n; ++i)
        text += lines.at(i) + "\r\n";
    return text;
}

// The default file with line n (from 1) as given.
std::string withLine(int n, const std::string& line)
{
    std::string text;
    std::vector<std::string> lines = defaultLines();
    // n counts from 1 as the findings do, so n = 3 changes index 2, the BUSCON1 line. An n of 0
    // turns into a huge index, which at refuses with an exception.
    lines.at(static_cast<std::size_t>(n - 1)) = line;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}

// The default file with the given lines (from 1) as given.
std::string withLines(const std::vector<std::pair<int, std::string>>& changed)
{
    std::vector<std::string> lines = defaultLines();
    for (const auto& [n, line] : changed)
        lines.at(static_cast<std::size_t>(n - 1)) = line;
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}

struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<int, std::string>> findings;

    // GoogleTest finds this by argument-dependent lookup and prints the case's name in place of
    // the struct's raw bytes.
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class ConfigCheckFiles : public ::testing::TestWithParam<Case> {};

TEST_P(ConfigCheckFiles, FindsWhatTheFileSetsOtherwiseThanItSeems)
{
    const Case& c = GetParam();
    // Turned into pairs so that one comparison covers line number, wording and order.
    std::vector<std::pair<int, std::string>> found;
    const ConfigCheck check = checkConfigText(c.text);
    for (const ConfigFinding& f : check.findings)
        found.emplace_back(f.line, f.text);
    EXPECT_EQ(found, c.findings);
    // count also includes findings left out by the limit; it equals the list's size here because
    // the default limit drops none in these cases.
    EXPECT_EQ(check.count, c.findings.size());
}

// A file that is no configuration at all: the first findings are kept, all
// are counted, and the one on the file as a whole comes last.
TEST(ConfigCheckLimits, KeepsTheFirstFindingsAndCountsThemAll)
{
    const ConfigCheck check = checkConfigText(std::string(1000, '\n'), 5);
    EXPECT_EQ(check.count, 1001u);
    ASSERT_EQ(check.findings.size(), 6u);
    EXPECT_EQ(check.findings[4].line, 5);
    EXPECT_EQ(check.findings[5].line, 0);
}

const std::string kNoLine = "not a configuration line: the window shows its file error, and a download with this "
                            "file does not start";

// A number is read from its leading hexadecimal digits: "B1G4" stops at G and gives 00B1, while
// "G48F" has none and gives 0000. A rejected line sets nothing, which is why bad_lines also
// expects SYSCON to be reported as having no line. The case names become part of the test names,
// so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, ConfigCheckFiles,
    ::testing::Values(
        Case{"as_the_window_writes_it", withLine(1, "\"SY1080    \""), {}},
        Case{"short_texts_and_blanks_inside_are_read_as_meant",
             withLines({{1, "\"SY12    \""}, {3, "\"B11 2     \""}, {17, "\"SSF   \""}}), {}},
        Case{"set_again", withLine(1, "\"SY1080    \"") + "\"SY2222    \"\r\n\"DJ\"\r\n",
             {{19, "SYSCON is set again: line 1 is overridden by this one"},
              {20, "the after-load action (DJ or DR) is set again: line 16 is overridden by this one"}}},
        Case{"not_hexadecimal", withLine(3, "\"B1G48F    \""),
             {{3, "BUSCON1 \"G48F\" is not a hexadecimal number: it reads as 0000"}}},
        Case{"no_digit_and_no_filler", withLine(1, "\"SYZZZZ\""),
             {{1, "SYSCON \"ZZZZ\" is not a hexadecimal number: it reads as 0000"}}},
        Case{"digits_then_other", withLine(15, "\"SRB1G4    \""),
             {{15, "ram_Start \"B1G4\" is not a hexadecimal number: it reads as 00B1"}}},
        Case{"empty", withLine(18, "\"SA    \""), {{18, "Start_ADD is empty: it reads as 0000"}}},
        Case{"longer_than_the_reader_takes", withLine(1, "\"SY12345    \""),
             {{1, "SYSCON \"12345\" is longer than the 4 characters the reader takes: it reads as 1234"}}},
        Case{"start_segment_longer", withLine(17, "\"SS100  \""),
             {{17, "Start_SEG \"100\" is longer than the 2 characters the reader takes: it reads as 10"}}},
        Case{"chip_select_states", withLine(11, "\"C1X\"") + "\"C2\"\r\n",
             {{11, "Chip Select 1 \"X\" is neither 0 nor 1: the box is unchecked"},
              {19, "Chip Select 2 has no state: the box is unchecked"}}},
        Case{"control_characters_are_shown_escaped", withLine(1, "\"SY\x1B[2J\""),
             {{1, "SYSCON \"\\x1B[2J\" is not a hexadecimal number: it reads as 0000"}}},
        Case{"bad_lines", withLine(1, "\"sy1080    \"") + "\r\n",
             {{1, kNoLine}, {19, kNoLine}, {0, "no line for SYSCON: it keeps its default"}}},
        Case{"empty_file", "",
             {{0, "the file holds no lines: it sets nothing, so every setting keeps its default and the "
                  "download ends with a jump to 00'0000"}}},
        Case{"five_lines", firstLines(5),
             {{0, "no line for BUSCON4, ADDRSEL1, ADDRSEL2, ADDRSEL3, ADDRSEL4, Chip Select 1, Chip Select 2, "
                  "Chip Select 3, Chip Select 4, ram_Start, the after-load action (DJ or DR), Start_SEG and "
                  "Start_ADD: these keep their defaults"}}},
        Case{"after_load_line_alone", "\"DR\"\r\n",
             {{0, "no line for SYSCON, BUSCON0, BUSCON1, BUSCON2, BUSCON3, BUSCON4, ADDRSEL1, ADDRSEL2, "
                  "ADDRSEL3, ADDRSEL4, Chip Select 1, Chip Select 2, Chip Select 3, Chip Select 4, ram_Start, "
                  "Start_SEG and Start_ADD: these keep their defaults"}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
