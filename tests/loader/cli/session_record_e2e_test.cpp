// quellmark-cli --report: the session record of good, failed and refused
// downloads, checked against what virtual-target received.

#include "child_process.h"
#include "json_file.h"
#include "quellmark_cli_e2e.h"
#include "temp_folder.h"
#include "virtual_target_run.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The record keeps CR LF while the command's standard output has bare line feeds, so logs pass
// through here before the two are compared. The parameter is a copy, and replace() leaves the
// caller's string alone.
std::string withLineFeeds(QString log)
{
    return log.replace("\r\n", "\n").toStdString();
}

// One download through the simulator with a session record.
struct RecordedRun {
    // The order matters: the simulator starts first because its device name is an argument of the
    // command, the command then runs to its end, and only after that are the simulator's report
    // and the session record read. Tests therefore see finished results in every field.
    RecordedRun(std::vector<std::string> targetOptions, std::vector<std::string> modeAndFile)
    {
        // The common options go in front, so a case's own options follow them on the simulator's
        // command line.
        targetOptions.insert(targetOptions.begin(), {"--mode", "bootstrap", "--baud", "115200"});
        target.emplace(builtProgram(VIRTUAL_TARGET_PATH), targetOptions);
        std::vector<std::string> args{"--port", target->device(), "--baud", "115200", "--report", recordPath};
        args.insert(args.end(), modeAndFile.begin(), modeAndFile.end());
        cli = runToEnd(builtProgram(QUELLMARK_CLI_PATH), args, 60s);
        report = target->finish();
        record = readJsonFile(recordPath);
        // If the list of boards is empty, first() gives an undefined value and board becomes an
        // empty object, so a test fails on its comparisons instead of crashing here.
        board = record["boards"].toArray().first().toObject();
    }

    // Must stay the first member: recordPath is initialised from it, and as members are destroyed
    // in reverse order, the folder outlives the simulator.
    TempFolder folder;
    std::string recordPath = folder.file("session.json");
    // Optional because the simulator can only be built in the constructor's body, once its options
    // have been put together.
    std::optional<VirtualTargetRun> target;
    ProgramRun cli;
    QJsonObject report;
    QJsonObject record;
    QJsonObject board;
};

TEST(QuellmarkCliRecord, AGoodSessionRecordsFileRegistersRecordsVerdictAndLog)
{
    RecordedRun run({}, {"--config", example("bus-cs1-reset.cfg"), "anywhere", example("demo.hex")});
    // Fatal, because after a failed download the checks below would only add noise.
    ASSERT_TRUE(run.cli.exit.exitedWith(kExitSuccess)) << run.cli.err;

    const QJsonObject& record = run.record;
    EXPECT_EQ(record["program"].toString(), "quellmark-cli");
    EXPECT_FALSE(record["version"].toString().isEmpty());
    // Anchored at both ends: the time must have exactly three decimals and end in Z, so a local
    // time or a numeric offset fails.
    const QRegularExpression iso(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)");
    for (const char* key : {"startedAt", "endedAt"})
        EXPECT_TRUE(iso.match(record[key].toString()).hasMatch()) << key;
    EXPECT_EQ(record["mode"].toString(), "anywhere");
    EXPECT_EQ(record["baud"].toInt(), 115200);
    EXPECT_EQ(record["config"].toString().toStdString(), example("bus-cs1-reset.cfg"));
    EXPECT_EQ(record["exitStatus"].toInt(), kExitSuccess);
    EXPECT_FALSE(record["interrupted"].toBool());

    QFile hex(QString::fromStdString(example("demo.hex")));
    ASSERT_TRUE(hex.open(QIODevice::ReadOnly));
    // Read as raw bytes, so the size and hash expected of the record cover the file as it lies on
    // disk, line ends included. toHex() gives lower-case digits, and the record has to match that.
    const QByteArray contents = hex.readAll();
    const QJsonObject file = record["file"].toObject();
    EXPECT_EQ(file["path"].toString().toStdString(), example("demo.hex"));
    EXPECT_EQ(file["size"].toInt(), contents.size());
    EXPECT_EQ(file["sha256"].toString(), QCryptographicHash::hash(contents, QCryptographicHash::Sha256).toHex());

    // Exactly one board, so run.board, which is the first entry, stands for the whole list.
    ASSERT_EQ(record["boards"].toArray().size(), 1);
    const QJsonObject& board = run.board;
    EXPECT_EQ(board["port"].toString().toStdString(), run.target->device());
    // board is const here, so a missing key would read as undefined and not as null: the key has
    // to be present with a null value.
    EXPECT_TRUE(board["logFile"].isNull());
    // What the simulator took from the second-level loader it received.
    EXPECT_EQ(board["registers"].toObject(), run.report["registers"].toObject());
    // Two empty objects would also be equal, so one fixed value proves that registers were really
    // recorded. The softwareReset check below does the same for afterLoad.
    EXPECT_EQ(board["registers"].toObject()["ADDRSEL1"].toString(), "2008");
    EXPECT_EQ(board["afterLoad"].toObject(), run.report["afterLoad"].toObject());
    EXPECT_TRUE(board["afterLoad"].toObject()["softwareReset"].toBool());
    EXPECT_EQ(board["records"].toObject()["sent"].toInt(), run.report["records"].toInt());
    EXPECT_EQ(board["records"].toObject()["retried"].toInt(), 0);
    EXPECT_TRUE(board["started"].toBool());
    EXPECT_EQ(board["verdict"].toString(), "The transmission was successful !");
    EXPECT_EQ(board["exitStatus"].toInt(), kExitSuccess);
    EXPECT_TRUE(board["error"].isNull());
    EXPECT_EQ(withLineFeeds(board["log"].toString()), run.cli.out);
    // withLineFeeds() hides the difference between the two kinds of line end, so the CR LF needs a
    // check of its own.
    EXPECT_NE(board["log"].toString().indexOf("\r\n"), -1) << "the log as written, CR LF";
}

