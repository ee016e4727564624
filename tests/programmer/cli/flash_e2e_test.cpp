// marlisk-cli flash (upload, then verification on the same open port) and the
// commands on several boards at once, against virtual-target's monitor on
// boards that stay. The line is paced at 115200 baud and the pseudo-terminal
// takes an upload faster than that, as a USB adapter's buffer does: the
// verification must wait until the line has carried the program.

#include "child_process.h"
#include "json_file.h"
#include "temp_folder.h"
#include "virtual_target_run.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::unique_ptr<VirtualTargetRun> monitor(std::vector<std::string> options = {})
{
    options.insert(options.begin(), {"--mode", "monitor", "--baud", "115200"});
    auto run = std::make_unique<VirtualTargetRun>(builtProgram(VIRTUAL_TARGET_PATH), options);
    EXPECT_FALSE(run->device().empty()) << run->process().stderrText();
    return run;
}

std::vector<std::uint8_t> pattern(std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 131 + (i >> 7)) & 0xFF);
    // Carriage returns and line feeds among the data, as programs hold them.
    if (n > 3) {
        bytes[1] = 0x0D;
        bytes[2] = 0x0A;
    }
    return bytes;
}

ProgramRun cli(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"--baud", "115200"});
    return runToEnd(builtProgram(MARLISK_CLI_PATH), arguments, 120s);
}

std::string difference(const std::vector<std::uint8_t>& contents, std::size_t at)
{
    return "Retreived Data Not Equal To Binary File Specified\nByte[" + std::to_string(at + 1) + "] Is "
           + std::to_string(contents[at] ^ 0xFF) + " Should Be " + std::to_string(contents[at]) + ".\n\n";
}

// The same board flashed twice and then verified: each session finds what
// the last one left in the line, and the flash holds the file each time.
TEST(MarliskFlash, EqualFlashEndsWithZeroSessionAfterSession)
{
    auto board = monitor();
    TempFolder folder;
    const auto contents = pattern(8192);
    const std::string file = folder.writeBytes("program.bin", contents);
    for (const char* run : {"first", "second"}) {
        SCOPED_TRACE(run);
        const ProgramRun flash = cli({"--port", board->device(), "--send", "LOAD\\r", "flash", file});
        EXPECT_TRUE(flash.exit.exitedWith(0)) << flash.exit.code << flash.err;
        EXPECT_EQ(flash.out, "8192 Bytes of Flash Data Verified Correct as Sent\n");
    }
    const ProgramRun verify = cli({"--port", board->device(), "verify", file});
    EXPECT_TRUE(verify.exit.exitedWith(0)) << verify.err;
    EXPECT_EQ(verify.out, "8192 Bytes of Flash Data Verified Correct as Sent\n");
    // Each flash loaded exactly the file, and its verification command was
    // taken as a command, not as more of the program.
    const QJsonObject report = board->finish();
    EXPECT_EQ(report["loaded"].toInt(), 2 * 8192);
    const QJsonArray commands = report["commands"].toArray();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), QJsonValue(QStringLiteral("UFD"))), 3);
}

TEST(MarliskFlash, OneByteDifferentIsReportedAsVerifyReportsIt)
{
    auto board = monitor({"--corrupt", "1000"});
    TempFolder folder;
    const auto contents = pattern(4096);
    const std::string file = folder.writeBytes("program.bin", contents);
    const std::string recordPath = folder.file("flash.json");
    const ProgramRun flash
        = cli({"--port", board->device(), "--report", recordPath, "--send", "LOAD\\r", "flash", file});
    EXPECT_TRUE(flash.exit.exitedWith(1)) << flash.exit.code << flash.err;
    EXPECT_EQ(flash.out, difference(contents, 1000));

    const QJsonObject record = readJsonFile(recordPath);
    EXPECT_EQ(record["command"].toString(), "flash");
    EXPECT_EQ(record["exitStatus"].toInt(), 1);
    EXPECT_EQ(record["report"].toString().toStdString(), flash.out);
    const QJsonObject bytes = record["bytes"].toObject();
    EXPECT_EQ(bytes["sent"].toInt(), 4096);
    EXPECT_EQ(bytes["received"].toInt(), 4096 + 5);
    EXPECT_EQ(bytes["verified"].toInt(), 1000);
    const QJsonArray boards = record["boards"].toArray();
    ASSERT_EQ(boards.size(), 1);
    EXPECT_EQ(boards[0].toObject()["port"].toString().toStdString(), board->device());
    EXPECT_TRUE(boards[0].toObject()["started"].toBool());
    EXPECT_EQ(boards[0].toObject()["exitStatus"].toInt(), 1);
    EXPECT_EQ(boards[0].toObject()["bytes"].toObject(), bytes);
}

