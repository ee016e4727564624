// quellmark-cli and signals: stopped by Ctrl-C, Ctrl-\ or SIGTERM in the middle of a
// transfer, the port is let go, the log written so far stays and the session
// record says so; a signal ignored when it started stays ignored; a signal
// before the session ends it all the same; a closed stdout or stderr (SIGPIPE)
// ends nothing.

#include "child_process.h"
#include "json_file.h"
#include "port_lock.h"
#include "quellmark_cli_e2e.h"
#include "temp_folder.h"
#include "virtual_target_run.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Slow enough that a signal lands in the middle of the transfer: demo.hex
// has 39 records, each answered 50 ms late.
const std::vector<std::string> kSlowTarget{"--mode", "bootstrap", "--baud", "115200", "--record-delay", "50"};
constexpr int kDemoRecords = 39;

// Until the download has confirmed its third record, the middle of the
// transfer.
void awaitThirdRecord(ChildProcess& cli)
{
    for (;;) {
        const auto line = cli.readLine(30s);
        ASSERT_TRUE(line) << "no third record confirmed:\n" << cli.stdoutText() << cli.stderrText();
        if (*line == "Line 3   ok")
            return;
    }
}

std::string shownLog(const QJsonObject& board)
{
    return board["log"].toString().replace("\r\n", "\n").toStdString();
}

// Ctrl-C, and Ctrl-\ (SIGQUIT) alike with its own status.
TEST(QuellmarkCliInterrupt, CtrlCMidTransferLetsThePortGoAndKeepsLogAndRecord)
{
    for (const int signal : {SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        const int status = 128 + signal;
        VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH), kSlowTarget);
        TempFolder folder;
        const std::string recordPath = folder.file("session.json");
        ChildProcess cli(builtProgram(QUELLMARK_CLI_PATH), {"--port", target.device(), "--baud", "115200", "--report",
                                                            recordPath, "anywhere", example("demo.hex")});
        ASSERT_NO_FATAL_FAILURE(awaitThirdRecord(cli));
        ASSERT_TRUE(findPortLock(target.device())) << "the port is held under a lock file";
        ASSERT_TRUE(cli.sendSignal(signal));
        const ChildProcess::Exit exit = cli.wait(30s);
        EXPECT_TRUE(exit.exitedWith(status)) << exit.code << (exit.signaled ? " by a signal" : "")
                                             << cli.stderrText();
        EXPECT_NE(cli.stderrText().find(std::string("interrupted by ") + (signal == SIGINT ? "SIGINT" : "SIGQUIT")),
                  std::string::npos)
            << cli.stderrText();
        // The next program finds the port free.
        EXPECT_FALSE(findPortLock(target.device()));

        // The simulator saw the line hang up half-way and ended cleanly.
        const QJsonObject report = target.finish();
        EXPECT_FALSE(report["eofReceived"].toBool());
        EXPECT_LT(report["records"].toInt(), kDemoRecords);

        // The log as far as it went, on stdout and in the record.
        const std::string out = cli.stdoutText();
        EXPECT_TRUE(out.starts_with("\n     Select the Main Program to be downloaded anywhere in the RAM !\n")) << out;
        EXPECT_TRUE(out.ends_with("   ok\n")) << out;
        const QJsonObject record = readJsonFile(recordPath);
        EXPECT_EQ(record["exitStatus"].toInt(), status);
        EXPECT_TRUE(record["interrupted"].toBool());
        const QJsonObject board = record["boards"].toArray().first().toObject();
        EXPECT_EQ(board["verdict"].toString(), "interrupted");
        EXPECT_EQ(board["exitStatus"].toInt(), status);
        EXPECT_EQ(shownLog(board), out);
        // The record in flight may not have been answered yet.
        const int sent = board["records"].toObject()["sent"].toInt();
        EXPECT_GE(sent, report["records"].toInt());
        EXPECT_LE(sent, report["records"].toInt() + 1);
        EXPECT_EQ(board["registers"].toObject(), report["registers"].toObject());
    }
}

