// Every command-line program answers --version with its name and the
// project's version on one line, and its usage names the option; a usage
// error points to --help.

#include "child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;

struct Program {
    const char* name;
    const char* path;
};
void PrintTo(const Program& p, std::ostream* os)
{
    *os << p.name;
}

// Each program in the list at the end of the file is run as a real child process, once per option,
// and judged by its exit code and output alone.
class CommandLineVersion : public testing::TestWithParam<Program> {};

TEST_P(CommandLineVersion, NameAndProjectVersion)
{
    const Program& p = GetParam();
    const ProgramRun version = runToEnd(builtProgram(p.path), {"--version"}, 30s);
    EXPECT_TRUE(version.exit.exitedWith(0)) << version.exit.code;
    // The whole output is compared, so an extra line or a missing line end fails too.
    EXPECT_EQ(version.out, std::string(p.name) + " " + EXPECTED_VERSION + "\n");
    EXPECT_EQ(version.err, "");

    const ProgramRun help = runToEnd(builtProgram(p.path), {"--help"}, 30s);
    EXPECT_TRUE(help.exit.exitedWith(0)) << help.exit.code;
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the help begins with this text. The blank after the name keeps a longer name from passing.
    EXPECT_EQ(help.out.rfind("Usage: " + std::string(p.name) + " ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
}

// A usage error names the fault and where help is, not the whole help.
TEST(CommandLineUsage, AnErrorPointsToTheHelp)
{
    // This loop covers the two programs named here, not virtual-target.
    for (const Program& p : {Program{"quellmark-cli", QUELLMARK_CLI_PATH}, Program{"marlisk-cli", MARLISK_CLI_PATH}}) {
        const ProgramRun r = runToEnd(builtProgram(p.path), {"--bogus", "x"}, 30s);
        EXPECT_TRUE(r.exit.exitedWith(2)) << p.name << ": " << r.exit.code;
        EXPECT_EQ(r.out, "");
        // The message goes to stderr alone and names just the option: the "x" after it must bring
        // no second complaint.
        EXPECT_EQ(r.err, std::string(p.name) + ": unknown option --bogus\nTry '" + p.name + " --help'.\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, CommandLineVersion,
                         testing::Values(Program{"quellmark-cli", QUELLMARK_CLI_PATH},
                                         Program{"marlisk-cli", MARLISK_CLI_PATH},
                                         Program{"virtual-target", VIRTUAL_TARGET_PATH}),
                         [](const testing::TestParamInfo<Program>& info) {
                             // GoogleTest allows no dashes in test names, so they are replaced in
                             // a copy: "virtual-target" becomes "virtual_target". The parameter
                             // keeps its dash, which the expected output needs.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

}  // namespace
