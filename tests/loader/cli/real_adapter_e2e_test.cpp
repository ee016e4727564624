// quellmark-cli's real-adapter commands against virtual-target: the probe on
// a simulated loop-back plug, and boot-entry sequences refused by a
// pseudo-terminal, which has no modem lines.

#include "child_process.h"
#include "quellmark_cli_e2e.h"
#include "virtual_target_run.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Returns only after the command has ended, so the tests below read a complete out and err.
ProgramRun runCli(const std::vector<std::string>& arguments)
{
    return runToEnd(builtProgram(QUELLMARK_CLI_PATH), arguments, 60s);
}

// The figure on the probe's line "  <name>  <value> us".
double figure(const std::string& out, const std::string& name)
{
    std::smatch match;
    // The leading line feed ties the name to the start of a line, so a figure on the very first
    // line of the output would not match. The name goes into the pattern unescaped and must hold
    // no regex characters. For "p99", a line "  p99  3120 us" gives 3120.
    const std::regex line("\\n  " + name + " +([0-9]+) us");
    // A match holds digits only, so -1 can't be a real figure and makes the probe test's
    // comparisons fail.
    if (!std::regex_search(out, match, line))
        return -1;
    return std::stod(match[1].str());
}

TEST(QuellmarkCliProbe, MeasuresTheTurnaroundOfALoopbackPlug)
{
    struct Case {
        const char* turnaroundUs;
        double least;  // the simulator holds every echo at least this long
    };
    // With 0 the lower bound only proves that a median was printed; with 3000 the simulator's
    // delay must show up in it.
    for (const Case c : {Case{"0", 0.0}, Case{"3000", 3000.0}}) {
        SCOPED_TRACE(c.turnaroundUs);
        // The simulator has to be up first, because its device name goes into the command line.
        VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH),
                                {"--mode", "loopback", "--baud", "115200", "--turnaround-us", c.turnaroundUs});
        const ProgramRun r = runCli({"--port", target.device(), "--baud", "115200", "probe"});
        ASSERT_TRUE(r.exit.exitedWith(kExitSuccess)) << r.err;
        EXPECT_NE(r.out.find(target.device() + " at 115200 baud: 200 round trips of one byte"), std::string::npos)
            << r.out;
        // A pseudo-terminal has no low-latency flag to set.
        EXPECT_NE(r.out.find("the driver has no low-latency mode"), std::string::npos) << r.out;
        const double median = figure(r.out, "median");
        const double p99 = figure(r.out, "p99");
        const double max = figure(r.out, "max");
        EXPECT_GE(median, c.least);
        // This also fails when p99 is missing, since -1 lies below a median that passed the check
        // above.
        EXPECT_LE(median, p99);
        EXPECT_LE(p99, max);
        EXPECT_LT(max, 1e6) << "every echo came within the second";
        EXPECT_NE(r.out.find("with --merge-records 255"), std::string::npos) << r.out;
    }
}

TEST(QuellmarkCliProbe, NoEchoIsToldAndEndsTheProbe)
{
    // A controller in bootstrap mode answers only the zero byte.
    VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH), {"--mode", "bootstrap"});
    const ProgramRun r = runCli({"--port", target.device(), "probe"});
    EXPECT_TRUE(r.exit.exitedWith(kExitNotStarted)) << r.exit.code;
    EXPECT_NE(r.err.find("no echo: is the loop-back plug in?"), std::string::npos) << r.err;
}

TEST(QuellmarkCliBootEntry, APseudoTerminalHasNoModemLinesSoNothingIsSent)
{
    // Each option gets its own simulator, so each report covers one run. Even --after, whose steps
    // would come last, must be refused before anything is sent.
    for (const char* option : {"--before", "--after"}) {
        SCOPED_TRACE(option);
        VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH), {"--mode", "bootstrap", "--idle-exit", "1"});
        const ProgramRun r = runCli({"--port", target.device(), option, "dtr=0,wait=10,dtr=1", "anywhere",
                                     example("demo.hex")});
        EXPECT_TRUE(r.exit.exitedWith(kExitNotStarted)) << r.exit.code;
        EXPECT_NE(r.err.find(std::string(option) + " needs the modem control lines DTR and RTS, and this port has none"),
                  std::string::npos)
            << r.err;
        // Taken after the command has ended, so nothing it sent can be missing from the report.
        const QJsonObject report = target.finish();
        EXPECT_TRUE(report["id"].isNull()) << "not even the zero byte";
        EXPECT_EQ(report["ignoredBeforeZero"].toString(), "");
    }
}

}  // namespace
