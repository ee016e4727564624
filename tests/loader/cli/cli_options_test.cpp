/*
 * Pins down how parseCliArguments turns an argument list into options or a refusal, and how the
 * help text names the default port. The list starts after the program name, and the answer is a
 * CliParse: options is set when the line is accepted, otherwise it is empty and error holds the
 * reason. Tests of accepted lines therefore assert options before they read through it. The
 * refusals are rows of one table, run through a single loop.
 */
#include "cli_options.h"
#include "modem_sequence.h"
#include "serial_port.h"

#include <gtest/gtest.h>

namespace {

CliParse parse(std::vector<std::string> arguments)
{
    return parseCliArguments(arguments);
}

TEST(QuellmarkCliOptions, DefaultsAreThoseOfTheWindowProgram)
{
    const CliParse p = parse({"anywhere", "app.hex"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->command, CliCommand::Anywhere);
    EXPECT_EQ(p.options->file, "app.hex");
    // The default is the port number as text, not a device name; SerialPort::portNameForNumber
    // gives the name that belongs to it.
    EXPECT_EQ(p.options->ports, std::vector<std::string>{"1"});
    EXPECT_EQ(p.options->baud, "9600");
    EXPECT_FALSE(p.options->config);
    // 0 stands for an option that was not given. It cannot be mistaken for a value, since
    // --merge-records itself refuses 0 and takes 1 to 255.
    EXPECT_EQ(p.options->mergeRecords, 0);
    EXPECT_TRUE(p.options->before.empty());
    EXPECT_FALSE(p.options->reportPath);
    EXPECT_FALSE(p.options->strict);
}

TEST(QuellmarkCliOptions, EveryOptionReachesItsField)
{
    // Mixes "--name value" with "--name=value". In "--after=rts=0" only the first equals sign
    // separates, so the value is "rts=0". A repeated --port adds to the list in the order given,
    // and the default "1" drops out.
    const CliParse p = parse({"--port", "/dev/ttyUSB0", "--port=rfc2217://lab:4000", "--baud=115200", "--config",
                              "bus.cfg", "--raw-log", "--merge-records", "255", "--before", "dtr=0,rts=1,wait=50",
                              "--after=rts=0", "--report", "r.json", "--log-dir", "logs", "--strict", "--verbose",
                              "anywhere", "app.hex"});
    ASSERT_TRUE(p.options) << p.error;
    const CliOptions& o = *p.options;
    EXPECT_EQ(o.ports, (std::vector<std::string>{"/dev/ttyUSB0", "rfc2217://lab:4000"}));
    EXPECT_EQ(o.baud, "115200");
    EXPECT_EQ(o.config, "bus.cfg");
    EXPECT_TRUE(o.rawLog);
    EXPECT_EQ(o.mergeRecords, 255);
    EXPECT_EQ(o.before, (ModemSequence{{ModemStep::Kind::Dtr, 0}, {ModemStep::Kind::Rts, 1}, {ModemStep::Kind::Wait, 50}}));
    EXPECT_EQ(o.after, (ModemSequence{{ModemStep::Kind::Rts, 0}}));
    EXPECT_EQ(o.reportPath, "r.json");
    EXPECT_EQ(o.logDir, "logs");
    EXPECT_TRUE(o.strict);
    EXPECT_TRUE(o.verbose);
}

TEST(QuellmarkCliOptions, CheckAndProbe)
{
    // For check, the mode goes into checkMode and command stays Check. The option stands after the
    // file here, so options are taken on either side of the plain words.
    CliParse p = parse({"check", "bootstrap", "boot.hex", "--baud", "19200"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->command, CliCommand::Check);
    EXPECT_EQ(p.options->checkMode, CliCommand::Bootstrap);
    EXPECT_EQ(p.options->file, "boot.hex");
    EXPECT_EQ(p.options->baud, "19200");

    p = parse({"probe", "--port", "/dev/ttyUSB1"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->command, CliCommand::Probe);
    EXPECT_EQ(p.options->ports, std::vector<std::string>{"/dev/ttyUSB1"});
}

TEST(QuellmarkCliOptions, RefusedWithTheReason)
{
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    // The limits are tried just outside the range, such as 0 and 256 for 1 to 255. Ports count as
    // the same when they lead to the same place: "1" equals the system's name for port 1 even with
    // another port between them, and Lab:4000 equals lab:4000 under either scheme. A comma at the
    // end of a sequence leaves an empty last item, which is refused.
    const Case cases[] = {
        {{}, "expected MODE and HEXFILE"},
        {{"anywhere"}, "expected MODE and HEXFILE"},
        {{"anywhere", "a.hex", "b.hex"}, "expected MODE and HEXFILE"},
        {{"sideways", "x.hex"}, "unknown mode \"sideways\""},
        {{"--bogus", "anywhere", "x.hex"}, "unknown option --bogus"},
        {{"--baud", "fast", "anywhere", "x.hex"}, "--baud needs a whole number of bit/s from 1 to 9999999, not \"fast\""},
        {{"--baud", "0", "anywhere", "x.hex"}, "--baud needs a whole number of bit/s from 1 to 9999999"},
        {{"--baud", "10000000", "anywhere", "x.hex"}, "from 1 to 9999999, not \"10000000\""},
        {{"--baud", "115200 ", "anywhere", "x.hex"}, "from 1 to 9999999, not \"115200 \""},
        {{"anywhere", "x.hex", "--port"}, "--port needs a value"},
        {{"--merge-records", "0", "anywhere", "x.hex"}, "from 1 to 255"},
        {{"--merge-records", "256", "anywhere", "x.hex"}, "from 1 to 255"},
        {{"--merge-records", "16", "internal", "x.hex"}, "--merge-records goes with anywhere only"},
        {{"--before", "dtr=2", "anywhere", "x.hex"}, "--before: bad item \"dtr=2\""},
        {{"--after", "rts=1,wait=soon", "anywhere", "x.hex"}, "--after: bad item \"wait=soon\""},
        {{"--before", "", "anywhere", "x.hex"}, "--before: an empty sequence"},
        {{"--before", "dtr=1,", "anywhere", "x.hex"}, "--before: bad item \"\""},
        {{"--before", "wait=60001", "anywhere", "x.hex"}, "bad item \"wait=60001\""},
        {{"check", "anywhere"}, "check takes MODE and FILE"},
        {{"check", "probe", "x.hex"}, "check: unknown mode \"probe\""},
        {{"--strict", "check", "anywhere", "x.hex"}, "--strict does not go with check"},
        {{"--port", "/dev/ttyS0", "check", "anywhere", "x.hex"}, "--port does not go with check"},
        {{"probe", "x.hex"}, "probe takes no file"},
        {{"--port", "a", "--port", "b", "probe"}, "only a download takes several --port"},
        {{"--report", "r.json", "probe"}, "--report does not go with probe"},
        {{"--port", "/dev/ttyUSB0", "--port", "/dev/ttyUSB0", "anywhere", "x.hex"},
         "--port /dev/ttyUSB0 is given twice"},
        {{"--port", "1", "--port", "COM9", "--port", SerialPort::portNameForNumber(1), "anywhere", "x.hex"},
         "are the same port"},
        {{"--port", "rfc2217://Lab:4000", "--port", "socket://lab:4000", "anywhere", "x.hex"},
         "--port rfc2217://Lab:4000 and --port socket://lab:4000 are the same port"},
        {{"anywhere", "--", "--port", "x.hex"}, "expected MODE and HEXFILE"},
    };
    for (const Case& c : cases) {
        // Adds the row's arguments to a failure message, which would otherwise not tell which of
        // the rows it came from.
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CliParse p = parse(c.args);
        EXPECT_FALSE(p.options);
        // Looks for a part of the message only, so a row can leave out text that differs by
        // system, such as the name of port 1.
        EXPECT_NE(p.error.find(c.reason), std::string::npos) << p.error;
    }
}

// A file whose name begins with '-' comes after "--".
TEST(QuellmarkCliOptions, DoubleDashEndsTheOptions)
{
    CliParse p = parse({"--baud", "19200", "anywhere", "--", "-app.hex"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->file, "-app.hex");
    EXPECT_EQ(p.options->baud, "19200");

    // With "--" in front, "check" is still taken as the command, while "--help" is now a file name
    // and must not set help.
    p = parse({"--", "check", "internal", "--help"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_FALSE(p.options->help);
    EXPECT_EQ(p.options->command, CliCommand::Check);
    EXPECT_EQ(p.options->file, "--help");
}

// The help names the default port as this system names it.
TEST(QuellmarkCliOptions, HelpNamesTheDefaultPortOfThisSystem)
{
    const std::string help = cliUsage();
    EXPECT_NE(help.find("(default 1: " + SerialPort::portNameForNumber(1) + ")"), std::string::npos) << help;
#ifdef _WIN32
    // Windows names its ports differently, so a /dev/ path anywhere in its help would mislead the
    // reader.
    EXPECT_EQ(help.find("/dev/"), std::string::npos) << help;
#endif
}

TEST(QuellmarkCliOptions, HelpAndVersionNeedNothingElse)
{
    // "anywhere" without a file is refused on its own; --help lifts that demand, so the line is
    // accepted although it is incomplete.
    const CliParse help = parse({"anywhere", "--help"});
    ASSERT_TRUE(help.options);
    EXPECT_TRUE(help.options->help);
    const CliParse version = parse({"--version"});
    ASSERT_TRUE(version.options);
    EXPECT_TRUE(version.options->version);
}

}  // namespace
