// Both command-line programs through ser2net, in front of virtual-target's
// pseudo-terminal: RFC 2217 and raw TCP, the rate set from afar, boot-entry
// sequences, a server that dies mid-transfer, a board that vanishes behind
// the server, and a port nobody listens on. And against a scripted server on
// the loopback: one that never answers beside a healthy board, one that ends
// the connection before the far line can have carried the upload, one that
// withdraws com port control, and a signal while the port opens.

#include "await_text.h"
#include "child_process.h"
#include "hex_memory.h"
#include "lines_of.h"
#include "loopback_server.h"
#include "quellmark_cli_e2e.h"
#include "rfc2217_bytes.h"
#include "ser2net_run.h"
#include "temp_folder.h"
#include "terminal_run.h"
#include "virtual_target_run.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <csignal>
#include <optional>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// marlisk-cli's exit statuses.
constexpr int kMarliskOk = 0;
constexpr int kMarliskError = 2;

const std::string kRule = "*************************************";
const std::string kNoChecksum
    = "\n" + kRule + "\n     No checksum byte received from the microcontroller !\n" + kRule + "\n";

ProgramRun runQuellmark(const std::vector<std::string>& arguments)
{
    return runToEnd(builtProgram(QUELLMARK_CLI_PATH), arguments, 120s);
}

ProgramRun runMarlisk(const std::vector<std::string>& arguments)
{
    return runToEnd(builtProgram(MARLISK_CLI_PATH), arguments, 120s);
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

using S = LoopbackServer;

// A server's side of a good RFC 2217 opening at `rate`, then `then`.
std::vector<S::Step> rfc2217Opened(std::uint32_t rate, std::vector<S::Step> then)
{
    std::vector<S::Step> script { S::expect(rfc2217::kOpening), S::send(rfc2217::kAgreement),
        S::expect(rfc2217::settings(rate, 0)), S::send(rfc2217::settings(rate, 100)) };
    script.insert(script.end(), then.begin(), then.end());
    return script;
}

// Every byte value, and runs of FF (the Telnet escape) of several lengths.
std::vector<std::uint8_t> everyByteValue()
{
    std::vector<std::uint8_t> bytes;
    for (int round = 0; round < 4; ++round) {
        for (int value = 0; value < 256; ++value)
            bytes.push_back(static_cast<std::uint8_t>(value * (2 * round + 1)));
        bytes.insert(bytes.end(), static_cast<std::size_t>(1 + 15 * round), 0xFF);
    }
    return bytes;
}

// Intel-hex records of 16 data bytes from address 0, then the end record.
std::string hexFileOf(const std::vector<std::uint8_t>& data)
{
    std::string text;
    char field[8];
    for (std::size_t at = 0; at < data.size(); at += 16) {
        const std::size_t count = std::min<std::size_t>(16, data.size() - at);
        std::vector<std::uint8_t> record { static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(at >> 8),
            static_cast<std::uint8_t>(at), 0x00 };
        record.insert(record.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
            data.begin() + static_cast<std::ptrdiff_t>(at + count));
        unsigned sum = 0;
        text += ':';
        for (std::uint8_t b : record) {
            std::snprintf(field, sizeof field, "%02X", b);
            text += field;
            sum += b;
        }
        std::snprintf(field, sizeof field, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
        text += field;
        text += "\r\n";
    }
    return text + ":00000001FF\r\n";
}

std::map<std::uint32_t, std::uint8_t> memoryFrom(const std::vector<std::uint8_t>& data)
{
    std::map<std::uint32_t, std::uint8_t> memory;
    for (std::size_t i = 0; i < data.size(); ++i)
        memory[static_cast<std::uint32_t>(i)] = data[i];
    return memory;
}

class NetworkPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Ser2netRun::installed())
            GTEST_SKIP() << Ser2netRun::kNotInstalled;
    }

    static VirtualTargetRun bootstrapTarget(std::vector<std::string> options = {})
    {
        options.insert(options.begin(), { "--mode", "bootstrap", "--baud", "115200" });
        return VirtualTargetRun(builtProgram(VIRTUAL_TARGET_PATH), options);
    }

    TempFolder folder_;
};

// --- the loader ---------------------------------------------------------------

struct AccepterCase {
    const char* name;
    Ser2netRun::Accepter accepter;
    int lineBaud;  // what the pseudo-terminal is set to in the end