// A session killed outright writes no ending; what stays at the record's
// path is its own start, with no exit status, never an earlier session's
// record, which says success.
TEST(QuellmarkCliInterrupt, AKilledSessionLeavesNoEarlierRecordBehind)
{
    VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH), kSlowTarget);
    TempFolder folder;
    const std::string recordPath = folder.file("session.json");
    {
        QFile earlier(QString::fromStdString(recordPath));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write(R"({"program": "quellmark-cli", "exitStatus": 0, "boards": [{"exitStatus": 0}]})");
    }
    ChildProcess cli(builtProgram(QUELLMARK_CLI_PATH), {"--port", target.device(), "--baud", "115200", "--report",
                                                        recordPath, "anywhere", example("demo.hex")});
    ASSERT_NO_FATAL_FAILURE(awaitThirdRecord(cli));
    ASSERT_TRUE(cli.sendSignal(SIGKILL));
    const ChildProcess::Exit exit = cli.wait(30s);
    EXPECT_TRUE(exit.signaled) << exit.code;

    const QJsonObject record = readJsonFile(recordPath);
    EXPECT_EQ(record["program"].toString(), "quellmark-cli");
    EXPECT_FALSE(record["startedAt"].toString().isEmpty());
    EXPECT_FALSE(record.contains("exitStatus"));
    EXPECT_FALSE(record.contains("boards"));
    EXPECT_LT(target.finish()["records"].toInt(), kDemoRecords);
}

// nohup leaves SIGHUP ignored, a shell's background job SIGINT: the session
// goes on to its verdict through them.
TEST(QuellmarkCliInterrupt, ASignalIgnoredAtStartStaysIgnored)
{
    for (const int signal : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH), kSlowTarget);
        ChildProcess cli(builtProgram(QUELLMARK_CLI_PATH),
                         {"--port", target.device(), "--baud", "115200", "anywhere", example("demo.hex")},
                         {.ignored = {signal}, .blocked = {}});
        ASSERT_NO_FATAL_FAILURE(awaitThirdRecord(cli));
        ASSERT_TRUE(cli.sendSignal(signal));
        const ChildProcess::Exit exit = cli.wait(60s);
        EXPECT_TRUE(exit.exitedWith(kExitSuccess)) << exit.code << (exit.signaled ? " by a signal" : "")
                                                   << cli.stderrText();
        EXPECT_TRUE(cli.stdoutText().ends_with("The transmission was successful !\n")) << cli.stdoutText();
        EXPECT_TRUE(target.finish()["eofReceived"].toBool());
    }
}

// A signal in the program's first moments: held back here until the program
// takes it, so it comes before anything else has happened. It ends the run
// with its status and record, and the port is never opened.
TEST(QuellmarkCliInterrupt, ASignalBeforeTheSessionEndsItWithItsRecord)
{
    TempFolder folder;
    const std::string recordPath = folder.file("session.json");
    const std::string port = folder.file("no-such-port");
    ChildProcess cli(builtProgram(QUELLMARK_CLI_PATH),
                     {"--port", port, "--report", recordPath, "anywhere", example("demo.hex")},
                     {.ignored = {}, .blocked = {SIGTERM}});
    ASSERT_TRUE(cli.sendSignal(SIGTERM));
    cli.closeStdin();
    const ChildProcess::Exit exit = cli.wait(30s);
    EXPECT_TRUE(exit.exitedWith(143)) << exit.code << (exit.signaled ? " by a signal" : "") << cli.stderrText();
    EXPECT_EQ(cli.stderrText().find(port), std::string::npos) << cli.stderrText();
    EXPECT_NE(cli.stderrText().find("interrupted by SIGTERM"), std::string::npos) << cli.stderrText();

    const QJsonObject record = readJsonFile(recordPath);
    EXPECT_EQ(record["exitStatus"].toInt(), 143);
    EXPECT_TRUE(record["interrupted"].toBool());
    const QJsonObject board = record["boards"].toArray().first().toObject();
    EXPECT_EQ(board["verdict"].toString(), "interrupted");
    EXPECT_FALSE(board["started"].toBool());
}

