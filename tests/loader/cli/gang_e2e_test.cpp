// quellmark-cli with several --port: four simulated boards loaded at once,
// one of them with a checksum fault that stops its transfer.

#include "child_process.h"
#include "hex_memory.h"
#include "lines_of.h"
#include "quellmark_cli_e2e.h"
#include "temp_folder.h"
#include "virtual_target_run.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::vector<std::string> bootstrapTarget(std::vector<std::string> faults = {})
{
    std::vector<std::string> options{"--mode", "bootstrap", "--baud", "115200"};
    options.insert(options.end(), faults.begin(), faults.end());
    return options;
}

ProgramRun runCli(const std::vector<std::string>& arguments)
{
    return runToEnd(builtProgram(QUELLMARK_CLI_PATH), arguments, 60s);
}

// stdout of a one-port download of demo.hex against a fresh simulator.
std::string onePortLog(const std::vector<std::string>& faults)
{
    VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH), bootstrapTarget(faults));
    // Neither --log-dir nor --report is given, so stdout carries the plain log. The exit status is
    // not looked at, since a run with a fault is expected to fail and its log is still wanted.
    const ProgramRun run = runCli({"--port", target.device(), "--baud", "115200", "anywhere", example("demo.hex")});
    target.finish();
    return run.out;
}

// A file that cannot be opened fails the test through EXPECT and gives an empty string. ASSERT
// cannot be used here, as it returns without a value.
std::string readFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return file.readAll().toStdString();
}

const char* const kSuccess = "The transmission was successful !";
const char* const kStopped = "A CheckSum Error occurred once again !   I'll stop.";

// One gang run is checked from three sides that must agree: the table on stdout, the reports of
// the simulators, and the JSON record with its log files. The same index stands for the same board
// in all of them.
TEST(QuellmarkCliGang, FourBoardsAtOnceOneStoppedByAChecksumFault)
{
    const std::vector<std::string> fault{"--bad-checksum", "5:2"};
    // The third of four, so that good boards stand before and after it and a shifted row or a
    // board skipped after the failure would show.
    constexpr std::size_t kFaulty = 2;
    // Held by pointer, so that growth of the vector moves no running simulator.
    std::vector<std::unique_ptr<VirtualTargetRun>> targets;
    std::vector<std::string> args;
    for (std::size_t i = 0; i < 4; ++i) {
        targets.push_back(std::make_unique<VirtualTargetRun>(builtProgram(VIRTUAL_TARGET_PATH),
                                                             bootstrapTarget(i == kFaulty ? fault : std::vector<std::string>{})));
        // Port i goes in as board i; the checks on table rows and record entries below rest on
        // this order.
        args.insert(args.end(), {"--port", targets.back()->device()});
    }
    TempFolder folder;
    const std::string logDir = folder.file("logs");
    const std::string recordPath = folder.file("session.json");
    args.insert(args.end(), {"--baud", "115200", "--log-dir", logDir, "--report", recordPath, "anywhere",
                             example("demo.hex")});
    const ProgramRun gang = runCli(args);
    std::vector<QJsonObject> reports;
    for (const auto& target : targets)
        reports.push_back(target->finish());

    // The worst board decides the exit status.
    EXPECT_TRUE(gang.exit.exitedWith(kExitFailed)) << gang.exit.code << "\n" << gang.out << gang.err;

    // The table: a heading, then one line per board in the order given.
    const std::vector<std::string> table = linesOf(gang.out);
    // ASSERT, since the loop below indexes up to table[4]: one heading and four boards.
    ASSERT_EQ(table.size(), 5u) << gang.out;
    EXPECT_TRUE(table[0].starts_with("port")) << table[0];
    for (const char* column : {"verdict", "records", "time"})
        EXPECT_NE(table[0].find(column), std::string::npos) << table[0];
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string& line = table[i + 1];
        // The added blank makes the whole name match: /dev/pts/1 would otherwise also fit a line
        // for /dev/pts/10.
        EXPECT_TRUE(line.starts_with(targets[i]->device() + " ")) << line;
        // The count comes from the simulator's own report, so the table is held to what the board
        // took in and not to a fixed number. With a count of 4 the faulty row must contain "4 (1
        // retried)".
        const std::string records = std::to_string(reports[i]["records"].toInt());
        if (i == kFaulty) {
            EXPECT_NE(line.find(kStopped), std::string::npos) << line;
            EXPECT_NE(line.find(records + " (1 retried)"), std::string::npos) << line;
        } else {
            EXPECT_NE(line.find(kSuccess), std::string::npos) << line;
            // Blanks on both sides keep a count of 13 from matching inside 113 or 13.2.
            EXPECT_NE(line.find(" " + records + " "), std::string::npos) << line;
        }
        EXPECT_TRUE(line.ends_with(" s")) << line;
    }

    // Every good board holds the file; the faulty one stopped short.
    const MemoryMap file = hexMemory(example("demo.hex"));
    for (std::size_t i = 0; i < 4; ++i) {
        if (i == kFaulty)
            EXPECT_NE(reportMemory(reports[i]), file);
        else
            EXPECT_EQ(reportMemory(reports[i]), file) << "board " << i;
    }

    // Each board's log file reads as the log of a one-port run.
    QFile recordFile(QString::fromStdString(recordPath));
    ASSERT_TRUE(recordFile.open(QIODevice::ReadOnly));
    const QJsonObject record = QJsonDocument::fromJson(recordFile.readAll()).object();
    EXPECT_EQ(record["exitStatus"].toInt(), kExitFailed);
    const QJsonArray boards = record["boards"].toArray();
    ASSERT_EQ(boards.size(), 4);
    const std::string goodLog = onePortLog({});
    const std::string faultLog = onePortLog(fault);
    // Were the two equal, the comparison of log files below could not tell the faulty board's log
    // from a good one.
    EXPECT_NE(goodLog, faultLog);
    std::vector<std::string> logFiles;
    for (qsizetype i = 0; i < boards.size(); ++i) {
        const QJsonObject board = boards[i].toObject();
        const auto n = static_cast<std::size_t>(i);
        EXPECT_EQ(board["port"].toString().toStdString(), targets[n]->device());
        EXPECT_EQ(board["exitStatus"].toInt(), n == kFaulty ? kExitFailed : kExitSuccess);
        EXPECT_EQ(board["registers"].toObject(), reports[n]["registers"].toObject());
        const std::string logFile = board["logFile"].toString().toStdString();
        EXPECT_TRUE(logFile.starts_with(logDir + "/")) << logFile;
        EXPECT_EQ(readFile(logFile), n == kFaulty ? faultLog : goodLog) << logFile;
        logFiles.push_back(logFile);
    }
    // std::unique drops only neighbouring duplicates, hence the sort; it returns end() just when
    // no two boards share a file.
    std::sort(logFiles.begin(), logFiles.end());
    EXPECT_EQ(std::unique(logFiles.begin(), logFiles.end()), logFiles.end()) << "one log file per board";
}

