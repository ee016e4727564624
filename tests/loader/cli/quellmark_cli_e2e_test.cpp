#include "child_process.h"
#include "port_lock.h"
#include "quellmark_cli_e2e.h"
#include "temp_folder.h"
#include "terminal_run.h"
#include "virtual_target_run.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const char* const kFailureText =
    " Operation cancelled !\n\n or Serial Port used by another application ";

ProgramRun runCli(const std::vector<std::string>& arguments)
{
    return runToEnd(builtProgram(QUELLMARK_CLI_PATH), arguments, 60s);
}

// The session through the simulator: simulator options, then CLI arguments
// after the port.
struct Session {
    Session(std::vector<std::string> targetOptions, std::vector<std::string> cliArguments)
        : target(builtProgram(VIRTUAL_TARGET_PATH), withMode(std::move(targetOptions)))
    {
        std::vector<std::string> args{"--port", target.device(), "--baud", "115200"};
        args.insert(args.end(), cliArguments.begin(), cliArguments.end());
        cli = runCli(args);
        report = target.finish();
    }

    static std::vector<std::string> withMode(std::vector<std::string> options)
    {
        options.insert(options.begin(), {"--mode", "bootstrap", "--baud", "115200"});
        return options;
    }

    VirtualTargetRun target;
    ProgramRun cli;
    QJsonObject report;
};

std::vector<std::uint8_t> fromHex(const QString& text)
{
    std::vector<std::uint8_t> bytes;
    for (qsizetype i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(text.mid(i, 2).toUInt(nullptr, 16)));
    return bytes;
}

// What a standard Intel-hex reader puts where: the test's own independent
// view of the example files.
struct HexContents {
    std::map<std::uint32_t, std::uint8_t> memory;
    std::vector<std::uint8_t> dataInFileOrder;
};

HexContents readHex(const std::string& path)
{
    HexContents contents;
    std::ifstream in(path);
    std::string line;
    std::uint32_t base = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != ':')
            continue;
        std::vector<std::uint8_t> b;
        for (std::size_t i = 1; i + 1 < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])); i += 2)
            b.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
        const unsigned count = b[0];
        const unsigned address = b[1] * 256u + b[2];
        switch (b[3]) {
        case 0x00:
            for (unsigned i = 0; i < count; ++i) {
                contents.memory[base + address + i] = b[4 + i];
                contents.dataInFileOrder.push_back(b[4 + i]);
            }
            break;
        case 0x02: base = (b[4] * 256u + b[5]) << 4; break;
        case 0x04: base = (b[4] * 256u + b[5]) << 16; break;
        default: break;
        }
    }
    return contents;
}

std::map<std::uint32_t, std::uint8_t> memoryOf(const QJsonObject& report)
{
    std::map<std::uint32_t, std::uint8_t> memory;
    for (const QJsonValue& segment : report["memory"].toArray()) {
        auto address = static_cast<std::uint32_t>(segment["address"].toDouble());
        for (std::uint8_t byte : fromHex(segment["data"].toString()))
            memory[address++] = byte;
    }
    return memory;
}

// --- success roads --------------------------------------------------------

TEST(QuellmarkCli, AnywhereLoadsEveryRecordIntoMemory)
{
    Session s({}, {"anywhere", example("demo.hex")});
    ASSERT_TRUE(s.cli.exit.exitedWith(kExitSuccess)) << s.cli.out << s.cli.err;
    EXPECT_TRUE(s.cli.out.starts_with("\n     Select the Main Program to be downloaded anywhere in the RAM !\n"));
    EXPECT_TRUE(s.cli.out.ends_with("     The whole file has been successfully transmitted \n"
                                    "\n     The transmission was successful !\n"))
        << s.cli.out;
    EXPECT_EQ(s.cli.out.find('\r'), std::string::npos) << "CR LF is shown as LF";
    EXPECT_TRUE(s.report["secondLoader"].toObject()["ours"].toBool());
    EXPECT_TRUE(s.report["eofReceived"].toBool());
    EXPECT_EQ(memoryOf(s.report), readHex(example("demo.hex")).memory);
}

TEST(QuellmarkCli, InternalSendsTheProgramImageAfterTheFirstLoader)
{
    Session s({}, {"internal", example("iram.hex")});
    ASSERT_TRUE(s.cli.exit.exitedWith(kExitSuccess)) << s.cli.out << s.cli.err;
    EXPECT_NE(s.cli.out.find("     The uC is ready for downloading the Hex-File\n     in the Internal RAM ...\n"),
              std::string::npos);
    EXPECT_EQ(s.report["firstLoader"].toObject()["lengthField"].toInt(), 99);
    EXPECT_EQ(fromHex(s.report["iramImage"].toString()), readHex(example("iram.hex")).dataInFileOrder);
}