    friend void PrintTo(const AccepterCase& c, std::ostream* os) { *os << c.name; }
};

class LoaderThroughSer2net : public NetworkPortTest, public ::testing::WithParamInterface<AccepterCase> {};

// The device is set to 9600 in ser2net's configuration: over RFC 2217 the
// session's 115200 reaches the line, over raw TCP the server's own setting
// stays.
TEST_P(LoaderThroughSer2net, SameLogAsOnTheLineItselfAndMemoryEqualsTheFile)
{
    const std::vector<std::uint8_t> data = everyByteValue();
    const std::string hex = folder_.write("every-byte.hex", hexFileOf(data));

    VirtualTargetRun direct = bootstrapTarget();
    const ProgramRun local = runQuellmark({ "--port", direct.device(), "--baud", "115200", "anywhere", hex });
    direct.finish();
    ASSERT_TRUE(local.exit.exitedWith(kExitSuccess)) << local.out << local.err;

    VirtualTargetRun target = bootstrapTarget();
    Ser2netRun server(target.device(), GetParam().accepter, "9600n81");
    const ProgramRun cli = runQuellmark({ "--port", server.url(), "--baud", "115200", "anywhere", hex });
    const QJsonObject report = target.finish();

    EXPECT_TRUE(cli.exit.exitedWith(kExitSuccess)) << cli.out << cli.err;
    EXPECT_EQ(cli.out, local.out);
    EXPECT_EQ(cli.err, "");
    EXPECT_EQ(reportMemory(report), memoryFrom(data));
    EXPECT_EQ(report["lineBaud"].toInt(), GetParam().lineBaud);
}

INSTANTIATE_TEST_SUITE_P(Accepters, LoaderThroughSer2net,
    ::testing::Values(AccepterCase { "Rfc2217", Ser2netRun::Accepter::Rfc2217, 115200 },
        AccepterCase { "RawTcp", Ser2netRun::Accepter::Raw, 9600 }),
    [](const ::testing::TestParamInfo<AccepterCase>& info) { return std::string(info.param.name); });

// DTR and RTS travel as com port control; a raw TCP port has no modem
// lines, so a boot-entry sequence stops the command before anything is sent.
TEST_F(NetworkPortTest, BootEntrySequencesNeedRfc2217)
{
    const std::vector<std::string> entry { "--before", "dtr=1,rts=1,wait=10,dtr=0", "--after", "rts=0" };
    {
        VirtualTargetRun target = bootstrapTarget();
        Ser2netRun server(target.device(), Ser2netRun::Accepter::Rfc2217);
        std::vector<std::string> args { "--port", server.url(), "--baud", "115200" };
        args.insert(args.end(), entry.begin(), entry.end());
        args.insert(args.end(), { "anywhere", example("demo.hex") });
        const ProgramRun cli = runQuellmark(args);
        target.finish();
        EXPECT_TRUE(cli.exit.exitedWith(kExitSuccess)) << cli.out << cli.err;
    }
    VirtualTargetRun target = bootstrapTarget();
    Ser2netRun server(target.device(), Ser2netRun::Accepter::Raw);
    std::vector<std::string> args { "--port", server.url() };
    args.insert(args.end(), entry.begin(), entry.end());
    args.insert(args.end(), { "anywhere", example("demo.hex") });
    const ProgramRun cli = runQuellmark(args);
    EXPECT_TRUE(cli.exit.exitedWith(kExitNotStarted)) << cli.out << cli.err;
    EXPECT_TRUE(contains(cli.err, "this port has none")) << cli.err;
}

// A dead server is a vanished port: the session ends on the missing checksum
// (exit 1), the lost port is named on stderr, and nothing hangs.
TEST_F(NetworkPortTest, Ser2netKilledMidDownloadEndsLikeAVanishedPort)
{
    std::vector<std::uint8_t> data(16 * 1024);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    const std::string hex = folder_.write("16k.hex", hexFileOf(data));
    VirtualTargetRun target = bootstrapTarget();
    Ser2netRun server(target.device(), Ser2netRun::Accepter::Rfc2217);

    ChildProcess cli(builtProgram(QUELLMARK_CLI_PATH), { "--port", server.url(), "--baud", "115200", "anywhere", hex });
    bool midway = false;
    while (const auto line = cli.readLine(60s)) {
        if (*line == "Line 20   ok") {
            midway = true;
            break;
        }
    }
    ASSERT_TRUE(midway) << cli.stdoutText() << cli.stderrText();
    server.kill();
    const ChildProcess::Exit exit = cli.wait(60s);

    EXPECT_FALSE(exit.timedOut) << "quellmark-cli hung after the server went";
    EXPECT_TRUE(exit.exitedWith(kExitFailed)) << "code " << exit.code << "\n" << cli.stderrText();
    const std::string& out = cli.stdoutText();
    EXPECT_TRUE(out.ends_with("   ok\n" + kNoChecksum)) << out;
    EXPECT_FALSE(contains(out, "successfully transmitted")) << out;
    EXPECT_TRUE(contains(cli.stderrText(), "lost the port " + server.url() + " during the session: the connection to 127.0.0.1:"
                                               + std::to_string(server.port()) + " was lost"))
        << cli.stderrText();
}