// The missing port is given first, so the good board is loaded only if the program carries on
// despite that failure.
TEST(QuellmarkCliGang, ABoardThatCannotStartDoesNotHoldUpTheOthers)
{
    VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH), bootstrapTarget());
    TempFolder folder;
    const std::string missing = folder.file("no-such-port");
    const ProgramRun gang = runCli({"--port", missing, "--port", target.device(), "--baud", "115200", "--log-dir",
                                    folder.file("logs"), "anywhere", example("demo.hex")});
    const QJsonObject report = target.finish();

    EXPECT_TRUE(gang.exit.exitedWith(kExitNotStarted)) << gang.exit.code << gang.err;
    EXPECT_NE(gang.err.find("quellmark-cli: " + missing + ": cannot open " + missing), std::string::npos) << gang.err;
    const std::vector<std::string> table = linesOf(gang.out);
    ASSERT_EQ(table.size(), 3u) << gang.out;
    // The table gives the cause, not only stderr.
    EXPECT_NE(table[1].find("not started: cannot open " + missing + ": No such file or directory"),
              std::string::npos)
        << table[1];
    EXPECT_NE(table[2].find(kSuccess), std::string::npos) << table[2];
    EXPECT_EQ(reportMemory(report), hexMemory(example("demo.hex")));
    EXPECT_EQ(folder.read("logs/no-such-port.log"),
              " Operation cancelled !\n\n or Serial Port used by another application ");
}