TEST(QuellmarkCli, BootstrapSendsTheUsersOwn32Bytes)
{
    Session s({}, {"bootstrap", example("boot32.hex")});
    ASSERT_TRUE(s.cli.exit.exitedWith(kExitSuccess)) << s.cli.out << s.cli.err;
    EXPECT_NE(s.cli.out.find("     Proper bootstrap file (32 bytes) sent to the uC \n"), std::string::npos);
    EXPECT_EQ(fromHex(s.report["userBootstrap"].toString()), readHex(example("boot32.hex")).dataInFileOrder);
}

TEST(QuellmarkCli, RawLogKeepsTheLogsOwnLineBreaks)
{
    Session s({}, {"--raw-log", "bootstrap", example("boot32.hex")});
    ASSERT_TRUE(s.cli.exit.exitedWith(kExitSuccess)) << s.cli.out << s.cli.err;
    EXPECT_TRUE(s.cli.out.starts_with("\r\n     Select your proper Bootstrap-File (32 bytes) !\r\n\r\n"));
    EXPECT_TRUE(s.cli.out.ends_with("\r\n     The transmission was successful !\r\n")) << s.cli.out;
}

TEST(QuellmarkCli, ConfigFileSetsTheBusRegistersAndSoftwareReset)
{
    Session s({}, {"--config", example("bus-cs1-reset.cfg"), "anywhere", example("demo.hex")});
    ASSERT_TRUE(s.cli.exit.exitedWith(kExitSuccess)) << s.cli.out << s.cli.err;
    const QJsonObject registers = s.report["registers"].toObject();
    EXPECT_EQ(registers["SYSCON"].toString(), "1080");
    EXPECT_EQ(registers["ADDRSEL1"].toString(), "2008");
    EXPECT_EQ(registers["BUSCON1"].toString(), "048F");
    EXPECT_EQ(registers["BUSCON2"].toString(), "0000");
    EXPECT_TRUE(s.report["afterLoad"].toObject()["softwareReset"].toBool());
}

// --- what the controller does wrong ------------------------------------------

