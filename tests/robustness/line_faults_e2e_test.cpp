// The command-line programs against virtual-target when the line misbehaves:
// the target vanishes mid-transfer or mid-upload, noise arrives at each stage
// of the bootstrap session, the target answers just inside the supervision
// period; and a huge hex file for the internal RAM.

#include "child_process.h"
#include "hex_memory.h"
#include "json_file.h"
#include "quellmark_cli_e2e.h"
#include "temp_folder.h"
#include "virtual_target_run.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kRule = "*************************************";

std::string framed(std::initializer_list<std::string> messages)
{
    std::string text = "\n" + kRule + "\n";
    for (const std::string& m : messages)
        text += m + "\n";
    return text + kRule + "\n";
}

const std::string kSuccess = "\n     The transmission was successful !\n";
const std::string kUnknownIdSuccess = framed(
    { "     The transmission can be successful.", "     But the received identification bit was unknown !" });
const std::string kWrongAck = framed({ "     Wrong acknowledge byte received from the microcontroller !" });
const std::string kNoChecksum = framed({ "     No checksum byte received from the microcontroller !" });
const std::string kRetry = framed({ " A CheckSum Error occurred.   I'll try that line again ! " });
const std::string kStop = framed({ " A CheckSum Error occurred once again !   I'll stop. " });

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

ProgramRun runCli(const char* program, const std::vector<std::string>& arguments)
{
    return runToEnd(builtProgram(program), arguments, 60s);
}

// quellmark-cli anywhere against an unpaced bootstrap target, so that a noise
// burst reaches the host in the same read as its reply.
struct LoaderSession {
    LoaderSession(std::vector<std::string> targetOptions, const std::string& hexFile,
                  std::vector<std::string> cliOptions = {})
        : target(builtProgram(VIRTUAL_TARGET_PATH), withMode(std::move(targetOptions)))
    {
        std::vector<std::string> arguments { "--port", target.device() };
        arguments.insert(arguments.end(), cliOptions.begin(), cliOptions.end());
        arguments.insert(arguments.end(), { "anywhere", hexFile });
        cli = runCli(QUELLMARK_CLI_PATH, arguments);
        report = target.finish();
    }

    static std::vector<std::string> withMode(std::vector<std::string> options)
    {
        options.insert(options.begin(), { "--mode", "bootstrap" });
        return options;
    }

    VirtualTargetRun target;
    ProgramRun cli;
    QJsonObject report;
};

// ---------------------------------------------------------------------------
// The target vanishes

TEST(VanishingTarget, MidHexTransferEndsWithTheNoChecksumVerdict)
{
    TempFolder folder;
    const std::string recordPath = folder.file("session.json");
    LoaderSession s({ "--vanish-after", "3" }, example("demo.hex"), { "--report", recordPath });

    EXPECT_FALSE(s.cli.exit.timedOut) << "quellmark-cli hung after the target vanished";
    EXPECT_TRUE(s.cli.exit.exitedWith(kExitFailed)) << "code " << s.cli.exit.code << "\n" << s.cli.err;
    EXPECT_TRUE(contains(s.cli.out, "Line 3   ok\n")) << s.cli.out;
    EXPECT_FALSE(contains(s.cli.out, "Line 4")) << s.cli.out;
    EXPECT_TRUE(endsWith(s.cli.out, "Line 3   ok\n" + kNoChecksum)) << s.cli.out;
    EXPECT_TRUE(contains(s.cli.err, "lost the port " + portNameOf(s.target.device()))) << s.cli.err;
    // What the system said, or that the device went away; never a bare
    // "Unknown error".
    EXPECT_FALSE(contains(s.cli.err, "Unknown error")) << s.cli.err;
    EXPECT_TRUE(s.report["vanished"].toBool());
    EXPECT_EQ(s.report["records"].toInt(), 3);
    // The cause is kept with the board, not only told on stderr.
    const QJsonObject board = readJsonFile(recordPath)["boards"].toArray().at(0).toObject();
    EXPECT_TRUE(board["error"].toString().startsWith("lost the port ")) << board["error"].toString().toStdString();
}