// The reader of stdout goes away (`| head -3`, a gang piped into `true`):
// every board is loaded all the same, the record is written and the exit
// status is the verdict's; stderr says once what happened to the output.
TEST(QuellmarkCliInterrupt, AClosedStdoutEndsNothing)
{
    for (const int boards : {1, 2}) {
        SCOPED_TRACE(std::to_string(boards) + " boards");
        std::vector<std::unique_ptr<VirtualTargetRun>> targets;
        TempFolder folder;
        const std::string recordPath = folder.file("session.json");
        std::vector<std::string> args{"--baud", "115200", "--log-dir", folder.file("logs"), "--report", recordPath};
        for (int i = 0; i < boards; ++i) {
            targets.push_back(std::make_unique<VirtualTargetRun>(builtProgram(VIRTUAL_TARGET_PATH),
                                                                 std::vector<std::string>{"--mode", "bootstrap",
                                                                                          "--baud", "115200"}));
            args.insert(args.end(), {"--port", targets.back()->device()});
        }
        args.insert(args.end(), {"anywhere", example("demo.hex")});
        ChildProcess cli(builtProgram(QUELLMARK_CLI_PATH), args);
        cli.closeStdout();
        cli.closeStdin();
        const ChildProcess::Exit exit = cli.wait(60s);
        EXPECT_TRUE(exit.exitedWith(kExitSuccess)) << exit.code << (exit.signaled ? " by a signal" : "")
                                                   << cli.stderrText();
        EXPECT_EQ(cli.stderrText(),
                  "quellmark-cli: cannot write to stdout (Broken pipe): the rest of its output is dropped\n");
        const QJsonObject record = readJsonFile(recordPath);
        EXPECT_EQ(record["exitStatus"].toInt(), kExitSuccess);
        EXPECT_EQ(record["boards"].toArray().size(), boards);
        for (const auto& target : targets)
            EXPECT_TRUE(target->finish()["eofReceived"].toBool());
    }
}

// Nothing reads stderr, and a board fails there: the other board is loaded,
// and the record tells both.
TEST(QuellmarkCliInterrupt, AClosedStderrEndsNothing)
{
    VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH), {"--mode", "bootstrap", "--baud", "115200"});
    TempFolder folder;
    const std::string recordPath = folder.file("session.json");
    ChildProcess cli(builtProgram(QUELLMARK_CLI_PATH),
                     {"--port", folder.file("no-such-port"), "--port", target.device(), "--baud", "115200",
                      "--log-dir", folder.file("logs"), "--report", recordPath, "anywhere", example("demo.hex")});
    cli.closeStderr();
    cli.closeStdin();
    const ChildProcess::Exit exit = cli.wait(60s);
    EXPECT_TRUE(exit.exitedWith(kExitNotStarted)) << exit.code << (exit.signaled ? " by a signal" : "");
    const QJsonArray boards = readJsonFile(recordPath)["boards"].toArray();
    ASSERT_EQ(boards.size(), 2);
    EXPECT_EQ(boards[0].toObject()["exitStatus"].toInt(), kExitNotStarted);
    EXPECT_EQ(boards[1].toObject()["exitStatus"].toInt(), kExitSuccess);
    EXPECT_TRUE(target.finish()["eofReceived"].toBool());
}

TEST(QuellmarkCliInterrupt, SigtermStopsEveryBoardOfAGang)
{
    std::vector<std::unique_ptr<VirtualTargetRun>> targets;
    std::vector<std::string> args;
    for (int i = 0; i < 2; ++i) {
        targets.push_back(std::make_unique<VirtualTargetRun>(builtProgram(VIRTUAL_TARGET_PATH), kSlowTarget));
        args.insert(args.end(), {"--port", targets.back()->device()});
    }
    TempFolder folder;
    const std::string recordPath = folder.file("session.json");
    args.insert(args.end(), {"--baud", "115200", "--verbose", "--log-dir", folder.file("logs"), "--report",
                             recordPath, "anywhere", example("demo.hex")});
    ChildProcess cli(builtProgram(QUELLMARK_CLI_PATH), args);
    // --verbose names each port once its session has started.
    for (const auto& target : targets)
        ASSERT_TRUE(cli.waitForStderr("quellmark-cli: " + target->device() + ": ", 30s)) << cli.stderrText();
    ASSERT_TRUE(cli.sendSignal(SIGTERM));
    const ChildProcess::Exit exit = cli.wait(30s);
    EXPECT_TRUE(exit.exitedWith(143)) << exit.code << cli.stderrText();

    const QJsonObject record = readJsonFile(recordPath);
    EXPECT_EQ(record["exitStatus"].toInt(), 143);
    const QJsonArray boards = record["boards"].toArray();
    ASSERT_EQ(boards.size(), 2);
    for (qsizetype i = 0; i < boards.size(); ++i) {
        const QJsonObject board = boards[i].toObject();
        EXPECT_EQ(board["verdict"].toString(), "interrupted");
        QFile log(board["logFile"].toString());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << board["logFile"].toString().toStdString();
        EXPECT_EQ(log.readAll().toStdString(), shownLog(board));
        EXPECT_FALSE(targets[static_cast<std::size_t>(i)]->finish()["eofReceived"].toBool());
    }
    EXPECT_NE(cli.stdoutText().find("interrupted"), std::string::npos) << cli.stdoutText();
}

}  // namespace