struct FaultCase {
    const char* name;
    std::vector<std::string> targetOptions;
    int exitStatus;
    std::vector<std::string> logExcerpts;  // in this order in the log

    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class QuellmarkCliFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(QuellmarkCliFaults, VerdictAndExitStatus)
{
    const FaultCase& c = GetParam();
    Session s(c.targetOptions, {"anywhere", example("demo.hex")});
    EXPECT_TRUE(s.cli.exit.exitedWith(c.exitStatus)) << "exit " << s.cli.exit.code << "\n" << s.cli.out << s.cli.err;
    std::size_t from = 0;
    for (const std::string& excerpt : c.logExcerpts) {
        const std::size_t at = s.cli.out.find(excerpt, from);
        EXPECT_NE(at, std::string::npos) << "missing in order: " << excerpt << "\n--- log:\n" << s.cli.out;
        from = at == std::string::npos ? from : at + excerpt.size();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Controller, QuellmarkCliFaults,
    ::testing::Values(
        FaultCase{"UnknownIdentification", {"--id", "7F"}, kExitUnknownId,
                  {"\n*************************************\n"
                   "     I have received the unknown identification byte:    0x7F\n"
                   "     Transmission error possible !\n     however I'll try to send the 32 bytes\n"
                   "*************************************\n",
                   "     The whole file has been successfully transmitted \n\n"
                   "*************************************\n"
                   "     The transmission can be successful.\n"
                   "     But the received identification bit was unknown !\n"
                   "*************************************\n"}},
        FaultCase{"NoAnswer", {"--no-id"}, kExitFailed,
                  {"\n*************************************\n     There was a transmission error ! \n"
                  "      No identification byte received\n*************************************\n"}},
        FaultCase{"WrongFirstAcknowledgeThen22", {"--ack1-before", "33"}, kExitSuccess,
                  {"     The transmission was successful !\n"}},
        FaultCase{"WrongSecondAcknowledgeOnly", {"--ack2", "56"}, kExitFailed,
                  {"     Wrong acknowledge byte received from the microcontroller !\n"}},
        FaultCase{"OneChecksumErrorThenOk", {"--bad-checksum", "3"}, kExitSuccess,
                  {"Line 2   ok\n\n*************************************\n"
                  " A CheckSum Error occurred.   I'll try that line again ! \n"
                  "*************************************\nLine 3   ok\n"}},
        FaultCase{"TwoChecksumErrorsInARow", {"--bad-checksum", "3:2"}, kExitFailed,
                  {" A CheckSum Error occurred once again !   I'll stop. \n*************************************\n"}},
        FaultCase{"SilentAfterTenRecords", {"--silent-after", "10"}, kExitFailed,
                  {"Line 10   ok\n\n*************************************\n"
                  "     No checksum byte received from the microcontroller !\n"}}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST(QuellmarkCli, UnknownRecordTypeStopsWithTheHexFileFault)
{
    TempFolder dir;
    const std::string hex = dir.write("bad.hex",
                                  ":0400000001020304F2\r\n:0400000301020304EF\r\n:00000001FF\r\n");
    Session s({}, {"anywhere", hex});
    EXPECT_TRUE(s.cli.exit.exitedWith(kExitFailed)) << s.cli.out << s.cli.err;
    EXPECT_TRUE(s.cli.out.ends_with("Line 1   ok\n\n*************************************\n"
                                    "     There is an error in the Hex-File !\n"
                                    "*************************************\n"))
        << s.cli.out;
    EXPECT_EQ(s.report["records"].toInt(), 1);
}

// --- commands that do not start -------------------------------------------

TEST(QuellmarkCli, MissingHexFileEndsWithTheFailureTextAndThePreciseCause)
{
    VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH), {"--mode", "bootstrap"});
    for (const char* mode : {"internal", "anywhere", "bootstrap"}) {
        SCOPED_TRACE(mode);
        const ProgramRun r = runCli({"--port", target.device(), mode, "/nonexistent/x.hex"});
        EXPECT_TRUE(r.exit.exitedWith(kExitNotStarted)) << r.exit.code;
        // The prompt is replaced by the failure text: stdout holds it alone.
        EXPECT_EQ(r.out, kFailureText);
        EXPECT_NE(r.err.find("cannot open /nonexistent/x.hex: No such file or directory"), std::string::npos)
            << r.err;
    }
}

TEST(QuellmarkCli, PortThatDoesNotExist)
{
    const ProgramRun r = runCli({"--port", "/dev/does-not-exist", "anywhere", example("demo.hex")});
    EXPECT_TRUE(r.exit.exitedWith(kExitNotStarted)) << r.exit.code;
    EXPECT_EQ(r.out, kFailureText);
    EXPECT_NE(r.err.find("cannot open /dev/does-not-exist"), std::string::npos) << r.err;
}

// A bare name means a device in /dev, whatever lies in the current folder;
// the message says where it looked.
TEST(QuellmarkCli, ABareNameThatIsNoDeviceSaysWhereItLooked)
{
    const ProgramRun r = runCli({"--port", "no-such-port-7", "anywhere", example("demo.hex")});
    EXPECT_TRUE(r.exit.exitedWith(kExitNotStarted)) << r.exit.code;
    EXPECT_NE(r.err.find("cannot open no-such-port-7: /dev/no-such-port-7: No such file or directory (a bare port "
                         "name means /dev/NAME)"),
              std::string::npos)
        << r.err;
}

// A port that another program holds: the message says so, with the lock
// file and the process it names. The first program's session goes on.
TEST(QuellmarkCli, APortHeldByAnotherProgramNamesItsLockFileAndProcess)
{
    VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH),
                            {"--mode", "bootstrap", "--baud", "115200", "--record-delay", "20"});
    ChildProcess first(builtProgram(QUELLMARK_CLI_PATH),
                       {"--port", target.device(), "--baud", "115200", "anywhere", example("demo.hex")});
    for (;;) {
        const auto line = first.readLine(30s);
        ASSERT_TRUE(line) << "no record confirmed:\n" << first.stdoutText() << first.stderrText();
        if (*line == "Line 1   ok")
            break;
    }
    const std::optional<PortLock> lock = findPortLock(target.device());
    ASSERT_TRUE(lock) << "the port is held under a lock file";

    const ProgramRun second = runCli({"--port", target.device(), "--baud", "115200", "anywhere", example("demo.hex")});
    EXPECT_TRUE(second.exit.exitedWith(kExitNotStarted)) << second.exit.code;
    EXPECT_NE(second.err.find("cannot open " + target.device() + ": another program holds it (lock file " + lock->path
                              + ", process " + std::to_string(first.pid()) + " quellmark-cli)"),
              std::string::npos)
        << second.err;

