// marlisk-cli against virtual-target's flash monitor over a pseudo-terminal,
// on a board that stays: each run finds what the monitor said after the one
// before waiting in the line.

#include "child_process.h"
#include "temp_folder.h"
#include "virtual_target_run.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class MarliskCliTest : public ::testing::Test {
protected:
    void startMonitor(std::vector<std::string> options = {})
    {
        std::vector<std::string> arguments{"--mode", "monitor"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        target_.emplace(builtProgram(VIRTUAL_TARGET_PATH), arguments);
        ASSERT_FALSE(target_->device().empty()) << "virtual-target printed no device: "
                                                << target_->process().stderrText();
        device_ = target_->device();
    }

    static ProgramRun cli(const std::vector<std::string>& arguments)
    {
        return runToEnd(builtProgram(MARLISK_CLI_PATH), arguments, 120s);
    }

    std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& contents)
    {
        return folder_.writeBytes(name, contents);
    }

    static std::vector<std::uint8_t> pattern(std::size_t n)
    {
        std::vector<std::uint8_t> bytes(n);
        std::uint32_t state = 12345;
        for (std::size_t i = 0; i < n; ++i) {
            state = state * 1103515245u + 12345u;
            bytes[i] = static_cast<std::uint8_t>(state >> 16);
        }
        // The bytes a text path would alter, near the start.
        if (n >= 4) {
            bytes[0] = 0x00;
            bytes[1] = 0x0D;
            bytes[2] = 0xFF;
            bytes[3] = 0x0A;
        }
        return bytes;
    }

    // Uploads with the monitor's LOAD command and waits until the monitor
    // has taken the program: its answer then waits in the line.
    void load(const std::string& file, std::size_t length)
    {
        const ProgramRun upload = cli({"--port", device_, "--send", "LOAD\\r", "upload", file});
        ASSERT_TRUE(upload.exit.exitedWith(0)) << upload.err;
        EXPECT_EQ(upload.out, "");
        ASSERT_TRUE(target_->awaitNote("loaded " + std::to_string(length) + " bytes"))
            << target_->process().stderrText();
    }

    TempFolder folder_;
    std::optional<VirtualTargetRun> target_;
    std::string device_;
};

TEST_F(MarliskCliTest, UploadOfOneMebibyteLessFiveThenVerifyEqual)
{
    startMonitor();
    const std::size_t length = 1048571;
    const std::string file = writeFile("program.bin", pattern(length));
    load(file, length);

    // Each verify opens the line with the monitor's last words waiting in
    // it: the answer to the LOAD, then the prompt after the dump.
    for (const char* run : {"first", "second"}) {
        SCOPED_TRACE(run);
        const ProgramRun verify = cli({"--port", device_, "verify", file});
        EXPECT_TRUE(verify.exit.exitedWith(0)) << verify.err;
        EXPECT_EQ(verify.out, "1048571 Bytes of Flash Data Verified Correct as Sent\n");
    }
}

TEST_F(MarliskCliTest, CorruptedFlashByteIsFoundAtItsPosition)
{
    startMonitor({"--corrupt", "1000"});
    const auto contents = pattern(4096);
    const std::string file = writeFile("program.bin", contents);
    load(file, contents.size());

    const ProgramRun verify = cli({"--port", device_, "verify", file});
    EXPECT_TRUE(verify.exit.exitedWith(1)) << verify.err;
    EXPECT_EQ(verify.out, "Retreived Data Not Equal To Binary File Specified\nByte[1001] Is "
                              + std::to_string(contents[1000] ^ 0xFF) + " Should Be " + std::to_string(contents[1000])
                              + ".\n\n");
}