TEST(MarliskFlash, ASilentMonitorEndsWithNoAnswer)
{
    auto board = monitor({"--silent"});
    TempFolder folder;
    const std::string file = folder.writeBytes("program.bin", pattern(512));
    const ProgramRun flash
        = cli({"--port", board->device(), "--timeout", "2", "--send", "LOAD\\r", "flash", file});
    EXPECT_TRUE(flash.exit.exitedWith(4)) << flash.exit.code << flash.err;
    EXPECT_NE(flash.err.find("no complete answer: 0 of 517 bytes, then 2 s of silence"), std::string::npos)
        << flash.err;
    EXPECT_EQ(flash.out, "");
}

// The board goes away in the middle of the upload: no verdict of success,
// and the record keeps why.
TEST(MarliskFlash, ABoardThatVanishesDuringTheUploadIsAPortError)
{
    auto board = monitor({"--vanish-after-bytes", "3000"});
    TempFolder folder;
    const std::string file = folder.writeBytes("program.bin", pattern(16384));
    const std::string recordPath = folder.file("flash.json");
    const ProgramRun flash
        = cli({"--port", board->device(), "--report", recordPath, "--send", "LOAD\\r", "flash", file});
    EXPECT_TRUE(flash.exit.exitedWith(2)) << flash.exit.code << flash.err;
    EXPECT_EQ(flash.out, "");
    const QJsonObject record = readJsonFile(recordPath);
    EXPECT_EQ(record["exitStatus"].toInt(), 2);
    const QJsonObject entry = record["boards"].toArray()[0].toObject();
    EXPECT_EQ(entry["exitStatus"].toInt(), 2);
    EXPECT_TRUE(entry["started"].toBool());
    const std::string cause = entry["error"].toString().toStdString();
    EXPECT_NE(cause.find(board->device()), std::string::npos) << cause;
    EXPECT_NE(flash.err.find(cause), std::string::npos) << flash.err;
    EXPECT_TRUE(entry["bytes"].toObject()["verified"].isNull());
}

// SIGTERM while the line settles, after the monitor has taken the program:
// the run ends at once with its status and record, asks for nothing, and
// the next session finds the port free and the flash as loaded.
TEST(MarliskFlash, ASignalWhileTheLineSettlesEndsTheRunAndFreesThePort)
{
    auto board = monitor();
    TempFolder folder;
    const auto contents = pattern(2048);
    const std::string file = folder.writeBytes("program.bin", contents);
    const std::string recordPath = folder.file("flash.json");
    ChildProcess flash(builtProgram(MARLISK_CLI_PATH), {"--port", board->device(), "--baud", "115200", "--settle",
                                                        "30", "--report", recordPath, "--send", "LOAD\\r", "flash",
                                                        file});
    ASSERT_TRUE(board->awaitNote("loaded 2048 bytes"));
    ASSERT_TRUE(flash.sendSignal(SIGTERM));
    const ChildProcess::Exit exit = flash.wait(10s);
    EXPECT_TRUE(exit.exitedWith(143)) << exit.code << flash.stderrText();
    EXPECT_EQ(flash.stdoutText(), "");
    const QJsonObject record = readJsonFile(recordPath);
    EXPECT_EQ(record["verdict"].toString(), "interrupted");
    EXPECT_EQ(record["bytes"].toObject()["sent"].toInt(), 2048);
    EXPECT_TRUE(record["bytes"].toObject()["verified"].isNull());

    const ProgramRun verify = cli({"--port", board->device(), "verify", file});
    EXPECT_TRUE(verify.exit.exitedWith(0)) << verify.err;
    // The one verification asked for is verify's.
    const QJsonArray commands = board->finish()["commands"].toArray();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), QJsonValue(QStringLiteral("UFD"))), 1);
}

