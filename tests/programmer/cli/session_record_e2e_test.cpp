// marlisk-cli --report and interrupts, against virtual-target's monitor: the
// records of an upload and of a verification that finds a difference, and an
// upload and a verification's wait stopped by a signal.

#include "child_process.h"
#include "json_file.h"
#include "temp_folder.h"
#include "virtual_target_run.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// The monitor on a board that stays: it outlives each marlisk-cli run, and
// what it answers between runs waits in the line for the next one.
class Monitor {
public:
    // The options follow "--mode monitor" on the command line; an empty list gives the monitor
    // with its defaults.
    explicit Monitor(std::vector<std::string> options) : run_(builtProgram(VIRTUAL_TARGET_PATH), withMode(options)) {}

    const std::string& device() const { return run_.device(); }

    // Waits until the monitor's answer to a LOAD of `length` bytes is in the
    // line.
    bool awaitLoaded(std::size_t length) { return run_.awaitNote("loaded " + std::to_string(length) + " bytes"); }

private:
    // Static, because it runs in the initializer list before run_ exists. It works on its own
    // copy: {"--silent"} becomes --mode monitor --silent.
    static std::vector<std::string> withMode(std::vector<std::string> options)
    {
        options.insert(options.begin(), {"--mode", "monitor"});
        return options;
    }

    VirtualTargetRun run_;
};

// Byte i is the low byte of i * 37 + i / 256. As 37 is odd, each full block of 256 bytes holds
// every value once, and the second term shifts each block by one against the block before: byte 0
// is 0 and byte 256 is 1. Blocks repeat only after 65536 bytes, more than any test here uses, so
// data displaced by a whole block does not pass for equal.
std::vector<std::uint8_t> pattern(std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 37 + (i >> 8)) & 0xFF);
    return bytes;
}

// For runs that need nothing done to them on the way. Tests that must act while the program runs,
// with a signal or a closed stream, start a ChildProcess themselves.
ProgramRun cli(const std::vector<std::string>& arguments)
{
    return runToEnd(builtProgram(MARLISK_CLI_PATH), arguments, 120s);
}

