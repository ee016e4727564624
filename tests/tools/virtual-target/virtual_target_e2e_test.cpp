#include "child_process.h"
#include "virtual_target_run.h"
#include "loader_bytes.h"
#include "raw_terminal.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kDeadline = 10s;

VirtualTargetRun startTarget(std::vector<std::string> arguments) {
    return VirtualTargetRun(builtProgram(VIRTUAL_TARGET_PATH), std::move(arguments));
}

bool temporaryLeftBehind(const VirtualTargetRun& run) {
    return fs::exists(run.reportPath() + ".tmp");
}

// Reads as many bytes as `expected` holds, so a mismatch shows at once
// instead of as a wait for bytes that never come.
std::string readLike(RawTerminal& line, const std::string& expected) {
    return line.readText(expected.size(), kDeadline);
}

// Both loaders, then :0300300002337A1E as three writes and the end-of-file
// record, each answered as the controller does.
void downloadOneRecord(const std::string& device) {
    RawTerminal line(device);
    ASSERT_TRUE(line.write(ByteVector{0x00}));
    EXPECT_EQ(line.read(1, kDeadline), ByteVector{0xC5});
    ASSERT_TRUE(line.write(defaultFirstLoader()));
    EXPECT_EQ(line.read(1, kDeadline), ByteVector{0x22});
    ASSERT_TRUE(line.write(secondLoader()));
    EXPECT_EQ(line.read(1, kDeadline), ByteVector{0x55});
    line.write(ByteVector{0x00});
    line.write(fromHex("03 00 30"));
    line.write(fromHex("02 33 7A"));
    EXPECT_EQ(line.read(1, kDeadline), ByteVector{0x1E});
    line.write(ByteVector{0x01});
    EXPECT_EQ(line.read(1, kDeadline), ByteVector{0xFF});
}

TEST(VirtualTargetE2E, BootstrapSessionOverThePty) {
    VirtualTargetRun run = startTarget({"--mode", "bootstrap"});
    ASSERT_TRUE(run.device().starts_with("/dev/")) << run.device();
    downloadOneRecord(run.device());
    const QJsonObject report = run.finish();
    EXPECT_EQ(report["mode"].toString(), "bootstrap");
    EXPECT_EQ(report["id"].toString(), "C5");
    EXPECT_TRUE(report["firstLoader"]["ours"].toBool());
    EXPECT_TRUE(report["secondLoader"]["ours"].toBool());
    EXPECT_EQ(report["registers"]["SYSCON"].toString(), "1080");
    EXPECT_EQ(report["registers"]["BUSCON0"].toString(), "0680");
    EXPECT_EQ(report["records"].toInt(), 2);
    EXPECT_TRUE(report["eofReceived"].toBool());
    EXPECT_EQ(report["memory"][0].toObject()["address"].toInt(), 0x30);
    EXPECT_EQ(report["memory"][0].toObject()["data"].toString(), "02337A");
    EXPECT_TRUE(report["errors"].toArray().isEmpty());
    EXPECT_FALSE(temporaryLeftBehind(run));
}

TEST(VirtualTargetE2E, MonitorLoadAndUfdOverThePty) {
    VirtualTargetRun run = startTarget({"--mode", "monitor", "--flash-size", "65536"});
    std::string data;
    for (int i = 0; i < 3000; ++i) {
        data += static_cast<char>(i * 7);
    }
    {
        RawTerminal line(run.device());
        line.write(std::string("\r"));
        EXPECT_EQ(readLike(line, "\r\n> "), "\r\n> ");
        line.write(std::string("LOAD\r"));
        EXPECT_EQ(readLike(line, "LOAD\r\nREADY\r\n"), "LOAD\r\nREADY\r\n");
        line.write(data);
        // The monitor ends a load after 500 ms of silence on its own clock.
        EXPECT_EQ(readLike(line, "\r\nOK 3000\r\n> "), "\r\nOK 3000\r\n> ");
        line.write(std::string("UFD"));
        line.write(std::string("\r"));
        const std::string expected = "UFD\r\n" + data + "\r\n> ";
        EXPECT_EQ(readLike(line, expected), expected);
    }
    const QJsonObject report = run.finish();
    EXPECT_EQ(report["mode"].toString(), "monitor");
    EXPECT_EQ(report["flashSize"].toInt(), 65536);
    EXPECT_EQ(report["loaded"].toInt(), 3000);
    EXPECT_EQ(report["commands"].toArray(), QJsonArray({"", "LOAD", "UFD"}));
}