// Killed outright while the line settles: what stays at the record's path is
// this session's start, with no exit status, not the earlier session's
// record of a verified flash.
TEST(MarliskFlash, AKilledRunLeavesNoEarlierRecordBehind)
{
    auto board = monitor();
    TempFolder folder;
    const std::string file = folder.writeBytes("program.bin", pattern(2048));
    const std::string recordPath = folder.file("flash.json");
    const ProgramRun first
        = cli({"--port", board->device(), "--report", recordPath, "--send", "LOAD\\r", "flash", file});
    ASSERT_TRUE(first.exit.exitedWith(0)) << first.err;
    ASSERT_EQ(readJsonFile(recordPath)["exitStatus"].toInt(), 0);
    ASSERT_TRUE(board->awaitNote("loaded 2048 bytes"));  // the first session's

    ChildProcess flash(builtProgram(MARLISK_CLI_PATH), {"--port", board->device(), "--baud", "115200", "--settle",
                                                        "30", "--report", recordPath, "--send", "LOAD\\r", "flash",
                                                        file});
    ASSERT_TRUE(board->awaitNote("loaded 2048 bytes"));
    ASSERT_TRUE(flash.sendSignal(SIGKILL));
    EXPECT_TRUE(flash.wait(10s).signaled);
    const QJsonObject record = readJsonFile(recordPath);
    EXPECT_EQ(record["program"].toString(), "marlisk-cli");
    EXPECT_FALSE(record.contains("exitStatus"));
    EXPECT_FALSE(record.contains("verdict"));
}

// Three boards at once, the middle one with a flash that differs: each
// board's log holds its own report, the record each board's status by port,
// and the run the worst status.
TEST(MarliskGang, ThreeBoardsOneDiffers)
{
    std::vector<std::unique_ptr<VirtualTargetRun>> boards;
    boards.push_back(monitor());
    boards.push_back(monitor({"--corrupt", "77"}));
    boards.push_back(monitor());
    TempFolder folder;
    const auto contents = pattern(4096);
    const std::string file = folder.writeBytes("program.bin", contents);
    const std::string recordPath = folder.file("gang.json");
    const std::string logs = folder.file("logs");
    std::vector<std::string> arguments;
    for (const auto& board : boards)
        arguments.insert(arguments.end(), {"--port", board->device()});
    arguments.insert(arguments.end(),
                     {"--log-dir", logs, "--report", recordPath, "--send", "LOAD\\r", "flash", file});
    const ProgramRun flash = cli(arguments);
    EXPECT_TRUE(flash.exit.exitedWith(1)) << flash.exit.code << flash.err;

    const std::string equal = "4096 Bytes of Flash Data Verified Correct as Sent\n";
    const std::vector<std::string> reports{equal, difference(contents, 77), equal};
    const std::vector<int> statuses{0, 1, 0};
    const QJsonObject record = readJsonFile(recordPath);
    EXPECT_EQ(record["exitStatus"].toInt(), 1);
    const QJsonArray entries = record["boards"].toArray();
    ASSERT_EQ(entries.size(), 3);
    for (std::size_t i = 0; i < boards.size(); ++i) {
        SCOPED_TRACE(boards[i]->device());
        const QJsonObject entry = entries[static_cast<qsizetype>(i)].toObject();
        EXPECT_EQ(entry["port"].toString().toStdString(), boards[i]->device());
        EXPECT_EQ(entry["exitStatus"].toInt(), statuses[i]);
        EXPECT_EQ(entry["report"].toString().toStdString(), reports[i]);
        EXPECT_EQ(entry["bytes"].toObject()["sent"].toInt(), 4096);
        // /dev/pts/N logs as pts-N.log.
        const std::string logFile = entry["logFile"].toString().toStdString();
        EXPECT_EQ(fs::path(logFile).parent_path(), fs::path(logs));
        EXPECT_EQ(fs::path(logFile).filename().string(),
                  fs::path(boards[i]->device()).parent_path().filename().string() + "-"
                      + fs::path(boards[i]->device()).filename().string() + ".log");
        EXPECT_EQ(folder.read("logs/" + fs::path(logFile).filename().string()), reports[i]);
        EXPECT_NE(flash.out.find(boards[i]->device()), std::string::npos) << flash.out;
    }
    // The table, not the reports, on stdout: a verdict in one line each.
    EXPECT_EQ(flash.out.rfind("port", 0), 0u) << flash.out;
    EXPECT_EQ(flash.out.find("Specified\n"), std::string::npos) << flash.out;
    EXPECT_EQ(std::count(flash.out.begin(), flash.out.end(), '\n'), 4) << flash.out;
    EXPECT_TRUE(record["port"].isNull());
}