TEST_F(MarliskCliTest, SilentMonitorEndsWithNoAnswer)
{
    startMonitor({"--silent"});
    const std::string file = writeFile("program.bin", pattern(16));

    const auto started = std::chrono::steady_clock::now();
    const ProgramRun verify = cli({"--port", device_, "--timeout", "2", "verify", file});
    EXPECT_TRUE(verify.exit.exitedWith(4)) << verify.err;
    EXPECT_NE(verify.err.find("no complete answer: 0 of 21 bytes, then 2 s of silence"), std::string::npos) << verify.err;
    EXPECT_EQ(verify.out, "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
}

TEST_F(MarliskCliTest, MissingComparisonFileIsAFileError)
{
    const ProgramRun verify = cli({"--port", "/dev/null", "verify", folder_.file("gone.bin")});
    EXPECT_TRUE(verify.exit.exitedWith(2));
    EXPECT_EQ(verify.out, "Error Locating Specified Comparison File\n\nError #  0 - \n");
}

// An empty program (a pipe whose tool found nothing) sends nothing, not even
// the --send text, and is no success.
TEST_F(MarliskCliTest, AnEmptyProgramIsRefusedBeforeThePortOpens)
{
    const std::string file = writeFile("empty.bin", {});
    const ProgramRun upload = cli({"--port", folder_.file("no-such-tty"), "--send", "LOAD\\r", "upload", file});
    EXPECT_TRUE(upload.exit.exitedWith(2));
    EXPECT_NE(upload.err.find(file + " is empty: there is nothing to upload"), std::string::npos) << upload.err;
    EXPECT_EQ(upload.err.find("no-such-tty"), std::string::npos) << "the port is never tried: " << upload.err;
}

TEST_F(MarliskCliTest, PortThatCannotOpenIsAPortError)
{
    const std::string file = writeFile("program.bin", pattern(4));
    const ProgramRun upload = cli({"--port", folder_.file("no-such-tty"), "upload", file});
    EXPECT_TRUE(upload.exit.exitedWith(2));
    EXPECT_NE(upload.err.find("cannot open " + folder_.file("no-such-tty")), std::string::npos) << upload.err;

    // A name's control bytes are shown, never sent to the terminal.
    const ProgramRun odd = cli({"--port", folder_.file("tty\n\x1b[2J"), "upload", file});
    EXPECT_TRUE(odd.exit.exitedWith(2));
    EXPECT_NE(odd.err.find("tty\\x0a\\x1b[2J"), std::string::npos) << odd.err;
    EXPECT_EQ(odd.err.find('\x1b'), std::string::npos) << odd.err;
}

TEST_F(MarliskCliTest, TerminalPassesInputAndShowsTheAnswersUntilEndOfInput)
{
    startMonitor();
    ChildProcess terminal(builtProgram(MARLISK_CLI_PATH), {"--port", device_, "terminal"});
    ASSERT_TRUE(terminal.writeStdin("ERASE\r"));
    terminal.closeStdin();
    const ChildProcess::Exit exit = terminal.wait(30s);
    EXPECT_TRUE(exit.exitedWith(0)) << terminal.stderrText();
    // The carriage return of the open, then the command's echo and answer.
    EXPECT_EQ(terminal.stdoutText(), "\r\n> ERASE\r\nOK\r\n> ");
}

// Started without stdin (`0<&-`): no end of input to wait for, none of the
// program's own descriptors read as input.
TEST_F(MarliskCliTest, TerminalWithoutStdinEndsAtOnce)
{
    startMonitor();
    const ProgramRun terminal = runToEnd("/bin/sh",
                                         {"-c", "exec \"$0\" \"$@\" 0<&-", builtProgram(MARLISK_CLI_PATH),
                                          "--port", device_, "terminal"},
                                         30s);
    EXPECT_TRUE(terminal.exit.exitedWith(0)) << terminal.exit.code << (terminal.exit.timedOut ? " timed out" : "")
                                             << terminal.err;
    EXPECT_EQ(terminal.out, "\r\n> ");
}

TEST_F(MarliskCliTest, CtrlRightBracketEndsTheTerminal)
{
    startMonitor();
    ChildProcess terminal(builtProgram(MARLISK_CLI_PATH), {"--port", device_, "--baud", "19200", "terminal"});
    ASSERT_TRUE(terminal.writeStdin(std::string("XYZ\r\x1d", 5)));
    // Input stays open: only the Ctrl-] ends the session.
    const ChildProcess::Exit exit = terminal.wait(30s);
    EXPECT_TRUE(exit.exitedWith(0)) << terminal.stderrText();
    // The way out is told at the start.
    EXPECT_EQ(terminal.stderrText(), "marlisk-cli: terminal on " + device_ + " at 19200 baud; Ctrl-] ends it\n");

    EXPECT_TRUE(target_->finish()["commands"].toArray().contains(QStringLiteral("XYZ")));
}

TEST_F(MarliskCliTest, DefaultsComeFromTheSettingsFileBesideTheProgram)
{
    startMonitor();
    // A copy of the program in a folder of its own, with its settings file.
    const std::string program = folder_.file("marlisk-cli");
    fs::copy_file(MARLISK_CLI_PATH, program);
    folder_.write("Marlisk.ini", "[CONFIGURATION]\nSerial Port=9\nBaud Rate=300\nSerial Device=" + device_ + "\n");
    const ProgramRun terminal = runToEnd(program, {"terminal"}, 30s);
    EXPECT_TRUE(terminal.exit.exitedWith(0)) << terminal.err;
    EXPECT_EQ(terminal.out, "\r\n> ");

    // Without the file: port 2 at 9600 (seen in the failure where that port
    // does not exist).
    if (fs::exists("/dev/ttyS1"))
        return;
    fs::remove(folder_.file("Marlisk.ini"));
    const ProgramRun bare = runToEnd(program, {"terminal"}, 30s);
    EXPECT_TRUE(bare.exit.exitedWith(2));
    EXPECT_NE(bare.err.find("cannot open /dev/ttyS1 as 9600,n,8,1"), std::string::npos) << bare.err;
}

}  // namespace