// Even a run of one session goes on past a client that only looked.
TEST(VirtualTargetE2E, ClosingBeforeAnyByteDoesNotEndTheServer) {
    VirtualTargetRun run = startTarget({"--mode", "bootstrap", "--baud", "9600", "--one-session"});
    RawTerminal(run.device()).close();  // a client that looked and left
    {
        // Opening again only works while the server is still there.
        RawTerminal line(run.device());
        line.write(ByteVector{0x00});
        EXPECT_EQ(line.read(1, kDeadline), ByteVector{0xC5});
        line.write(defaultFirstLoader());
        EXPECT_EQ(line.read(1, kDeadline), ByteVector{0x22});
    }
    // The session's own client has closed: the run ends by itself.
    EXPECT_TRUE(run.process().wait(kDeadline).exitedWith(0)) << run.process().stderrText();
    // 33 bytes in, 2 out, 10 bit times each at 9600 baud: exactly the wire time.
    EXPECT_NEAR(run.report()["wireTimeMs"].toDouble(), 35 * 10 / 9.6, 0.001);
}

TEST(VirtualTargetE2E, LoopbackEchoesEveryBytePacedAndHeldByTheTurnaround) {
    VirtualTargetRun run = startTarget({"--mode", "loopback", "--baud", "9600", "--turnaround-us", "5000"});
    const ByteVector bytes{0x00, 0x0D, 0x0A, 0xFF};
    {
        RawTerminal line(run.device());
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(line.write(bytes));
        EXPECT_EQ(line.read(bytes.size(), kDeadline), bytes);
        // Four byte times at 9600 baud plus the turn-around, at the least.
        EXPECT_GE(std::chrono::steady_clock::now() - start, 9ms);
    }
    const QJsonObject report = run.finish();
    EXPECT_EQ(report["mode"].toString(), "loopback");
    EXPECT_EQ(report["echoed"].toInt(), 4);
    EXPECT_DOUBLE_EQ(report["turnaroundUs"].toDouble(), 5000.0);
}

std::string patternOf(std::size_t length) {
    std::string data;
    for (std::size_t i = 0; i < length; ++i) {
        data += static_cast<char>(i * 7);
    }
    return data;
}

// A client that loads and closes at once, as an upload does once the pty has
// taken its bytes: the board goes on taking them at the line's pace, ends
// the LOAD and its answer waits in the line for the next client, who finds
// the same flash.
TEST(VirtualTargetE2E, TheBoardStaysBetweenClients) {
    VirtualTargetRun run = startTarget({"--mode", "monitor", "--baud", "115200", "--flash-size", "65536"});
    const std::string data = patternOf(3000);
    {
        RawTerminal line(run.device());
        line.write(std::string("LOAD\r"));
        EXPECT_EQ(readLike(line, "LOAD\r\nREADY\r\n"), "LOAD\r\nREADY\r\n");
        line.write(data);
    }
    ASSERT_TRUE(run.awaitNote("loaded 3000 bytes")) << run.process().stderrText();
    EXPECT_FALSE(run.process().ended()) << "the board went with its client";
    {
        RawTerminal line(run.device());
        EXPECT_EQ(readLike(line, "\r\nOK 3000\r\n> "), "\r\nOK 3000\r\n> ");
        line.write(std::string("UFD\r"));
        const std::string expected = "UFD\r\n" + data + "\r\n> ";
        EXPECT_EQ(readLike(line, expected), expected);
    }
    const QJsonObject report = run.finish();
    EXPECT_EQ(report["loaded"].toInt(), 3000);
    EXPECT_EQ(report["commands"].toArray(), QJsonArray({"LOAD", "UFD"}));
}

// --one-session: the run ends with the client that sent something, and
// still takes every byte the client wrote before it closed.
TEST(VirtualTargetE2E, OneSessionEndsWithItsClientAndKeepsWhatItWrote) {
    VirtualTargetRun run =
        startTarget({"--mode", "monitor", "--baud", "115200", "--flash-size", "65536", "--one-session"});
    {
        RawTerminal line(run.device());
        line.write(std::string("LOAD\r"));
        EXPECT_EQ(readLike(line, "LOAD\r\nREADY\r\n"), "LOAD\r\nREADY\r\n");
        line.write(patternOf(3000));
    }
    EXPECT_TRUE(run.process().wait(kDeadline).exitedWith(0)) << run.process().stderrText();
    const QJsonObject report = run.report();
    EXPECT_EQ(report["loaded"].toInt(), 3000);
    EXPECT_EQ(report["commands"].toArray(), QJsonArray({"LOAD"}));
}