// A board whose network port never answers does not hold up a local board
// beside it, whichever --port comes first: each port opens without blocking
// the event loop the boards share.
TEST(NetworkPortGang, ASilentNetworkBoardDoesNotHoldUpALocalBoard)
{
    for (const bool networkFirst : { true, false }) {
        SCOPED_TRACE(networkFirst ? "network port first" : "local port first");
        LoopbackServer silent({ S::hold() });
        VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH), { "--mode", "bootstrap", "--baud", "115200" });
        TempFolder folder;
        std::vector<std::string> arguments { "--port", silent.url(), "--port", target.device() };
        if (!networkFirst)
            std::swap(arguments[1], arguments[3]);
        arguments.insert(arguments.end(),
            { "--baud", "115200", "--log-dir", folder.file("logs"), "anywhere", example("demo.hex") });
        const ProgramRun gang = runQuellmark(arguments);
        const QJsonObject report = target.finish();

        EXPECT_TRUE(gang.exit.exitedWith(kExitNotStarted)) << gang.exit.code << gang.err;
        EXPECT_TRUE(contains(gang.err, "no answer to the line settings from 127.0.0.1:")) << gang.err;
        const std::vector<std::string> table = linesOf(gang.out);
        ASSERT_EQ(table.size(), 3u) << gang.out;
        const std::string& local = table[networkFirst ? 2 : 1];
        EXPECT_TRUE(local.starts_with(target.device() + " ")) << gang.out;
        EXPECT_TRUE(contains(local, "  The transmission was successful !  ")) << gang.out;
        EXPECT_EQ(reportMemory(report), hexMemory(example("demo.hex")));
    }
}

struct LoaderLossCase {
    const char* name;
    bool whileClosing;  // else during the session
    std::string message;
};
void PrintTo(const LoaderLossCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoaderConnectionLost : public ::testing::TestWithParam<LoaderLossCase> {};

// The program image of the internal mode gets no answer from the target: a
// connection that ends before the far line can have carried it is a port
// that vanished (exit status 2), though the session itself saw nothing
// wrong. The server takes every byte, then ends the connection during the
// session's last supervision period, or once the session has ended and the
// port closes (1 KiB at 1200 baud take 8.6 s).
TEST_P(LoaderConnectionLost, BeforeTheFarLineCouldCarryTheImageIsNotSuccess)
{
    std::vector<std::uint8_t> data(1024);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 5);
    TempFolder folder;
    const std::string hex = folder.write("image.hex", hexFileOf(data));
    std::vector<S::Step> script { S::expect({ 0x00 }), S::send({ 0xC5 }), S::take(32), S::send({ 0x22 }),
        S::take(data.size()) };
    if (GetParam().whileClosing)
        script.push_back(S::gate());
    LoopbackServer server(script);
    ChildProcess cli(builtProgram(QUELLMARK_CLI_PATH),
        { "--port", server.url("socket"), "--baud", "1200", "internal", hex });
    if (GetParam().whileClosing) {
        bool ended = false;
        while (const auto line = cli.readLine(60s)) {
            if (*line == "     The transmission was successful !") {
                ended = true;
                break;
            }
        }
        EXPECT_TRUE(ended) << cli.stdoutText() << cli.stderrText();
        server.release();
    }
    const ChildProcess::Exit exit = cli.wait(60s);
    server.finish();

    EXPECT_TRUE(exit.exitedWith(kExitNotStarted)) << "code " << exit.code << "\n" << cli.stderrText();
    EXPECT_TRUE(contains(cli.stderrText(), "quellmark-cli: lost the port " + server.url("socket") + GetParam().message))
        << cli.stderrText();
}

