// quellmark-cli's inputs and outputs under hostile use: every input read once
// (pipes, process substitution and FIFOs work; a file replaced during the
// session changes nothing the board or the record get), and a session record
// or log file that would replace an input, or that could not be written,
// refused before the port opens.

#include "child_process.h"
#include "hex_memory.h"
#include "json_file.h"
#include "quellmark_cli_e2e.h"
#include "temp_folder.h"
#include "virtual_target_run.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kSuccess = "The transmission was successful !";
// A port that is never there: a refusal before the port opens never names it.
const std::string kNoPort = "/nonexistent/ttyQM";

std::vector<std::string> bootstrapTarget(std::vector<std::string> options = {})
{
    options.insert(options.begin(), {"--mode", "bootstrap", "--baud", "115200"});
    return options;
}

ProgramRun runCli(const std::vector<std::string>& arguments)
{
    return runToEnd(builtProgram(QUELLMARK_CLI_PATH), arguments, 60s);
}

std::string fileText(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(unreadable)");
}

QString sha256Of(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex();
}

// Waits until some process opens the file at `path` (the program under test
// opening its FIFO); false when the deadline passes first.
bool awaitOpened(const std::string& path, std::chrono::milliseconds timeout)
{
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, path.c_str(), IN_OPEN) < 0)
        return false;
    pollfd ready{watch, POLLIN, 0};
    const bool opened = ::poll(&ready, 1, static_cast<int>(timeout.count())) == 1;
    ::close(watch);
    return opened;
}

// --- pipes and FIFOs --------------------------------------------------------

// The check before the download used to take everything a pipe held, and the
// transfer then found nothing; a FIFO hung in its second open.
TEST(QuellmarkCliInputs, APipeOrAFifoFedOnceLoadsTheBoard)
{
    const std::string hex = example("demo.hex");
    struct Case {
        const char* name;
        std::function<ProgramRun(const std::vector<std::string>&, const TempFolder&)> run;
    };
    const std::vector<Case> cases{
        {"process substitution",
         [&](const std::vector<std::string>& options, const TempFolder&) {
             std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" anywhere <(cat \"" + hex + "\")",
                                           builtProgram(QUELLMARK_CLI_PATH)};
             args.insert(args.end(), options.begin(), options.end());
             return runToEnd("/bin/bash", args, 60s);
         }},
        {"named FIFO",
         [&](const std::vector<std::string>& options, const TempFolder& folder) {
             const std::string fifo = folder.file("app.hex");
             EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             std::vector<std::string> args = options;
             args.insert(args.end(), {"anywhere", fifo});
             ChildProcess cli(builtProgram(QUELLMARK_CLI_PATH), args);
             ChildProcess writer("/bin/sh", {"-c", "cat \"$0\" > \"$1\"", hex, fifo});
             const ChildProcess::Exit exit = cli.wait(60s);
             return ProgramRun{exit, cli.stdoutText(), cli.stderrText()};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH), bootstrapTarget());
        const std::string record = folder.file("session.json");
        const ProgramRun run =
            c.run({"--port", target.device(), "--baud", "115200", "--report", record}, folder);
        const QJsonObject report = target.finish();

        EXPECT_TRUE(run.exit.exitedWith(kExitSuccess)) << run.exit.code << run.out << run.err;
        EXPECT_EQ(reportMemory(report), hexMemory(hex));
        const QJsonObject file = readJsonFile(record)["file"].toObject();
        EXPECT_EQ(file["sha256"].toString(), sha256Of(fileText(hex)));
        EXPECT_EQ(file["size"].toInt(), static_cast<int>(fileText(hex).size()));
    }
}

// No one ever writes into the FIFO: the first SIGTERM ends the wait, with
// the record that says so.
TEST(QuellmarkCliInputs, AFifoNoOneFeedsEndsOnTheFirstSignalWithARecord)
{
    TempFolder folder;
    const std::string fifo = folder.file("app.hex");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string record = folder.file("session.json");
    ChildProcess cli(builtProgram(QUELLMARK_CLI_PATH), {"--port", kNoPort, "--report", record, "anywhere", fifo});
    ASSERT_TRUE(awaitOpened(fifo, 30s)) << "the FIFO is opened without waiting for a writer";
    ASSERT_TRUE(cli.sendSignal(SIGTERM));
    const ChildProcess::Exit exit = cli.wait(10s);

    EXPECT_TRUE(exit.exitedWith(143)) << exit.code << cli.stderrText();
    EXPECT_NE(cli.stderrText().find("interrupted by SIGTERM while reading " + fifo), std::string::npos)
        << cli.stderrText();
    EXPECT_EQ(cli.stderrText().find(kNoPort), std::string::npos) << "the port is never tried";
    const QJsonObject json = readJsonFile(record);
    EXPECT_EQ(json["exitStatus"].toInt(), 143);
    EXPECT_TRUE(json["interrupted"].toBool());
    EXPECT_TRUE(json["file"].toObject()["sha256"].isNull());
}