#ifdef MARLISK_CLI_PATH
TEST(VanishingTarget, MidUploadEndsWithAClearMessageAndExitStatus2)
{
    TempFolder folder;
    std::string program(1024 * 1024, '\0');
    for (std::size_t i = 0; i < program.size(); ++i)
        program[i] = static_cast<char>(i * 7 + i / 251);
    const std::string file = folder.write("program.bin", program);
    VirtualTargetRun target(
        builtProgram(VIRTUAL_TARGET_PATH), { "--mode", "monitor", "--vanish-after-bytes", "4096" });

    const ProgramRun cli = runCli(MARLISK_CLI_PATH,
        { "--port", target.device(), "--baud", "115200", "--send", "LOAD\\r", "upload", file });
    const QJsonObject report = target.finish();

    EXPECT_FALSE(cli.exit.timedOut) << "marlisk-cli hung after the target vanished";
    EXPECT_TRUE(cli.exit.exitedWith(kExitNotStarted)) << "code " << cli.exit.code << "\n" << cli.err;
    EXPECT_TRUE(contains(cli.err, "marlisk-cli: cannot ")) << cli.err;
    EXPECT_TRUE(report["vanished"].toBool());
    EXPECT_EQ(report["loaded"].toInt(), 4096);
}
#else
TEST(VanishingTarget, MidUploadEndsWithAClearMessageAndExitStatus2)
{
    GTEST_SKIP() << "marlisk-cli is not built";
}
#endif

// ---------------------------------------------------------------------------
// Noise on the line at each stage of the bootstrap session

struct NoiseCase {
    const char* name;
    std::vector<std::string> targetOptions;
    int exit;
    std::vector<std::string> logHolds;
    std::vector<std::string> logLacks;
    std::string logEnd;
};

void PrintTo(const NoiseCase& c, std::ostream* os)
{
    *os << c.name;
}

class NoiseOnTheLine : public ::testing::TestWithParam<NoiseCase> { };

TEST_P(NoiseOnTheLine, TakesTheRoadTheRulesGive)
{
    const NoiseCase& c = GetParam();
    LoaderSession s(c.targetOptions, example("boot32.hex"));

    EXPECT_TRUE(s.cli.exit.exitedWith(c.exit)) << "code " << c.exit << " expected, got " << s.cli.exit.code
                                               << (s.cli.exit.timedOut ? " (timed out)" : "") << "\n"
                                               << s.cli.out << s.cli.err;
    for (const std::string& text : c.logHolds)
        EXPECT_TRUE(contains(s.cli.out, text)) << "missing: " << text << "\n" << s.cli.out;
    for (const std::string& text : c.logLacks)
        EXPECT_FALSE(contains(s.cli.out, text)) << "unexpected: " << text << "\n" << s.cli.out;
    EXPECT_TRUE(endsWith(s.cli.out, c.logEnd)) << s.cli.out;
}

const std::string kUnknownA3 = "     I have received the unknown identification byte:    0xA3\n";
const std::string kUnknownC5 = "     I have received the unknown identification byte:    0xC5\n";
const std::string kSecondSent = "     Second loader routine sent.";
const std::string kAllLines
    = "Line 1   ok\nLine 2   ok\n     The whole file has been successfully transmitted \n";