INSTANTIATE_TEST_SUITE_P(Moments, LoaderConnectionLost,
    ::testing::Values(LoaderLossCase { "DuringTheSession", false, " during the session: the connection to 127.0.0.1:" },
        LoaderLossCase { "WhileThePortCloses", true,
            " while closing it: the connection to 127.0.0.1:" }),
    [](const ::testing::TestParamInfo<LoaderLossCase>& info) { return std::string(info.param.name); });

// A server that withdraws com port control after the first SET-CONTROL: the
// next step of --before cannot be carried out, so the command fails before
// the zero byte, and says why.
TEST(NetworkPortBootEntry, AStepTheServerCanNoLongerCarryOutFailsTheCommand)
{
    using namespace rfc2217;
    const Bytes dtrOn = comPort(5, { 8 });
    LoopbackServer server(rfc2217Opened(9600, { S::expect(dtrOn), S::send({ IAC, DONT, COMPORT }), S::untilClosed() }));
    const ProgramRun cli = runQuellmark({ "--port", server.url(), "--before", "dtr=1,wait=200,dtr=0", "--after",
        "rts=0", "anywhere", example("demo.hex") });
    server.finish();

    EXPECT_TRUE(cli.exit.exitedWith(kExitNotStarted)) << "code " << cli.exit.code << "\n" << cli.err;
    EXPECT_TRUE(contains(cli.err, "--before failed: cannot set DTR: 127.0.0.1:" + std::to_string(server.port())
                                      + " withdrew com port control (RFC 2217)"))
        << cli.err;
    const Bytes expected = kOpening + settings(9600, 0) + dtrOn + Bytes { IAC, WONT, COMPORT };
    EXPECT_EQ(server.receivedBytes(), expected) << hexText(server.receivedBytes());
}

// --- a signal while the port opens ---------------------------------------------

struct OpenInterruptCase {
    const char* name;
    bool loader;  // quellmark-cli, else marlisk-cli
    int signal;

    friend void PrintTo(const OpenInterruptCase& c, std::ostream* os) { *os << c.name; }
};

class NetworkPortOpenInterrupted : public ::testing::TestWithParam<OpenInterruptCase> {};

// The signal comes while the client waits for the server's answers; the
// server answers just after it. The open ends at once with 128 + the signal,
// and nothing but the opening reaches the server: no zero byte, no carriage
// return.
TEST_P(NetworkPortOpenInterrupted, EndsTheWaitAtOnceAndSendsNothingAfterIt)
{
    using namespace rfc2217;
    const OpenInterruptCase& c = GetParam();
    LoopbackServer server({ S::expect(kOpening), S::gate(), S::send(kAgreement), S::expect(settings(9600, 0)),
        S::send(settings(9600, 100)), S::untilClosed() });
    TempFolder folder;
    const std::string program = folder.writeBytes("program.bin", { 'p', 'r', 'o', 'g' });
    ChildProcess cli(c.loader ? builtProgram(QUELLMARK_CLI_PATH) : builtProgram(MARLISK_CLI_PATH),
        c.loader ? std::vector<std::string> { "--port", server.url(), "--baud", "9600", "anywhere", example("demo.hex") }
                 : std::vector<std::string> { "--port", server.url(), "--baud", "9600", "upload", program });
    ASSERT_TRUE(server.awaitReceived(kOpening.size(), 30s)) << cli.stderrText();
    ASSERT_TRUE(cli.sendSignal(c.signal));
    server.release();
    const ChildProcess::Exit exit = cli.wait(30s);
    server.finish();

    EXPECT_TRUE(exit.exitedWith(128 + c.signal)) << "code " << exit.code << "\n" << cli.stderrText();
    const Bytes got = server.receivedBytes();
    EXPECT_TRUE(got == kOpening || got == kOpening + settings(9600, 0)) << hexText(got);
}

INSTANTIATE_TEST_SUITE_P(Programs, NetworkPortOpenInterrupted,
    ::testing::Values(OpenInterruptCase { "LoaderSigint", true, SIGINT },
        OpenInterruptCase { "LoaderSigterm", true, SIGTERM }, OpenInterruptCase { "ProgrammerSigint", false, SIGINT },
        OpenInterruptCase { "ProgrammerSigterm", false, SIGTERM }),
    [](const ::testing::TestParamInfo<OpenInterruptCase>& info) { return std::string(info.param.name); });