// --- read once ----------------------------------------------------------------

// The file replaced while the loaders go out: the board and the record both
// have the file as it was read at the start.
TEST(QuellmarkCliInputs, AFileReplacedDuringTheSessionChangesNothing)
{
    TempFolder folder;
    const std::string original = fileText(example("demo.hex"));
    const std::string hex = folder.write("app.hex", original);
    const std::string replacement = folder.write("other.hex", fileText(example("iram.hex")));
    const std::string record = folder.file("session.json");
    // The real second acknowledge a second after a false one: time to
    // replace the file before the transfer begins.
    VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH),
                            bootstrapTarget({"--ack2-before", "00", "--ack-gap", "1000"}));
    ChildProcess cli(builtProgram(QUELLMARK_CLI_PATH),
                     {"--port", target.device(), "--baud", "115200", "--report", record, "anywhere", hex});
    for (;;) {
        const auto line = cli.readLine(30s);
        ASSERT_TRUE(line) << cli.stdoutText() << cli.stderrText();
        if (line->find("Second loader routine sent.") != std::string::npos)
            break;
    }
    fs::rename(replacement, hex);
    const ChildProcess::Exit exit = cli.wait(60s);
    const QJsonObject report = target.finish();

    EXPECT_TRUE(exit.exitedWith(kExitSuccess)) << exit.code << cli.stderrText();
    EXPECT_EQ(reportMemory(report), hexMemory(example("demo.hex")));
    EXPECT_EQ(readJsonFile(record)["file"].toObject()["sha256"].toString(), sha256Of(original));
}

// --- what a record or log file may not be ------------------------------------

// A record or log file that is one of the session's inputs would destroy it:
// refused before the port opens, the input left as it was.
TEST(QuellmarkCliInputs, ARecordOrLogFileThatIsAnInputIsRefusedBeforeThePortOpens)
{
    TempFolder folder;
    const std::string hex = folder.write("app.hex", fileText(example("demo.hex")));
    const std::string boot = folder.write("boot.hex", fileText(example("boot32.hex")));
    const std::string config = folder.write("board.cfg", fileText(example("bus-cs1-reset.cfg")));
    ASSERT_EQ(::symlink(hex.c_str(), folder.file("link.json").c_str()), 0);
    fs::create_directory(folder.path() / "logs");
    // The log file a board on kNoPort gets under --log-dir.
    const std::string logAsHex = folder.write("logs/ttyQM.log", fileText(example("demo.hex")));
    const std::string logs = folder.file("logs");

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;  // the file that must stay as it was
        std::string error;
    };
    const std::vector<Case> cases{
        {"record is the hex file", {"--report", hex, "anywhere", hex}, hex,
         "cannot write the session record " + hex + ": it is the same file as the hex file " + hex},
        {"record is the configuration", {"--report", config, "--config", config, "anywhere", hex}, config,
         "cannot write the session record " + config + ": it is the same file as the configuration file " + config},
        {"record is the bootstrap file", {"--report", boot, "bootstrap", boot}, boot,
         "it is the same file as the bootstrap file " + boot},
        {"record is a link to the hex file", {"--report", folder.file("link.json"), "internal", hex}, hex,
         "it is the same file as the hex file " + hex},
        {"record is a board's log file", {"--log-dir", logs, "--report", logAsHex, "anywhere", hex}, logAsHex,
         "it is the same file as the log file " + logAsHex},
        {"record is the log folder not made yet",
         {"--log-dir", folder.file("new"), "--report", folder.file("new"), "anywhere", hex}, hex,
         "it is the same file as the log folder " + folder.file("new")},
        {"log file is the hex file", {"--log-dir", logs, "anywhere", logAsHex}, logAsHex,
         "cannot write the log file " + logAsHex + ": it is the same file as the hex file " + logAsHex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = fileText(c.input);
        std::vector<std::string> args{"--port", kNoPort};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = runCli(args);
        EXPECT_TRUE(run.exit.exitedWith(kExitNotStarted)) << run.exit.code;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(kNoPort), std::string::npos) << "the port is never tried: " << run.err;
        EXPECT_EQ(fileText(c.input), before);
    }
}