INSTANTIATE_TEST_SUITE_P(Stages, NoiseOnTheLine,
    ::testing::Values(
        // Noise in the identification text: unknown identification, then the
        // session goes on and succeeds with the cautious verdict.
        NoiseCase { "BeforeId", { "--noise", "before-id:A37E" }, kExitUnknownId, { kUnknownA3, kAllLines },
            {}, kUnknownIdSuccess },
        NoiseCase { "InsteadOfId", { "--no-id", "--noise", "before-id:A3" }, kExitUnknownId,
            { kUnknownA3, kAllLines }, {}, kUnknownIdSuccess },
        NoiseCase { "AfterId", { "--noise", "after-id:7E" }, kExitUnknownId, { kUnknownC5, kAllLines }, {},
            kUnknownIdSuccess },
        // Noise with an acknowledge: not the one byte awaited, so the session
        // waits in vain and ends on the wrong-acknowledge verdict.
        NoiseCase {
            "BeforeAck1", { "--noise", "before-ack1:A3" }, kExitFailed, {}, { kSecondSent }, kWrongAck },
        NoiseCase {
            "AfterAck1", { "--noise", "after-ack1:A3" }, kExitFailed, {}, { kSecondSent }, kWrongAck },
        NoiseCase { "BeforeAck2", { "--noise", "before-ack2:A3" }, kExitFailed, { kSecondSent }, { "Line 1" },
            kWrongAck },
        NoiseCase { "AfterAck2", { "--noise", "after-ack2:7E" }, kExitFailed, { kSecondSent }, { "Line 1" },
            kWrongAck },
        // Noise ahead of a checksum: a checksum error, the line once more.
        NoiseCase { "MidRecords", { "--noise", "mid-records@2:A3" }, kExitSuccess,
            { "Line 1   ok\n" + kRetry + "Line 2   ok\n" }, { kStop }, kSuccess },
        NoiseCase { "MidRecordsAndOnItsRetry",
            { "--noise", "mid-records@2:A3", "--noise", "mid-records@3:A3" }, kExitFailed,
            { "Line 1   ok\n" + kRetry }, { "Line 2", "successfully transmitted" }, kStop }),
    [](const ::testing::TestParamInfo<NoiseCase>& info) { return std::string(info.param.name); });

// A stray byte reaches the host on its own, 5 ms ahead of the target's
// answer to line 3, on a line paced at 9600 baud: that answer comes while
// line 3, sent again, is still on its way, and its own answer comes after
// it. Lines 3 and 4 carry the same checksum byte, and the target answers
// line 4 wrongly the first time (its fifth record, since it counts line 3
// sent again). Each answer must meet its own record: line 3 and line 4 are
// sent again once each, the end-of-file record once, and the board holds
// the file.
TEST(StrayByte, AheadOfAnAnswerLeavesEveryLaterAnswerWithItsRecord)
{
    TempFolder folder;
    const std::string file = folder.write("stray.hex",
        ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
        ":10001000101112131415161718191A1B1C1D1E1F68\r\n"
        ":10002000404142434445464748494A4B4C4D4E4F58\r\n"
        ":10003000304142434445464748494A4B4C4D4E4F58\r\n"
        ":00000001FF\r\n");
    LoaderSession s(
        { "--baud", "9600", "--noise", "mid-records@3:A5", "--noise-gap", "5", "--bad-checksum", "5" }, file);

    EXPECT_TRUE(s.cli.exit.exitedWith(kExitSuccess)) << "code " << s.cli.exit.code << "\n" << s.cli.out << s.cli.err;
    EXPECT_TRUE(contains(s.cli.out, "Line 2   ok\n" + kRetry + "Line 3   ok\n" + kRetry + "Line 4   ok\n"
                                        "     The whole file has been successfully transmitted \n"))
        << s.cli.out;
    EXPECT_TRUE(endsWith(s.cli.out, kSuccess)) << s.cli.out;
    EXPECT_EQ(s.report["recordTypes"].toObject()["00"].toInt(), 6);
    EXPECT_EQ(s.report["recordTypes"].toObject()["01"].toInt(), 1) << "the end-of-file record went out more than once";
    EXPECT_TRUE(s.report["errors"].toArray().isEmpty());
    EXPECT_EQ(reportMemory(s.report), hexMemory(file));
}

// ---------------------------------------------------------------------------
// Slow answers

// Each record's answer 1900 ms after the record: inside the 2000 ms period
// that every record restarts. (The identification byte does not restart it,
// so the handshake itself must answer within 2000 ms of the zero byte.)
TEST(SlowTarget, RecordsAnsweredAfter1900MsStillComplete)
{
    LoaderSession s({ "--record-delay", "1900" }, example("boot32.hex"));

    EXPECT_TRUE(s.cli.exit.exitedWith(kExitSuccess)) << "code " << s.cli.exit.code << "\n"
                                                     << s.cli.out << s.cli.err;
    EXPECT_TRUE(contains(s.cli.out, kAllLines)) << s.cli.out;
    EXPECT_TRUE(endsWith(s.cli.out, kSuccess)) << s.cli.out;
    EXPECT_TRUE(s.report["eofReceived"].toBool());
}