// --- the programmer ----------------------------------------------------------

class ProgrammerThroughSer2net : public NetworkPortTest {
protected:
    ~ProgrammerThroughSer2net() override
    {
        if (line_ >= 0)
            ::close(line_);
    }

    // The monitor, and the line held open from this side as well, so that
    // the monitor outlives each client's connection.
    void startMonitor(std::vector<std::string> options = {})
    {
        options.insert(options.begin(), { "--mode", "monitor" });
        target_ = std::make_unique<VirtualTargetRun>(builtProgram(VIRTUAL_TARGET_PATH), options);
        line_ = ::open(target_->device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(line_, 0) << "cannot open " << target_->device();
    }

    // Reads what the monitor sends until `text` has come, or the deadline.
    std::string awaitOnLine(const std::string& text)
    {
        std::string seen;
        awaitText(line_, seen, text, 30s);
        return seen;
    }

    std::unique_ptr<VirtualTargetRun> target_;
    int line_ = -1;
};

TEST_F(ProgrammerThroughSer2net, UploadThenVerifyOfEveryByteValueOverRfc2217)
{
    startMonitor();
    Ser2netRun server(target_->device(), Ser2netRun::Accepter::Rfc2217);
    const std::vector<std::uint8_t> data = everyByteValue();
    const std::string file = folder_.writeBytes("program.bin", data);

    const ProgramRun upload = runMarlisk({ "--port", server.url(), "--baud", "115200", "--send", "LOAD\\r", "upload", file });
    ASSERT_TRUE(upload.exit.exitedWith(kMarliskOk)) << upload.err;
    const std::string loaded = "OK " + std::to_string(data.size()) + "\r\n> ";
    const std::string seen = awaitOnLine(loaded);
    ASSERT_TRUE(contains(seen, loaded)) << seen;

    const ProgramRun verify = runMarlisk({ "--port", server.url(), "--baud", "115200", "verify", file });
    EXPECT_TRUE(verify.exit.exitedWith(kMarliskOk)) << verify.err;
    EXPECT_EQ(verify.out, std::to_string(data.size()) + " Bytes of Flash Data Verified Correct as Sent\n");
}

// As with the loader: a dead server is a vanished port, exit status 2.
TEST_F(ProgrammerThroughSer2net, Ser2netKilledMidUploadEndsLikeAVanishedPort)
{
    startMonitor({ "--baud", "115200" });
    Ser2netRun server(target_->device(), Ser2netRun::Accepter::Rfc2217);
    std::vector<std::uint8_t> data(1024 * 1024);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const std::string file = folder_.writeBytes("program.bin", data);

    ChildProcess upload(builtProgram(MARLISK_CLI_PATH),
        { "--port", server.url(), "--baud", "115200", "--send", "LOAD\\r", "upload", file });
    ASSERT_TRUE(server.awaitClientData(16 * 1024, 60s)) << upload.stderrText();
    server.kill();
    const ChildProcess::Exit exit = upload.wait(60s);

    EXPECT_FALSE(exit.timedOut) << "marlisk-cli hung after the server went";
    EXPECT_TRUE(exit.exitedWith(kMarliskError)) << "code " << exit.code << "\n" << upload.stderrText();
    // Lost while writing or while draining, as the timing falls.
    EXPECT_TRUE(contains(upload.stderrText(), "marlisk-cli: cannot ")) << upload.stderrText();
    EXPECT_TRUE(contains(upload.stderrText(),
        server.url() + ": the connection to 127.0.0.1:" + std::to_string(server.port()) + " was lost"))
        << upload.stderrText();
}

// The board's line goes away behind a running server: ser2net keeps the
// connection but takes no more data, and the upload ends once the line has
// taken nothing for marlisk-cli's 10 s.
TEST_F(ProgrammerThroughSer2net, BoardVanishingBehindTheServerEndsTheUploadWithExitStatus2)
{
    target_ = std::make_unique<VirtualTargetRun>(builtProgram(VIRTUAL_TARGET_PATH),
        std::vector<std::string> { "--mode", "monitor", "--baud", "115200", "--vanish-after-bytes", "4096" });
    Ser2netRun server(target_->device(), Ser2netRun::Accepter::Rfc2217);
    std::vector<std::uint8_t> data(256 * 1024);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const std::string file = folder_.writeBytes("program.bin", data);

    const ProgramRun upload = runMarlisk({ "--port", server.url(), "--baud", "115200", "--send", "LOAD\\r", "upload", file });
    const QJsonObject report = target_->finish();
    // ser2net keeps trying the vanished device and no longer heeds SIGTERM.
    server.kill();

    EXPECT_FALSE(upload.exit.timedOut) << "marlisk-cli hung after the board went";
    EXPECT_TRUE(upload.exit.exitedWith(kMarliskError)) << "code " << upload.exit.code << "\n" << upload.err;
    EXPECT_TRUE(contains(upload.err, "marlisk-cli: cannot send everything to " + server.url() + ": 127.0.0.1:"
                                         + std::to_string(server.port()) + " took no data for 10 s"))
        << upload.err;
    EXPECT_TRUE(report["vanished"].toBool());
    EXPECT_EQ(report["loaded"].toInt(), 4096);
}

// A raw TCP port tells nothing of its line: --baud states the far line's
// rate, and at that rate the upload ends once the far line can have carried
// every byte. The bar says that it is waiting for that, and how long.
TEST_F(ProgrammerThroughSer2net, RawPortAtTheStatedRateGetsEveryByteAndTheBarShowsTheClosingWait)
{
    startMonitor({ "--baud", "9600" });
    Ser2netRun server(target_->device(), Ser2netRun::Accepter::Raw, "9600n81");
    std::vector<std::uint8_t> data(4096);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const std::string file = folder_.writeBytes("program.bin", data);

    const auto upload = runOnTerminal(builtProgram(MARLISK_CLI_PATH), { "--port", server.url(), "--baud", "9600", "--send", "LOAD\\r", "upload", file });
    if (!upload)
        GTEST_SKIP() << "script(1) is not installed";
    EXPECT_TRUE(upload->exit.exitedWith(kMarliskOk)) << upload->out;
    EXPECT_TRUE(contains(upload->out, "100% 4096/4096 bytes, closing the port: ")) << upload->out;
    EXPECT_TRUE(contains(upload->out, " s left")) << upload->out;
    const std::string seen = awaitOnLine("OK 4096\r\n> ");
    EXPECT_TRUE(contains(seen, "OK 4096\r\n> ")) << seen;
}

struct EarlyEndCase {
    const char* name;
    const char* scheme;
    std::vector<S::Step> script;  // after the opening, for the upload's bytes
};
void PrintTo(const EarlyEndCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProgrammerEarlyEnd : public ::testing::TestWithParam<EarlyEndCase> {};

// The server takes the upload and ends the connection while the far line
// would still be sending it (4 KiB at 9600 take 4.4 s): that is a port that
// vanished, exit status 2, never success.
TEST_P(ProgrammerEarlyEnd, AConnectionEndedBeforeTheFarLineCouldCarryTheUploadIsNotSuccess)
{
    const EarlyEndCase& c = GetParam();
    std::vector<S::Step> script = c.script;
    if (std::string(c.scheme) == "rfc2217")
        script = rfc2217Opened(9600, script);
    LoopbackServer server(script);
    TempFolder folder;
    const std::string file = folder.write("program.bin", std::string(4096, 'd'));

    const ProgramRun upload
        = runMarlisk({ "--port", server.url(c.scheme), "--baud", "9600", "--send", "LOAD\\r", "upload", file });
    server.finish();

    EXPECT_TRUE(upload.exit.exitedWith(kMarliskError)) << "code " << upload.exit.code << "\n" << upload.err;
    EXPECT_TRUE(contains(upload.err, "marlisk-cli: cannot send everything to " + server.url(c.scheme)
                                         + ": the connection to 127.0.0.1:" + std::to_string(server.port())
                                         + " was lost before the line could have carried every byte"))
        << upload.err;
}

// The carriage return, LOAD and its carriage return, then the file.
constexpr std::size_t kUploadBytes = 1 + 5 + 4096;

INSTANTIATE_TEST_SUITE_P(Servers, ProgrammerEarlyEnd,
    ::testing::Values(EarlyEndCase { "RawClosesOnceItHasEveryByte", "socket", { S::take(kUploadBytes) } },
        EarlyEndCase { "RawResetsOnceItHasEveryByte", "socket", { S::take(kUploadBytes), S::reset() } },
        EarlyEndCase {
            "RawResetsWithDataUnread", "socket", { S::take(100), S::unread(kUploadBytes - 100), S::reset() } },
        EarlyEndCase { "Rfc2217ClosesOnceItHasEveryByte", "rfc2217", { S::take(kUploadBytes) } }),
    [](const ::testing::TestParamInfo<EarlyEndCase>& info) { return std::string(info.param.name); });

// A stated rate of 1 baud makes the closing wait hours long; a signal ends
// it at once.
TEST(ProgrammerClosingWait, ASignalEndsItAtOnce)
{
    LoopbackServer server({ S::take(1 + 64), S::untilClosed() });
    TempFolder folder;
    const std::string file = folder.write("program.bin", std::string(64, 'd'));
    ChildProcess upload(builtProgram(MARLISK_CLI_PATH), { "--port", server.url("socket"), "--baud", "1", "upload", file });
    ASSERT_TRUE(server.awaitReceived(1 + 64, 30s)) << upload.stderrText();
    ASSERT_TRUE(upload.sendSignal(SIGINT));
    const ChildProcess::Exit exit = upload.wait(30s);
    EXPECT_TRUE(exit.exitedWith(130)) << "code " << exit.code << "\n" << upload.stderrText();
    EXPECT_TRUE(contains(upload.stderrText(), "interrupted by SIGINT; the port is closed")) << upload.stderrText();
}

// The window program's settings file names the network port; the command
// line takes it as its default.
TEST_F(ProgrammerThroughSer2net, SerialDeviceOfTheSettingsFileMayBeANetworkPort)
{
    startMonitor();
    Ser2netRun server(target_->device(), Ser2netRun::Accepter::Raw, "115200n81");
    const std::string program = folder_.file("marlisk-cli");
    fs::copy_file(MARLISK_CLI_PATH, program);
    folder_.write("Marlisk.ini", "[CONFIGURATION]\nSerial Port=1\nBaud Rate=115200\nSerial Device=" + server.url() + "\n");

    ChildProcess terminal(program, { "terminal" });
    ASSERT_TRUE(terminal.writeStdin("ERASE\r"));
    terminal.closeStdin();
    const ChildProcess::Exit exit = terminal.wait(30s);
    EXPECT_TRUE(exit.exitedWith(kMarliskOk)) << terminal.stderrText();
    EXPECT_EQ(terminal.stdoutText(), "\r\n> ERASE\r\nOK\r\n> ");
}

// --- ports that cannot open --------------------------------------------------

TEST(NetworkPortOpen, NobodyListeningOrAMalformedUrlIsAPortThatCannotOpen)
{
    const std::string nobody = "127.0.0.1:" + std::to_string(freeLocalPort());
    TempFolder folder;
    const std::string program = folder.writeBytes("program.bin", { 0x01, 0x02 });
    struct Case {
        const char* name;
        ProgramRun run;
        std::string message;
    };
    const Case cases[] = {
        { "quellmark-cli rfc2217", runQuellmark({ "--port", "rfc2217://" + nobody, "anywhere", example("demo.hex") }),
            "cannot open rfc2217://" + nobody + ": connection refused" },
        { "quellmark-cli socket", runQuellmark({ "--port", "socket://" + nobody, "bootstrap", example("boot32.hex") }),
            "cannot open socket://" + nobody + ": connection refused" },
        { "marlisk-cli rfc2217", runMarlisk({ "--port", "rfc2217://" + nobody, "--baud", "9600", "upload", program }),
            "cannot open rfc2217://" + nobody + " as 9600,n,8,1: connection refused" },
        { "marlisk-cli socket", runMarlisk({ "--port", "socket://" + nobody, "--baud", "9600", "verify", program }),
            "cannot open socket://" + nobody + " as 9600,n,8,1: connection refused" },
        { "no port number", runQuellmark({ "--port", "rfc2217://127.0.0.1", "anywhere", example("demo.hex") }),
            "no port after the host" },
        // Schemes are case-insensitive: a network port, not a device path.
        { "upper-case scheme", runQuellmark({ "--port", "RFC2217://" + nobody, "anywhere", example("demo.hex") }),
            "cannot open RFC2217://" + nobody + ": connection refused" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.run.exit.exitedWith(2)) << "code " << c.run.exit.code << "\n" << c.run.err;
        EXPECT_TRUE(contains(c.run.err, c.message)) << c.run.err;
    }
}

}  // namespace