// Whatever would make the record fail at the end refuses at the start, by
// the rule the write follows; a link to a file not made yet is written
// through, as the shell's > does, and stays a link.
TEST(QuellmarkCliInputs, ARecordThatCouldNotBeWrittenRefusesTheStart)
{
    TempFolder folder;
    const std::string hex = folder.write("app.hex", fileText(example("demo.hex")));
    const std::string fifo = folder.file("fifo.json");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder.path() / "locked");
    ASSERT_EQ(::symlink("locked/session.json", folder.file("into-locked.json").c_str()), 0);
    fs::permissions(folder.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    ASSERT_EQ(::symlink("records/session.json", folder.file("later.json").c_str()), 0);
    fs::create_directory(folder.path() / "records");
    const bool root = ::geteuid() == 0;

    struct Case {
        const char* name;
        std::vector<std::string> command;  // how the program is started
        std::string error;                 // empty: the session starts
    };
    const std::string cli = builtProgram(QUELLMARK_CLI_PATH);
    const std::vector<std::string> session{"--port", kNoPort, "anywhere", hex};
    std::vector<Case> cases{
        {"stdout on a pipe", {cli, "--report", "/dev/stdout"}, "/dev/stdout: not a regular file"},
        {"stdout on a file",
         {"/bin/sh", "-c", "exec \"$0\" \"$@\" > \"" + folder.file("out.txt") + "\"", cli, "--report", "/dev/stdout"},
         "/dev/stdout: it is the same file as stdout"},
        {"a FIFO", {cli, "--report", fifo}, fifo + ": not a regular file"},
        {"a link to a file not made yet", {cli, "--report", folder.file("later.json")}, ""},
    };
    if (!root)
        cases.push_back({"a link into a read-only folder", {cli, "--report", folder.file("into-locked.json")},
                         folder.file("into-locked.json") + ": cannot make a file in " + folder.file("locked")
                             + ": Permission denied"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args(c.command.begin() + 1, c.command.end());
        args.insert(args.end(), session.begin(), session.end());
        const ProgramRun run = runToEnd(c.command[0], args, 60s);
        EXPECT_TRUE(run.exit.exitedWith(kExitNotStarted)) << run.exit.code << run.err;
        if (c.error.empty()) {
            EXPECT_NE(run.err.find(kNoPort), std::string::npos) << run.err;
            continue;
        }
        EXPECT_NE(run.err.find("cannot write the session record " + c.error), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(kNoPort), std::string::npos) << "the port is never tried: " << run.err;
    }
    EXPECT_TRUE(fs::is_symlink(folder.path() / "later.json"));
    EXPECT_EQ(readJsonFile(folder.file("records/session.json"))["exitStatus"].toInt(), kExitNotStarted);
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    EXPECT_EQ(fileText(folder.file("out.txt")), "");
    fs::permissions(folder.path() / "locked", fs::perms::owner_all);
}

// The record's folder goes away during a good session: the record cannot be
// written, and the exit status says so instead of 0.
TEST(QuellmarkCliInputs, ASuccessWhoseRecordCannotBeWrittenEndsWithFive)
{
    TempFolder folder;
    fs::create_directory(folder.path() / "records");
    const std::string record = folder.file("records/session.json");
    VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH),
                            bootstrapTarget({"--ack2-before", "00", "--ack-gap", "1000"}));
    ChildProcess cli(builtProgram(QUELLMARK_CLI_PATH),
                     {"--port", target.device(), "--baud", "115200", "--report", record, "anywhere", example("demo.hex")});
    for (;;) {
        const auto line = cli.readLine(30s);
        ASSERT_TRUE(line) << cli.stdoutText() << cli.stderrText();
        if (line->find("Second loader routine sent.") != std::string::npos)
            break;
    }
    fs::remove_all(folder.path() / "records");
    const ChildProcess::Exit exit = cli.wait(60s);
    target.finish();

    EXPECT_TRUE(exit.exitedWith(5)) << exit.code << cli.stderrText();
    EXPECT_NE(cli.stdoutText().find(kSuccess), std::string::npos) << cli.stdoutText();
    EXPECT_NE(cli.stderrText().find("cannot write the session record " + record), std::string::npos)
        << cli.stderrText();
}

}  // namespace