// ---------------------------------------------------------------------------
// A huge hex file for the internal RAM

TEST(HugeHexFile, InternalRamStopsAt65536BytesWithSmallMemory)
{
    // 4200 records of 16 bytes: the image passes 65536 bytes at the 4097th.
    // Grown to 200 MB by a hole (costs nothing to make, reads as zeros) the
    // file is more than any input is read for, and is refused unread.
    struct Case {
        std::uintmax_t size;  // 0: as the records leave it
        const char* cause;
    };
    for (const Case& c : { Case { 0, "gives more than 65536 bytes" },
                           Case { 200ull * 1024 * 1024, "huge.hex: larger than 64 MiB" } }) {
        SCOPED_TRACE(c.cause);
        TempFolder folder;
        const fs::path path = folder.path() / "huge.hex";
        {
            std::ofstream out(path, std::ios::binary);
            for (unsigned n = 0; n < 4200; ++n) {
                char line[64];
                std::snprintf(
                    line, sizeof line, ":10%04X00A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A500\r\n", (n * 16) & 0xFFFF);
                out << line;
            }
        }
        if (c.size != 0)
            fs::resize_file(path, c.size);

        const ProgramRun cli
            = runCli(QUELLMARK_CLI_PATH, { "--port", "/nonexistent/port", "internal", path.string() });

        EXPECT_TRUE(cli.exit.exitedWith(kExitNotStarted)) << "code " << cli.exit.code << "\n" << cli.err;
        EXPECT_EQ(cli.out, " Operation cancelled !\n\n or Serial Port used by another application ");
        EXPECT_TRUE(contains(cli.err, c.cause)) << cli.err;
    }
    rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    // ru_maxrss is in kilobytes: far below the file's 200 MB.
    EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "peak RSS " << usage.ru_maxrss << " KiB";
}

// A device given as the hex file (here /dev/zero, which never ends; a serial
// port in place of the file would block) is refused at the start.
TEST(DeviceAsHexFile, EveryModeRefusesItAtOnce)
{
    for (const char* mode : { "internal", "anywhere", "bootstrap" }) {
        const ProgramRun cli = runCli(QUELLMARK_CLI_PATH, { "--port", "/nonexistent/port", mode, "/dev/zero" });

        EXPECT_TRUE(cli.exit.exitedWith(kExitNotStarted))
            << mode << ": code " << cli.exit.code << (cli.exit.timedOut ? " (timed out)" : "");
        EXPECT_EQ(cli.out, " Operation cancelled !\n\n or Serial Port used by another application ") << mode;
        EXPECT_TRUE(contains(cli.err, "cannot read /dev/zero: a device, not a file"))
            << mode << ": " << cli.err;
    }
}

// A binary file given as the configuration stops the start with a short
// message naming the first bad lines, not a list of every line.
TEST(HostileConfigFile, JunkConfigurationIsNamedBriefly)
{
    TempFolder folder;
    std::string junk(512 * 1024, '\0');
    std::uint32_t seed = 5;
    for (char& c : junk) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    const std::string config = folder.write("junk.cfg", junk);

    const ProgramRun cli = runCli(QUELLMARK_CLI_PATH,
        { "--port", "/nonexistent/port", "--config", config, "internal", example("iram.hex") });

    EXPECT_TRUE(cli.exit.exitedWith(kExitNotStarted)) << "code " << cli.exit.code;
    EXPECT_TRUE(cli.out.empty()) << cli.out;
    EXPECT_EQ(cli.err.rfind("quellmark-cli: " + config + ": lines 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and ", 0), 0u)
        << cli.err;
    EXPECT_TRUE(endsWith(cli.err, " more: not a configuration line\n")) << cli.err;
    EXPECT_LT(cli.err.size(), 300u);
}

} // namespace