// One way a session can end: what the simulator is told to do, what the command is told to do, and
// what the record must then say.
struct EndingCase {
    const char* name;
    std::vector<std::string> targetOptions;
    std::vector<std::string> modeAndFile;
    int exitStatus;
    // Compared as a whole string, so a changed space or punctuation mark in the verdict fails the
    // case.
    const char* verdict;
    bool loaderSent;   // the second-level loader went out, with its registers
    bool recordsSent;  // a record-by-record transfer
    // Left unchecked when recordsSent is false, as the test returns before it gets there.
    int retried;

    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
    // object's raw bytes.
    friend void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }
};

class QuellmarkCliRecordEndings : public ::testing::TestWithParam<EndingCase> {};

TEST_P(QuellmarkCliRecordEndings, VerdictRegistersAndRecordsAsTheTargetSawThem)
{
    const EndingCase& c = GetParam();
    RecordedRun run(c.targetOptions, c.modeAndFile);
    EXPECT_TRUE(run.cli.exit.exitedWith(c.exitStatus)) << run.cli.exit.code << run.cli.err;
    // The same status is expected in three places: the process exit, the record as a whole and its
    // board entry.
    EXPECT_EQ(run.record["exitStatus"].toInt(), c.exitStatus);
    EXPECT_EQ(run.board["exitStatus"].toInt(), c.exitStatus);
    EXPECT_EQ(run.board["verdict"].toString().toStdString(), c.verdict);
    EXPECT_EQ(withLineFeeds(run.board["log"].toString()), run.cli.out);
    // Registers only where the loader carrying them was sent: never invented.
    EXPECT_EQ(run.board["registers"].isNull(), !c.loaderSent);
    // The simulator must agree in both directions: registers on its side exactly when the record
    // has them.
    EXPECT_EQ(run.report["registers"].isNull(), !c.loaderSent);
    if (c.loaderSent) {
        EXPECT_EQ(run.board["registers"].toObject(), run.report["registers"].toObject());
    }
    // Without a record-by-record transfer there are no counts, so the entry is null and not an
    // object of zeros, and nothing is left to compare.
    if (!c.recordsSent) {
        EXPECT_TRUE(run.board["records"].isNull());
        return;
    }
    // The expected count comes from the simulator and not from the table, so it follows the
    // example file if that changes.
    EXPECT_EQ(run.board["records"].toObject()["sent"].toInt(), run.report["records"].toInt());
    EXPECT_EQ(run.board["records"].toObject()["retried"].toInt(), c.retried);
}