// --then-monitor: a download that ends well starts the monitor, which
// answers the next client; its flash is reported beside the memory.
TEST(VirtualTargetE2E, ADownloadStartsTheMonitorOnTheSameBoard) {
    VirtualTargetRun run = startTarget({"--mode", "bootstrap", "--then-monitor", "--flash-size", "4096"});
    downloadOneRecord(run.device());
    ASSERT_TRUE(run.awaitNote("monitor running")) << run.process().stderrText();
    {
        RawTerminal line(run.device());
        line.write(std::string("LOAD\r"));
        EXPECT_EQ(readLike(line, "LOAD\r\nREADY\r\n"), "LOAD\r\nREADY\r\n");
        line.write(std::string("abc"));
        EXPECT_EQ(readLike(line, "\r\nOK 3\r\n> "), "\r\nOK 3\r\n> ");
    }
    const QJsonObject report = run.finish();
    EXPECT_TRUE(report["eofReceived"].toBool());
    EXPECT_EQ(report["memory"][0].toObject()["data"].toString(), "02337A");
    EXPECT_TRUE(report["errors"].toArray().isEmpty()) << "bytes for the monitor counted against the loader";
    EXPECT_EQ(report["monitor"].toObject()["loaded"].toInt(), 3);
    EXPECT_EQ(report["monitor"].toObject()["flashSize"].toInt(), 4096);
}

TEST(VirtualTargetE2E, EndsOnSigtermAndOnIdleWithAReport) {
    {
        VirtualTargetRun run = startTarget({"--mode", "monitor"});
        ASSERT_FALSE(run.device().empty());
        ASSERT_TRUE(run.process().sendSignal(SIGTERM));
        EXPECT_TRUE(run.process().wait(kDeadline).exitedWith(0));
        EXPECT_EQ(run.report()["mode"].toString(), "monitor");
    }
    {
        VirtualTargetRun run = startTarget({"--idle-exit", "0.2", "--no-id"});
        ASSERT_FALSE(run.device().empty());
        EXPECT_TRUE(run.process().wait(kDeadline).exitedWith(0));
        EXPECT_TRUE(run.report()["id"].isNull());
        EXPECT_TRUE(run.report()["faults"].toObject()["noId"].toBool());
    }
}

TEST(VirtualTargetE2E, RefusesToStartOnUsageErrors) {
    struct Case {
        std::vector<std::string> arguments;
        const char* named;  // the part of the message that points at the cause
    };
    const Case cases[] = {
        {{"--mode", "flash"}, "--mode flash"},
        {{"--report", "/nonexistent-dir/report.json"}, "/nonexistent-dir/report.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        ChildProcess process(builtProgram(VIRTUAL_TARGET_PATH), c.arguments);
        EXPECT_TRUE(process.wait(kDeadline).exitedWith(2));
        EXPECT_NE(process.stderrText().find(c.named), std::string::npos) << process.stderrText();
        EXPECT_EQ(process.stdoutText(), "");  // no device line: nothing to connect to
    }
}

// The helper the end-to-end tests stand on: a hung child is killed at the
// deadline, output is kept, a missing program is a clear error.
TEST(ChildProcessHelper, KillsAHungChildAtTheDeadline) {
    ChildProcess child("/bin/sh", {"-c", "echo started; echo oops >&2; exec cat"});
    EXPECT_EQ(child.readLine(kDeadline), "started");
    const ChildProcess::Exit exit = child.wait(200ms);
    EXPECT_TRUE(exit.timedOut);
    EXPECT_FALSE(exit.exitedWith(0));
    EXPECT_EQ(child.stderrText(), "oops\n");
    EXPECT_FALSE(child.readLine(kDeadline));  // stdout has ended
}

TEST(ChildProcessHelper, FeedsStdinAndReportsTheExitStatus) {
    ChildProcess child("/bin/sh", {"-c", "read line; echo \"got $line\"; exit 3"});
    ASSERT_TRUE(child.writeStdin("abc\n"));
    child.closeStdin();
    EXPECT_TRUE(child.wait(kDeadline).exitedWith(3));
    EXPECT_EQ(child.stdoutText(), "got abc\n");
}

TEST(ChildProcessHelper, MissingProgramIsAClearError) {
    EXPECT_THROW(builtProgram("/nonexistent/virtual-target"), std::runtime_error);
    EXPECT_THROW(ChildProcess("/nonexistent/virtual-target", {}), std::runtime_error);
}

}  // namespace