// A gang where one board never starts: the others go on, the table says
// why that one did not, and the run ends with the port error's status.
TEST(MarliskGang, ABoardThatCannotOpenDoesNotHoldUpTheOthers)
{
    auto board = monitor();
    TempFolder folder;
    const std::string file = folder.writeBytes("program.bin", pattern(2048));
    const std::string missing = folder.file("no-such-tty");
    const std::string recordPath = folder.file("gang.json");
    const ProgramRun upload = cli({"--port", missing, "--port", board->device(), "--log-dir", folder.file("logs"),
                                   "--report", recordPath, "--send", "LOAD\\r", "upload", file});
    EXPECT_TRUE(upload.exit.exitedWith(2)) << upload.exit.code << upload.err;
    EXPECT_NE(upload.out.find("not started: cannot open " + missing), std::string::npos) << upload.out;
    EXPECT_TRUE(board->awaitNote("loaded 2048 bytes"));
    const QJsonArray entries = readJsonFile(recordPath)["boards"].toArray();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_FALSE(entries[0].toObject()["started"].toBool());
    EXPECT_EQ(entries[0].toObject()["exitStatus"].toInt(), 2);
    EXPECT_EQ(entries[1].toObject()["exitStatus"].toInt(), 0);
    EXPECT_EQ(entries[1].toObject()["verdict"].toString(), "2048 bytes sent");
}

// A log file that cannot take the report (a full disk) costs the equal
// flash its status, and the record and stderr name the file.
TEST(MarliskGang, ALogFileOnAFullDiskEndsWithFive)
{
    auto board = monitor();
    TempFolder folder;
    const std::string file = folder.writeBytes("program.bin", pattern(1024));
    const std::string logs = folder.file("logs");
    fs::create_directory(logs);
    const fs::path device(board->device());
    const std::string log = logs + "/" + device.parent_path().filename().string() + "-" + device.filename().string()
                            + ".log";
    fs::create_symlink("/dev/full", log);
    const std::string recordPath = folder.file("flash.json");
    const ProgramRun flash = cli({"--port", board->device(), "--log-dir", logs, "--report", recordPath, "--send",
                                  "LOAD\\r", "flash", file});
    EXPECT_TRUE(flash.exit.exitedWith(5)) << flash.exit.code << flash.err;
    EXPECT_EQ(flash.out, "1024 Bytes of Flash Data Verified Correct as Sent\n");
    EXPECT_NE(flash.err.find("cannot write the log file " + log), std::string::npos) << flash.err;
    const QJsonObject entry = readJsonFile(recordPath)["boards"].toArray()[0].toObject();
    EXPECT_EQ(entry["exitStatus"].toInt(), 5);
    EXPECT_NE(entry["logError"].toString().toStdString().find(log), std::string::npos);
}

}  // namespace