// One board serves both runs: the upload puts the program into its flash, and the verification
// then reads that flash back with one byte changed.
TEST(MarliskCliRecord, UploadAndAVerifyThatFindsADifferenceAreRecorded)
{
    Monitor monitor({"--corrupt", "1000"});
    TempFolder folder;
    const auto contents = pattern(4096);
    const std::string file = folder.writeBytes("program.bin", contents);
    const std::string uploadRecord = folder.file("upload.json");
    const ProgramRun upload =
        cli({"--port", monitor.device(), "--baud", "115200", "--report", uploadRecord, "--send", "LOAD\\r", "upload", file});
    ASSERT_TRUE(upload.exit.exitedWith(0)) << upload.err;
    // The upload's exit status speaks for the bytes sent, not for what the monitor has done with
    // them. The verification below needs the load finished.
    ASSERT_TRUE(monitor.awaitLoaded(4096));

    QJsonObject record = readJsonFile(uploadRecord);
    EXPECT_EQ(record["program"].toString(), "marlisk-cli");
    EXPECT_FALSE(record["version"].toString().isEmpty());
    EXPECT_EQ(record["command"].toString(), "upload");
    EXPECT_EQ(record["port"].toString().toStdString(), monitor.device());
    EXPECT_EQ(record["baud"].toInt(), 115200);
    const QJsonObject identity = record["file"].toObject();
    EXPECT_EQ(identity["path"].toString().toStdString(), file);
    EXPECT_EQ(identity["size"].toInt(), 4096);
    // The expected hash comes from the bytes in memory, not from reading the file again, so it
    // also shows that the program read the file unaltered.
    const QByteArray bytes(reinterpret_cast<const char*>(contents.data()), static_cast<qsizetype>(contents.size()));
    EXPECT_EQ(identity["sha256"].toString(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(record["bytes"].toObject()["sent"].toInt(), 4096);
    // Null, not 0: an upload compares nothing, while 0 would read as a comparison that failed at
    // the first byte.
    EXPECT_TRUE(record["bytes"].toObject()["verified"].isNull());
    EXPECT_EQ(record["verdict"].toString(), "4096 bytes sent");
    EXPECT_EQ(record["exitStatus"].toInt(), 0);
    EXPECT_FALSE(record["interrupted"].toBool());
    EXPECT_TRUE(record["report"].isNull());
    // This compares text, so it orders the two times only while both are written in one format
    // with the largest unit first.
    EXPECT_LE(record["startedAt"].toString(), record["endedAt"].toString());

    const std::string verifyRecord = folder.file("verify.json");
    const ProgramRun verify = cli({"--port", monitor.device(), "--report", verifyRecord, "verify", file});
    EXPECT_TRUE(verify.exit.exitedWith(1)) << verify.err;
    record = readJsonFile(verifyRecord);
    EXPECT_EQ(record["command"].toString(), "verify");
    EXPECT_EQ(record["exitStatus"].toInt(), 1);
    // The record keeps the report exactly as printed, line ends included; the verdict checked
    // below is the same text on one line.
    EXPECT_EQ(record["report"].toString().toStdString(), verify.out);
    // The monitor's option counts from 0 and the report from 1, hence 1001. Byte 1000 of the
    // pattern is the low byte of 37000 + 3, which is 139. The corrupted flash gives its
    // complement, so the text reads "Byte[1001] Is 116 Should Be 139."
    const std::string difference = "Byte[1001] Is " + std::to_string(contents[1000] ^ 0xFF) + " Should Be "
                                   + std::to_string(contents[1000]) + ".";
    EXPECT_EQ(record["verdict"].toString().toStdString(),
              "Retreived Data Not Equal To Binary File Specified " + difference);
    // The count of equal bytes before the first difference, offsets 0 to 999.
    EXPECT_EQ(record["bytes"].toObject()["verified"].toInt(), 1000);
    // The answer is five bytes longer than the program, and it is taken in whole although the
    // difference lies at offset 1000.
    EXPECT_EQ(record["bytes"].toObject()["received"].toInt(), 4096 + 5);
}

// Ctrl-C, and Ctrl-\ (SIGQUIT) alike with its own status.
TEST(MarliskCliRecord, CtrlCMidUploadLetsThePortGoAndIsRecorded)
{
    // Monitor, folder and upload are made anew in each round, so the second signal meets a fresh
    // board and no record from the first.
    for (const int signal : {SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        // 20000 bytes at 9600 baud take about 20 s.
        Monitor monitor({"--baud", "9600"});
        TempFolder folder;
        const std::string file = folder.writeBytes("program.bin", pattern(20000));
        const std::string recordPath = folder.file("upload.json");
        ChildProcess upload(builtProgram(MARLISK_CLI_PATH),
                            {"--port", monitor.device(), "--baud", "9600", "--verbose", "--report", recordPath,
                             "--send", "LOAD\\r", "upload", file});
        // --verbose names the port once it is open; the upload is then under
        // way for many seconds.
        ASSERT_TRUE(upload.waitForStderr("marlisk-cli: " + monitor.device() + ": ", 30s)) << upload.stderrText();
        ASSERT_TRUE(upload.sendSignal(signal));
        const ChildProcess::Exit exit = upload.wait(10s);
        // The program must catch the signal and exit by itself with 130 for SIGINT or 131 for
        // SIGQUIT. Dying from the signal would leave it no chance to write the record checked
        // below.
        EXPECT_TRUE(exit.exitedWith(128 + signal)) << exit.code << (exit.signaled ? " by a signal" : "")
                                                   << upload.stderrText();

        const QJsonObject record = readJsonFile(recordPath);
        EXPECT_EQ(record["verdict"].toString(), "interrupted");
        EXPECT_EQ(record["exitStatus"].toInt(), 128 + signal);
        EXPECT_TRUE(record["interrupted"].toBool());
        // Fewer bytes than the file has show that the signal cut the upload short; the recorded
        // size is still that of the whole file.
        EXPECT_LT(record["bytes"].toObject()["sent"].toInt(), 20000);
        EXPECT_EQ(record["file"].toObject()["size"].toInt(), 20000);

        // The port is free again: a second client opens it.
        const ProgramRun terminal = cli({"--port", monitor.device(), "--baud", "9600", "terminal"});
        EXPECT_TRUE(terminal.exit.exitedWith(0)) << terminal.err;
    }
}

// nohup leaves SIGHUP ignored: the upload goes on to its end through it.
TEST(MarliskCliRecord, AHangUpIgnoredAtStartLeavesTheUploadGoing)
{
    // 4096 bytes at 9600 baud take about 4 s.
    Monitor monitor({"--baud", "9600"});
    TempFolder folder;
    const std::string file = folder.writeBytes("program.bin", pattern(4096));
    // An ignored signal stays ignored across exec, so the program starts with SIGHUP already
    // ignored. It has to leave that as it is: a handler of its own for SIGHUP would end the upload
    // here.
    ChildProcess upload(builtProgram(MARLISK_CLI_PATH),
                        {"--port", monitor.device(), "--baud", "9600", "--verbose", "--send", "LOAD\\r", "upload",
                         file},
                        {.ignored = {SIGHUP}, .blocked = {}});
    ASSERT_TRUE(upload.waitForStderr("marlisk-cli: " + monitor.device() + ": ", 30s)) << upload.stderrText();
    // Sent only once the port is open, so the hang-up falls into the upload and not before it.
    ASSERT_TRUE(upload.sendSignal(SIGHUP));
    const ChildProcess::Exit exit = upload.wait(60s);
    EXPECT_TRUE(exit.exitedWith(0)) << exit.code << (exit.signaled ? " by a signal" : "") << upload.stderrText();
    EXPECT_TRUE(monitor.awaitLoaded(4096));
}

// A signal in the program's first moments: held back here until the program
// takes it, so it comes before anything else has happened. It ends the run
// with its status and record, and the port is never opened.
TEST(MarliskCliRecord, ASignalBeforeTheCommandEndsItWithItsRecord)
{
    TempFolder folder;
    const std::string file = folder.writeBytes("program.bin", pattern(64));
    const std::string recordPath = folder.file("upload.json");
    // No such port exists. An attempt to open it would add an error to stderr, which is compared
    // as a whole below.
    const std::string port = folder.file("no-such-port");
    // A blocked signal stays blocked across exec and waits as pending until the program unblocks
    // it. Without the mask, SIGINT could kill the child before the program had set itself up, and
    // there would be neither record nor status 130.
    ChildProcess upload(builtProgram(MARLISK_CLI_PATH), {"--port", port, "--report", recordPath, "upload", file},
                        {.ignored = {}, .blocked = {SIGINT}});
    ASSERT_TRUE(upload.sendSignal(SIGINT));
    upload.closeStdin();
    const ChildProcess::Exit exit = upload.wait(30s);
    EXPECT_TRUE(exit.exitedWith(130)) << exit.code << (exit.signaled ? " by a signal" : "") << upload.stderrText();
    EXPECT_EQ(upload.stderrText(), "marlisk-cli: interrupted by SIGINT before the port was opened\n");
    const QJsonObject record = readJsonFile(recordPath);
    EXPECT_EQ(record["verdict"].toString(), "interrupted");
    EXPECT_EQ(record["exitStatus"].toInt(), 130);
    EXPECT_TRUE(record["interrupted"].toBool());
    EXPECT_EQ(record["bytes"].toObject()["sent"].toInt(), 0);
}

// The reader of stdout goes away before the verify prints its report: the
// verdict and the record are the same, and stderr says once what happened.
TEST(MarliskCliRecord, AClosedStdoutEndsNothing)
{
    Monitor monitor({});
    TempFolder folder;
    const std::string file = folder.writeBytes("program.bin", pattern(1024));
    // Only prepares the board: the flash must hold the file so that the verification ends with 0.
    ASSERT_TRUE(cli({"--port", monitor.device(), "--send", "LOAD\\r", "upload", file}).exit.exitedWith(0));
    ASSERT_TRUE(monitor.awaitLoaded(1024));

    const std::string recordPath = folder.file("verify.json");
    ChildProcess verify(builtProgram(MARLISK_CLI_PATH),
                        {"--port", monitor.device(), "--report", recordPath, "verify", file});
    // Closed right after the start, while the report is printed at the end, so that write meets a
    // pipe without a reader. SIGPIPE would by default kill the program there; status 0 shows that
    // it does not.
    verify.closeStdout();
    verify.closeStdin();
    const ChildProcess::Exit exit = verify.wait(60s);
    EXPECT_TRUE(exit.exitedWith(0)) << exit.code << (exit.signaled ? " by a signal" : "") << verify.stderrText();
    // The whole of stderr is compared, so a second message about the same pipe would fail here.
    EXPECT_EQ(verify.stderrText(),
              "marlisk-cli: cannot write to stdout (Broken pipe): the rest of its output is dropped\n");
    const QJsonObject record = readJsonFile(recordPath);
    EXPECT_EQ(record["exitStatus"].toInt(), 0);
    // The equal report as a verdict, without the line end it has on stdout.
    EXPECT_EQ(record["verdict"].toString(), "1024 Bytes of Flash Data Verified Correct as Sent");
}

// The signal must break off the wait for an answer. The timeout of 600 s is far beyond the 10 s
// allowed for the exit, so running into the timeout cannot pass for a reaction to the signal.
TEST(MarliskCliRecord, SigtermEndsAVerifyWaitingOnASilentMonitorAtOnce)
{
    Monitor monitor({"--silent"});
    TempFolder folder;
    const std::string file = folder.writeBytes("program.bin", pattern(64));
    const std::string recordPath = folder.file("verify.json");
    ChildProcess verify(builtProgram(MARLISK_CLI_PATH), {"--port", monitor.device(), "--verbose", "--timeout", "600",
                                                         "--report", recordPath, "verify", file});
    ASSERT_TRUE(verify.waitForStderr("marlisk-cli: " + monitor.device() + ": ", 30s)) << verify.stderrText();
    ASSERT_TRUE(verify.sendSignal(SIGTERM));
    const ChildProcess::Exit exit = verify.wait(10s);
    EXPECT_TRUE(exit.exitedWith(143)) << exit.code << verify.stderrText();
    const QJsonObject record = readJsonFile(recordPath);
    EXPECT_EQ(record["verdict"].toString(), "interrupted");
    EXPECT_EQ(record["exitStatus"].toInt(), 143);
    // No byte of an answer came, so there is no comparison to count.
    EXPECT_TRUE(record["bytes"].toObject()["verified"].isNull());
}

// Stdin stays open throughout, so it is the signal and not the end of input that ends the session.
TEST(MarliskCliRecord, SigtermEndsTheTerminal)
{
    Monitor monitor({});
    TempFolder folder;
    const std::string recordPath = folder.file("terminal.json");
    ChildProcess terminal(builtProgram(MARLISK_CLI_PATH),
                          {"--port", monitor.device(), "--verbose", "--report", recordPath, "terminal"});
    ASSERT_TRUE(terminal.waitForStderr("marlisk-cli: " + monitor.device() + ": ", 30s)) << terminal.stderrText();
    ASSERT_TRUE(terminal.writeStdin("ERASE\r"));
    // The command's answer has come back through the terminal.
    for (;;) {
        // The echo of the command comes before its answer, so lines are read until one begins with
        // OK. Comparing only the beginning allows for a carriage return at the end of the line.
        const auto line = terminal.readLine(30s);
        // Also the loop's way out: if no line comes, the test ends here instead of reading on for
        // ever.
        ASSERT_TRUE(line) << terminal.stdoutText();
        if (line->starts_with("OK"))
            break;
    }
    ASSERT_TRUE(terminal.sendSignal(SIGTERM));
    const ChildProcess::Exit exit = terminal.wait(10s);
    EXPECT_TRUE(exit.exitedWith(143)) << exit.code << terminal.stderrText();
    const QJsonObject record = readJsonFile(recordPath);
    EXPECT_EQ(record["command"].toString(), "terminal");
    EXPECT_EQ(record["verdict"].toString(), "interrupted");
    // A terminal session has no program file, so the entry is null.
    EXPECT_TRUE(record["file"].isNull());
    // The five letters of ERASE and the carriage return.
    EXPECT_EQ(record["bytes"].toObject()["sent"].toInt(), 6);
    // No exact number: how much of the prompt after OK has arrived when the signal lands is not
    // fixed.
    EXPECT_GT(record["bytes"].toObject()["received"].toInt(), 0);
}

// --- the program file, read once -------------------------------------------

std::string sha256Of(const std::vector<std::uint8_t>& bytes)
{
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().toStdString();
}

// A FIFO fed once is read like a file.
TEST(MarliskCliRecord, AProgramFileFromAFifoIsUploaded)
{
    Monitor monitor({});
    TempFolder folder;
    const auto contents = pattern(4096);
    const std::string source = folder.writeBytes("program.bin", contents);
    const std::string fifo = folder.file("feed.bin");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string recordPath = folder.file("upload.json");
    // The order of the two processes does not matter: opening a FIFO for reading waits until a
    // writer opens it, and the other way round. The FIFO is filled once, so a program that opened
    // it again, for the hash say, would wait for a writer that does not come.
    ChildProcess upload(builtProgram(MARLISK_CLI_PATH), {"--port", monitor.device(), "--report", recordPath,
                                                         "--send", "LOAD\\r", "upload", fifo});
    // With sh -c the first argument after the script is $0 and the next $1. Passing the paths this
    // way keeps them out of the script text, where they would need quoting.
    ChildProcess writer("/bin/sh", {"-c", "cat \"$0\" > \"$1\"", source, fifo});
    const ChildProcess::Exit exit = upload.wait(60s);
    EXPECT_TRUE(exit.exitedWith(0)) << exit.code << upload.stderrText();
    EXPECT_TRUE(monitor.awaitLoaded(4096));
    EXPECT_EQ(readJsonFile(recordPath)["file"].toObject()["sha256"].toString().toStdString(), sha256Of(contents));
}

// The file replaced while it is being sent: the board and the record both
// have the bytes read at the start.
TEST(MarliskCliRecord, AProgramFileReplacedMidUploadChangesNothing)
{
    // 32768 bytes at 115200 baud take about 3 s.
    Monitor monitor({"--baud", "115200"});
    TempFolder folder;
    const auto contents = pattern(32768);
    const std::string file = folder.writeBytes("program.bin", contents);
    // The verification at the end needs the first contents, and by then program.bin holds the
    // others.
    const std::string kept = folder.writeBytes("kept.bin", contents);
    // Of the same length as the program, so a mix-up shows in the bytes and the hash, not in the
    // size.
    std::vector<std::uint8_t> other(contents.size(), 0x5A);
    const std::string replacement = folder.writeBytes("other.bin", other);
    const std::string recordPath = folder.file("upload.json");
    ChildProcess upload(builtProgram(MARLISK_CLI_PATH), {"--port", monitor.device(), "--baud", "115200", "--verbose",
                                                         "--report", recordPath, "--send", "LOAD\\r", "upload", file});
    ASSERT_TRUE(upload.waitForStderr("marlisk-cli: " + monitor.device() + ": ", 30s)) << upload.stderrText();
    // A rename puts the other file at the path in one step. From here on, a program that opened
    // the path again would get 0x5A bytes, and either the hash or the verification below would
    // show it.
    std::filesystem::rename(replacement, file);
    const ChildProcess::Exit exit = upload.wait(60s);
    ASSERT_TRUE(exit.exitedWith(0)) << exit.code << upload.stderrText();
    ASSERT_TRUE(monitor.awaitLoaded(32768));
    EXPECT_EQ(readJsonFile(recordPath)["file"].toObject()["sha256"].toString().toStdString(), sha256Of(contents));

    const ProgramRun verify = cli({"--port", monitor.device(), "--baud", "115200", "verify", kept});
    EXPECT_TRUE(verify.exit.exitedWith(0)) << verify.out << verify.err;
}

// --- what the record may not be ----------------------------------------------

// Refused before the port opens: the record would replace the program file,
// or cannot be written where stdout goes (a pipe).
TEST(MarliskCliRecord, ARecordThatWouldFailOrReplaceTheProgramFileIsRefusedAtTheStart)
{
    // There is no monitor in this test, since no run may get as far as the port. The port named
    // here does not exist, and its name in stderr would give an attempt away.
    TempFolder folder;
    const std::string file = folder.writeBytes("program.bin", pattern(64));
    const std::string port = folder.file("no-such-tty");
    struct Case {
        const char* name;
        std::string record;
        // What must follow "cannot write the session record " in stderr.
        std::string error;
    };
    const std::vector<Case> cases{
        {"the program file", file, file + ": it is the same file as the program file " + file},
        {"stdout on a pipe", "/dev/stdout", "/dev/stdout: not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* command : {"upload", "verify"}) {
            const ProgramRun run = cli({"--port", port, "--report", c.record, command, file});
            EXPECT_TRUE(run.exit.exitedWith(2)) << run.exit.code;
            EXPECT_NE(run.err.find("cannot write the session record " + c.error), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find(port), std::string::npos) << "the port is never tried: " << run.err;
        }
    }
    // The pattern depends on the length alone, so a second call gives the bytes written at the
    // start. After all four runs the program file must still hold them.
    const auto contents = pattern(64);
    EXPECT_EQ(folder.read("program.bin"), std::string(contents.begin(), contents.end()));
}

// The record's folder goes away during a session that ends well (a
// terminal to the end of its input): not 0, but 5.
TEST(MarliskCliRecord, ASessionWhoseRecordCannotBeWrittenEndsWithFive)
{
    Monitor monitor({});
    TempFolder folder;
    std::filesystem::create_directory(folder.path() / "records");
    const std::string recordPath = folder.file("records/terminal.json");
    ChildProcess terminal(builtProgram(MARLISK_CLI_PATH),
                          {"--port", monitor.device(), "--verbose", "--report", recordPath, "terminal"});
    // An open port means that the check of the record's path at the start is over. If the folder
    // went away earlier, the run could be refused there and end with 2 instead.
    ASSERT_TRUE(terminal.waitForStderr("marlisk-cli: " + monitor.device() + ": ", 30s)) << terminal.stderrText();
    std::filesystem::remove_all(folder.path() / "records");
    // The end of input is a terminal's normal end, with status 0 when the record can be written.
    // The 5 below therefore comes from the record alone.
    terminal.closeStdin();
    const ChildProcess::Exit exit = terminal.wait(30s);
    EXPECT_TRUE(exit.exitedWith(5)) << exit.code << terminal.stderrText();
    EXPECT_NE(terminal.stderrText().find("cannot write the session record " + recordPath), std::string::npos)
        << terminal.stderrText();
}

}  // namespace
