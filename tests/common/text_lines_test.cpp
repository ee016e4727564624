/*
 * Checks how LineReader splits a stream into lines, and how it tells the end of the input from a
 * read error. The table cases run a string through readAll, which collects lines until next()
 * returns false and then expects failed() to be false. The remaining tests give the reader streams
 * that break midway, cannot be read or never opened, where next() must return false and failed()
 * must be true.
 */
#include "failing_streambuf.h"
#include "text_lines.h"

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

Lines readAll(std::istream& in, std::size_t maxKept = std::numeric_limits<std::size_t>::max())
{
    LineReader reader(in, maxKept);
    Lines lines;
    std::string line;
    while (reader.next(line))
        lines.push_back(line);
    // next() returns false both at the end and on an error, so only failed() shows that the input
    // was read to its end.
    EXPECT_FALSE(reader.failed());
    return lines;
}

struct LineCase {
    const char* name;
    std::string input;
    Lines expected;
    // Last and with a default, so that a case without a limit can leave it out.
    std::size_t maxKept = std::numeric_limits<std::size_t>::max();
};
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

class LineReaderCases : public testing::TestWithParam<LineCase> {};

TEST_P(LineReaderCases, SplitsAsExpected)
{
    std::istringstream in(GetParam().input);
    EXPECT_EQ(readAll(in, GetParam().maxKept), GetParam().expected);
}

// Only "\r\n" counts as one break: in "a\n\rb" the "\n" ends "a" and the "\r" ends an empty line.
// The case with a NUL gives its length, since a string built from the bare literal would stop at
// the NUL. With a limit of 3, "abcdef" yields "abc" and the rest is dropped, so the next line is
// "xy" and not "def".
INSTANTIATE_TEST_SUITE_P(
    Breaks, LineReaderCases,
    testing::Values(
        LineCase{"crlf", "a\r\nbc\r\n", {"a", "bc"}},
        LineCase{"lone_cr", "a\rbc\r", {"a", "bc"}},
        LineCase{"lone_lf", "a\nbc\n", {"a", "bc"}},
        LineCase{"mixed", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        LineCase{"no_final_break", "a\r\nlast", {"a", "last"}},
        LineCase{"empty_input", "", {}},
        LineCase{"only_a_break", "\r\n", {""}},
        LineCase{"empty_lines", "\r\n\r\nx\n\n", {"", "", "x", ""}},
        LineCase{"lf_then_cr_is_two_breaks", "a\n\rb", {"a", "", "b"}},
        LineCase{"cr_cr_lf", "a\r\r\nb", {"a", "", "b"}},
        LineCase{"nul_and_high_bytes_kept", std::string("a\0\xFF\r\n", 5), {std::string("a\0\xFF", 3)}},
        LineCase{"max_kept_cuts_but_consumes", "abcdef\r\nxy\r\n", {"abc", "xy"}, 3},
        LineCase{"max_kept_zero", "abc\rdef", {"", ""}, 0},
        LineCase{"long_line_bounded", std::string(100000, 'x') + "\r\nnext", {std::string(64, 'x'), "next"}, 64}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(LineReader, ReadErrorEndsReadingAndIsReported)
{
    FailingBuf buf("ab\r\ncd");
    std::istream in(&buf);
    LineReader reader(in);
    std::string line;
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, "ab");
    // "cd" has no break before the error, so it must not be passed off as a last line.
    EXPECT_FALSE(reader.next(line));
    EXPECT_TRUE(reader.failed());
    // The failure lasts: asking again gives no line either.
    EXPECT_FALSE(reader.next(line));
}

TEST(LineReader, DirectoryReadsAsFailure)
{
    // Some systems open a directory as a file and fail only at the first read, which is the case
    // wanted here. Where opening already fails, the test is skipped.
    std::ifstream in(testing::TempDir(), std::ios::binary);
    if (!in.is_open())
        GTEST_SKIP() << "this system does not open directories as files";
    LineReader reader(in);
    std::string line;
    EXPECT_FALSE(reader.next(line));
    EXPECT_TRUE(reader.failed());
}

TEST(LineReader, StreamAlreadyFailedIsAFailure)
{
    // The failed open sets the stream's error state before the reader sees it. This must not look
    // like an empty file.
    std::ifstream in("/nonexistent/file.hex");
    LineReader reader(in);
    std::string line;
    EXPECT_FALSE(reader.next(line));
    EXPECT_TRUE(reader.failed());
}

}  // namespace