// The two checksum cases both expect one retry but differ in the outcome: in the first the
// repeated record fails as well and the download stops, in the second it goes through.
// NoIdentification still has recordsSent set, because its mode transfers records even though the
// session ends before the loader. InternalRam has neither registers nor record counts.
INSTANTIATE_TEST_SUITE_P(
    Sessions, QuellmarkCliRecordEndings,
    ::testing::Values(
        EndingCase{"ChecksumWrongTwice", {"--bad-checksum", "3:2"}, {"anywhere", example("demo.hex")}, kExitFailed,
                   "A CheckSum Error occurred once again !   I'll stop.", true, true, 1},
        EndingCase{"RetriedOnceThenGood", {"--bad-checksum", "5"}, {"anywhere", example("demo.hex")}, kExitSuccess,
                   "The transmission was successful !", true, true, 1},
        EndingCase{"NoIdentification", {"--no-id"}, {"anywhere", example("demo.hex")}, kExitFailed,
                   "There was a transmission error ! No identification byte received", false, true, 0},
        EndingCase{"UnknownIdentification", {"--id", "7F"}, {"anywhere", example("demo.hex")}, kExitUnknownId,
                   "The transmission can be successful. But the received identification bit was unknown !", true,
                   true, 0},
        // Merged records count as the target sees them: one per merged record.
        EndingCase{"MergedRecords", {}, {"--merge-records", "255", "anywhere", example("demo.hex")}, kExitSuccess,
                   "The transmission was successful !", true, true, 0},
        EndingCase{"InternalRam", {}, {"internal", example("iram.hex")}, kExitSuccess,
                   "The transmission was successful !", false, false, 0}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

TEST(QuellmarkCliRecord, ADownloadThatDoesNotStartIsRecordedWithItsCause)
{
    TempFolder folder;
    const std::string record = folder.file("session.json");
    // Neither the port nor the file exists, yet the cause expected below names the file: that is
    // the failure reported when both are wrong.
    const ProgramRun run = runToEnd(builtProgram(QUELLMARK_CLI_PATH),
                                    {"--port", folder.file("no-port"), "--report", record, "anywhere",
                                     folder.file("missing.hex")},
                                    60s);
    EXPECT_TRUE(run.exit.exitedWith(kExitNotStarted));
    const QJsonObject json = readJsonFile(record);
    EXPECT_EQ(json["exitStatus"].toInt(), kExitNotStarted);
    // A file that can't be opened has no contents to hash, so the entry is null and not the hash
    // of nothing.
    EXPECT_TRUE(json["file"].toObject()["sha256"].isNull());
    const QJsonObject board = json["boards"].toArray().first().toObject();
    const std::string cause = "cannot open " + folder.file("missing.hex") + ": No such file or directory";
    EXPECT_FALSE(board["started"].toBool());
    // The verdict is the error text with "not started: " in front, and error holds the bare text.
    EXPECT_EQ(board["verdict"].toString().toStdString(), "not started: " + cause);
    EXPECT_EQ(board["error"].toString().toStdString(), cause);
    EXPECT_EQ(withLineFeeds(board["log"].toString()), run.out);
    EXPECT_TRUE(board["registers"].isNull());
}

TEST(QuellmarkCliRecord, ARecordThatCannotBeWrittenStopsTheDownloadBeforeItStarts)
{
    TempFolder folder;
    // The folder "gone" is never created, so the record can't be opened for writing. The port is
    // missing too, but the message must be about the record, and the empty output shows that no
    // download log was begun.
    const ProgramRun run = runToEnd(builtProgram(QUELLMARK_CLI_PATH),
                                    {"--port", folder.file("no-port"), "--report", folder.file("gone/session.json"),
                                     "anywhere", example("demo.hex")},
                                    60s);
    EXPECT_TRUE(run.exit.exitedWith(kExitNotStarted));
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("cannot write the session record"), std::string::npos) << run.err;
}

}  // namespace