// With a single port, stdout stays the log itself instead of a table, and --log-dir adds a file
// with the same bytes.
TEST(QuellmarkCliGang, OnePortWithALogFolderPrintsAsAlwaysAndWritesTheSameLog)
{
    VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH), bootstrapTarget());
    TempFolder folder;
    const ProgramRun run = runCli({"--port", target.device(), "--baud", "115200", "--log-dir", folder.file("logs"),
                                   "anywhere", example("demo.hex")});
    target.finish();
    EXPECT_TRUE(run.exit.exitedWith(kExitSuccess)) << run.err;
    EXPECT_TRUE(run.out.ends_with("\n     The transmission was successful !\n")) << run.out;
    // Takes for granted that the device lies under /dev/ and cuts those five characters. For
    // /dev/pts/3 this leaves pts/3, and the replaced slash gives the file pts-3.log.
    const std::string name = target.device().substr(std::string("/dev/").size());
    std::string file = name;
    std::replace(file.begin(), file.end(), '/', '-');
    EXPECT_EQ(folder.read("logs/" + file + ".log"), run.out);
}

// A log file that cannot take the log (a full disk: /dev/full behind the
// name) fails the run as a record that cannot be written does, names the
// file, and the record says which board's log is short. The other board's
// log is whole.
TEST(QuellmarkCliGang, ALogFileOnAFullDiskEndsWithFiveAndNamesTheFile)
{
    // One port prints its log and several print a table, so both ways of running are tried; the
    // full disk hits the first board in both rounds.
    for (const std::size_t boards : {std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE(std::to_string(boards) + " boards");
        std::vector<std::unique_ptr<VirtualTargetRun>> targets;
        std::vector<std::string> args;
        std::vector<std::string> ports;
        for (std::size_t i = 0; i < boards; ++i) {
            targets.push_back(std::make_unique<VirtualTargetRun>(builtProgram(VIRTUAL_TARGET_PATH), bootstrapTarget()));
            ports.push_back(targets.back()->device());
            args.insert(args.end(), {"--port", ports.back()});
        }
        TempFolder folder;
        const std::string logDir = folder.file("logs");
        std::filesystem::create_directory(logDir);
        // Names worked out before the run must be those the program picks, or it would write
        // beside the link and the write error would not occur.
        std::vector<std::string> names;
        for (const std::string& port : ports) {
            std::string name = port.substr(std::string("/dev/").size());
            std::replace(name.begin(), name.end(), '/', '-');
            names.push_back(name + ".log");
        }
        const std::string fullLog = logDir + "/" + names[0];
        // /dev/full can be opened; only writing to it fails, with ENOSPC. The folder has to exist
        // by now for the link to be made.
        std::filesystem::create_symlink("/dev/full", fullLog);
        const std::string recordPath = folder.file("session.json");
        args.insert(args.end(), {"--baud", "115200", "--log-dir", logDir, "--report", recordPath, "anywhere",
                                 example("demo.hex")});
        const ProgramRun run = runCli(args);
        // A log that cannot be written must not disturb the download: the boards still receive the
        // end of the file.
        for (const auto& target : targets)
            EXPECT_TRUE(target->finish()["eofReceived"].toBool());

        EXPECT_TRUE(run.exit.exitedWith(5)) << run.exit.code << "\n" << run.err;
        EXPECT_NE(run.err.find("cannot write the log file " + fullLog + ": No space left on device"),
                  std::string::npos)
            << run.err;
        const QJsonObject record = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(recordPath))).object();
        EXPECT_EQ(record["exitStatus"].toInt(), 5);
        const QJsonArray list = record["boards"].toArray();
        ASSERT_EQ(list.size(), static_cast<qsizetype>(boards));
        // The verdict keeps telling how the transfer went; the failed log shows only in exitStatus
        // and logError.
        const QJsonObject shortLog = list[0].toObject();
        EXPECT_EQ(shortLog["verdict"].toString(), kSuccess);
        EXPECT_EQ(shortLog["exitStatus"].toInt(), 5);
        EXPECT_NE(shortLog["logError"].toString().toStdString().find("No space left on device"), std::string::npos);
        if (boards > 1) {
            const QJsonObject whole = list[1].toObject();
            EXPECT_EQ(whole["exitStatus"].toInt(), kExitSuccess);
            // isNull() is false for a missing key, so the record must hold logError as an explicit
            // null.
            EXPECT_TRUE(whole["logError"].isNull());
            // The record keeps the log with \r\n and the file has \n, so the text is converted
            // before the comparison.
            EXPECT_EQ(readFile(logDir + "/" + names[1]),
                      whole["log"].toString().replace("\r\n", "\n").toStdString());
        }
    }
}

}  // namespace
