/*
 * Hands argument lists to parseCliArguments and checks the CliParse that comes back: either its
 * options are set and hold the parsed values, or they are empty and its error says why. Command
 * lines that must be taken have tests of their own that look at single fields. Those that must be
 * refused are rows of a table, which one parameterised test runs through the same helper. The
 * lists begin with the first real argument, with no program name in front.
 */
#include "cli_options.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

CliParse parse(std::vector<std::string> arguments)
{
    return parseCliArguments(arguments);
}

TEST(CliOptions, UploadWithEverything)
{
    // Both ways to give a value are used, "--port 3" and "--baud=115200". The doubled backslashes
    // are for the C++ compiler: the parser gets \r as two characters and turns them into 0x0D
    // itself. The second text, \x00\xfF\n\\, becomes the four bytes 00 FF 0A 5C, with hex digits
    // in either case.
    const CliParse p =
        parse({"--port", "3", "--baud=115200", "--send", "LOAD\\r", "--send", "\\x00\\xfF\\n\\\\", "upload", "a.bin"});
    // ASSERT, not EXPECT: the lines below dereference options, which is empty after a refusal.
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->command, CliCommand::Upload);
    EXPECT_EQ(p.options->file, "a.bin");
    EXPECT_EQ(p.options->port, "3");
    EXPECT_EQ(p.options->baud, "115200");
    EXPECT_EQ(p.options->sends,
              (std::vector<Bytes>{{'L', 'O', 'A', 'D', 0x0D}, {0x00, 0xFF, 0x0A, '\\'}}));
}

TEST(CliOptions, VerifyTimeoutAndTerminalDefaults)
{
    CliParse p = parse({"verify", "--timeout", "2.5", "f.bin"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->command, CliCommand::Verify);
    EXPECT_DOUBLE_EQ(p.options->timeoutSeconds, 2.5);

    p = parse({"terminal"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->command, CliCommand::Terminal);
    // Port and baud stay empty instead of taking a default, so a caller can tell "not given" from
    // a given value. The timeout does have a default, 10 seconds.
    EXPECT_FALSE(p.options->port);
    EXPECT_FALSE(p.options->baud);
    EXPECT_DOUBLE_EQ(p.options->timeoutSeconds, 10.0);
    EXPECT_FALSE(p.options->reportPath);

    p = parse({"--report", "line-7.json", "terminal"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->reportPath, "line-7.json");
}

TEST(CliOptions, TheLargestRateOfTheRuleIsTaken)
{
    // Together with the refused 10000000 in the table below, the very next number, this pins the
    // upper limit from both sides.
    const CliParse p = parse({"--baud", "9999999", "terminal"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->baud, "9999999");
}

// A file whose name begins with "--" comes after "--".
TEST(CliOptions, DoubleDashEndsTheOptions)
{
    CliParse p = parse({"--baud", "9600", "upload", "--", "--odd.bin"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->command, CliCommand::Upload);
    EXPECT_EQ(p.options->file, "--odd.bin");

    // After "--" even the name of a real option is a file name, so the version flag must stay off.
    p = parse({"verify", "--", "--version"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_FALSE(p.options->version);
    EXPECT_EQ(p.options->file, "--version");
}

TEST(CliOptions, VersionNeedsNoCommand)
{
    // The command is missing and --bogus is unknown, yet the parse succeeds: --version comes
    // before both complaints.
    const CliParse p = parse({"--port", "3", "--version", "--bogus"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_TRUE(p.options->version);
    EXPECT_FALSE(parse({"terminal"}).options->version);
}

// The help names the per-user settings folder as this system names it.
TEST(CliOptions, HelpNamesThePerUserFolderOfThisSystem)
{
    const std::string help = cliUsage();
#ifdef _WIN32
    EXPECT_NE(help.find("%LOCALAPPDATA%\\Marlisk"), std::string::npos) << help;
    EXPECT_EQ(help.find("~/.config"), std::string::npos) << help;
#else
    EXPECT_NE(help.find("~/.config/Marlisk"), std::string::npos) << help;
#endif
}

// One refused command line. The name becomes part of the test's name, so it must be unique and
// made of letters and digits; errorPart need only occur somewhere in the error.
struct Refused {
    const char* name;
    std::vector<std::string> arguments;
    const char* errorPart;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Refused.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const Refused& c, std::ostream* os)
{
    *os << c.name;
}

class CliOptionsRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(CliOptionsRefused, WithAReason)
{
    const CliParse p = parse(GetParam().arguments);
    EXPECT_FALSE(p.options);
    EXPECT_NE(p.error.find(GetParam().errorPart), std::string::npos) << p.error;
}

// The function at the end names each test after its row, as in
// Cases/CliOptionsRefused.WithAReason/BaudZero. The rows "2s" and "115200 " hold that a number
// with anything after it is refused, not cut short.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliOptionsRefused,
    ::testing::Values(Refused{"NoCommand", {}, "missing command"},
                      Refused{"UnknownCommand", {"flash", "a.bin"}, "unknown command"},
                      Refused{"UploadWithoutFile", {"upload"}, "exactly one FILE"},
                      Refused{"TerminalWithFile", {"terminal", "a.bin"}, "no file"},
                      Refused{"UnknownOption", {"--speed", "9600", "terminal"}, "unknown option --speed"},
                      Refused{"MissingValue", {"terminal", "--port"}, "--port needs a value"},
                      Refused{"BaudNotNumber", {"--baud", "fast", "terminal"}, "--baud"},
                      Refused{"BaudZero", {"--baud", "0", "terminal"}, "--baud"},
                      // The one rule of both command lines and the window's other rate.
                      Refused{"BaudAboveTheLimit", {"--baud", "10000000", "terminal"},
                              "--baud needs a whole number of bit/s from 1 to 9999999, not \"10000000\""},
                      Refused{"BaudWithABlank", {"--baud", "115200 ", "terminal"}, "from 1 to 9999999"},
                      Refused{"TimeoutZero", {"--timeout", "0", "verify", "a"}, "--timeout"},
                      Refused{"TimeoutNotNumber", {"--timeout", "2s", "verify", "a"}, "--timeout"},
                      Refused{"SendWithVerify", {"--send", "x", "verify", "a"}, "--send belongs to upload"},
                      Refused{"TimeoutWithUpload", {"--timeout", "1", "upload", "a"}, "--timeout belongs to verify"},
                      Refused{"UnknownEscape", {"--send", "\\t", "upload", "a"}, "unknown escape \\t"},
                      Refused{"ShortHex", {"--send", "\\x4", "upload", "a"}, "two hexadecimal digits"},
                      Refused{"BadHex", {"--send", "\\xG0", "upload", "a"}, "two hexadecimal digits"},
                      Refused{"LoneBackslash", {"--send", "AB\\", "upload", "a"}, "lone backslash"},
                      Refused{"EmptyReport", {"--report=", "verify", "a"}, "--report needs a file name"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