    // The lock is the device's, whatever the name that leads to it: another
    // spelling must not share the line and take the first program's bytes.
    TempFolder folder;
    const std::filesystem::path link = folder.path() / "board";
    std::filesystem::create_symlink(target.device(), link);
    const std::string device = target.device();
    for (const std::string& spelling :
         {link.string(), "/dev/./" + device.substr(5), "/dev//" + device.substr(5)}) {
        SCOPED_TRACE(spelling);
        const ProgramRun other = runCli({"--port", spelling, "--baud", "115200", "anywhere", example("demo.hex")});
        EXPECT_TRUE(other.exit.exitedWith(kExitNotStarted)) << other.exit.code;
        EXPECT_NE(other.err.find("cannot open " + spelling + ": another program holds it (lock file " + lock->path),
                  std::string::npos)
            << other.err;
    }

    EXPECT_TRUE(first.wait(60s).exitedWith(kExitSuccess)) << first.stderrText();
    EXPECT_TRUE(target.finish()["eofReceived"].toBool());
}

TEST(QuellmarkCli, BadConfigFilesStopBeforeThePortIsOpened)
{
    TempFolder dir;
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"format", "\"SY1080    \"\r\n\"sy1080    \"\r\n", "line 2"},
        {"letter after A", "\"SY1080    \"\r\n\"AX0000    \"\r\n", "line 2"},
        {"missing", "", "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.text.empty() ? dir.file("none.cfg")
                                                : dir.write(std::string(c.name) + ".cfg", c.text);
        const ProgramRun r = runCli({"--port", "/dev/does-not-exist", "--config", path, "anywhere", example("demo.hex")});
        EXPECT_TRUE(r.exit.exitedWith(kExitNotStarted)) << r.exit.code;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("/dev/does-not-exist"), std::string::npos) << "the port is never tried";
    }
}

TEST(QuellmarkCli, UsageErrors)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"anywhere"}, {"sideways", "x.hex"}, {"--baud", "fast", "anywhere", "x.hex"}, {"--bogus"}}) {
        const ProgramRun r = runCli(args);
        EXPECT_TRUE(r.exit.exitedWith(kExitNotStarted)) << r.exit.code;
        EXPECT_TRUE(r.err.starts_with("quellmark-cli: ")) << r.err;
        EXPECT_TRUE(r.err.ends_with("\nTry 'quellmark-cli --help'.\n")) << r.err;
        EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << r.err;
    }
}

// The same device under another name, as /dev/serial/by-id gives it: refused
// before anything reaches the board.
TEST(QuellmarkCli, TheSamePortTwiceIsAUsageError)
{
    VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH), {"--mode", "bootstrap", "--idle-exit", "1"});
    TempFolder dir;
    std::filesystem::create_symlink(target.device(), dir.path() / "by-id");
    const ProgramRun r = runCli({"--port", dir.file("by-id"), "--port", target.device(), "anywhere", example("demo.hex")});
    EXPECT_TRUE(r.exit.exitedWith(kExitNotStarted)) << r.exit.code << r.err;
    EXPECT_EQ(r.err, "quellmark-cli: --port " + dir.file("by-id") + " and --port " + target.device() +
                         " are the same port\nTry 'quellmark-cli --help'.\n");
    EXPECT_TRUE(target.finish()["id"].isNull()) << "no zero byte reached the target";
}

// On a terminal the progress line reaches the end of the file once the
// end-of-file record has its answer, and says when the port is closing.
TEST(QuellmarkCli, ProgressLineReachesTheEndAndTellsOfTheClosingPort)
{
    VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH), {"--mode", "bootstrap"});
    const auto run = runOnTerminal(builtProgram(QUELLMARK_CLI_PATH),
                                   {"--port", target.device(), "anywhere", example("demo.hex")});
    if (!run)
        GTEST_SKIP() << "script(1) is not installed";
    target.finish();
    EXPECT_TRUE(run->exit.exitedWith(kExitSuccess)) << run->out;
    // demo.hex has 39 lines, the end-of-file record last.
    EXPECT_NE(run->out.find("  line 39 of 39 (100%)\r"), std::string::npos) << run->out;
    EXPECT_NE(run->out.find("  line 39 of 39 (100%), closing the port"), std::string::npos) << run->out;
}

}  // namespace
