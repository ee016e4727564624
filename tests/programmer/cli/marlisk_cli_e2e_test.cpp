// marlisk-cli against virtual-target's flash monitor over a pseudo-terminal.

#include "child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct CliRun {
    ChildProcess::Exit exit;
    std::string out;
    std::string err;
};

class MarliskCliTest : public ::testing::Test {
protected:
    MarliskCliTest()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = fs::temp_directory_path() / ("marlisk_cli_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    ~MarliskCliTest() override
    {
        if (line_ >= 0)
            ::close(line_);
        target_.reset();
        fs::remove_all(folder_);
    }

    // Starts the monitor and keeps the line open from this side as well, so
    // the session outlives each marlisk-cli run and the monitor's output
    // between runs can be watched.
    void startMonitor(std::vector<std::string> options = {})
    {
        std::vector<std::string> arguments{"--mode", "monitor"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        target_ = std::make_unique<ChildProcess>(builtProgram(VIRTUAL_TARGET_PATH), arguments);
        const auto device = target_->readLine(10s);
        ASSERT_TRUE(device) << "virtual-target printed no device: " << target_->stderrText();
        device_ = *device;
        line_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(line_, 0) << "cannot open " << device_;
    }

    CliRun cli(std::vector<std::string> arguments, const std::string& program = MARLISK_CLI_PATH)
    {
        ChildProcess child(builtProgram(program.c_str()), arguments);
        child.closeStdin();
        CliRun run;
        run.exit = child.wait(120s);
        run.out = child.stdoutText();
        run.err = child.stderrText();
        return run;
    }

    // Reads what the monitor sends until `text` has come, or the deadline.
    std::string awaitOnLine(const std::string& text, std::chrono::milliseconds timeout = 15s)
    {
        std::string seen;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (seen.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms)
                break;
            pollfd fd{line_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(line_, buffer, sizeof buffer);
            if (n > 0)
                seen.append(buffer, static_cast<std::size_t>(n));
        }
        return seen;
    }

    std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& contents)
    {
        const std::string path = (folder_ / name).string();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
        return path;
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
    // has taken the program.
    void load(const std::string& file, std::size_t length)
    {
        const CliRun upload = cli({"--port", device_, "--send", "LOAD\\r", "upload", file});
        ASSERT_TRUE(upload.exit.exitedWith(0)) << upload.err;
        EXPECT_EQ(upload.out, "");
        const std::string seen = awaitOnLine("OK " + std::to_string(length) + "\r\n> ");
        ASSERT_NE(seen.find("OK " + std::to_string(length) + "\r\n> "), std::string::npos) << seen;
    }

    fs::path folder_;
    std::unique_ptr<ChildProcess> target_;
    std::string device_;
    int line_ = -1;
};

TEST_F(MarliskCliTest, UploadOfOneMebibyteLessFiveThenVerifyEqual)
{
    startMonitor();
    const std::size_t length = 1048571;
    const std::string file = writeFile("program.bin", pattern(length));
    load(file, length);

    const CliRun verify = cli({"--port", device_, "verify", file});
    EXPECT_TRUE(verify.exit.exitedWith(0)) << verify.err;
    EXPECT_EQ(verify.out, "1048571 Bytes of Flash Data Verified Correct as Sent\n");
}

TEST_F(MarliskCliTest, CorruptedFlashByteIsFoundAtItsPosition)
{
    startMonitor({"--corrupt", "1000"});
    const auto contents = pattern(4096);
    const std::string file = writeFile("program.bin", contents);
    load(file, contents.size());

    const CliRun verify = cli({"--port", device_, "verify", file});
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
    const CliRun verify = cli({"--port", device_, "--timeout", "2", "verify", file});
    EXPECT_TRUE(verify.exit.exitedWith(4)) << verify.err;
    EXPECT_NE(verify.err.find("no complete answer"), std::string::npos) << verify.err;
    EXPECT_EQ(verify.out, "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
}

TEST_F(MarliskCliTest, MissingComparisonFileIsAFileError)
{
    const CliRun verify = cli({"--port", "/dev/null", "verify", (folder_ / "gone.bin").string()});
    EXPECT_TRUE(verify.exit.exitedWith(2));
    EXPECT_EQ(verify.out, "Error Locating Specified Comparison File\n\nError #  0 - \n");
}

TEST_F(MarliskCliTest, PortThatCannotOpenIsAPortError)
{
    const std::string file = writeFile("program.bin", pattern(4));
    const CliRun upload = cli({"--port", (folder_ / "no-such-tty").string(), "upload", file});
    EXPECT_TRUE(upload.exit.exitedWith(2));
    EXPECT_NE(upload.err.find("cannot open " + (folder_ / "no-such-tty").string()), std::string::npos) << upload.err;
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

TEST_F(MarliskCliTest, CtrlRightBracketEndsTheTerminal)
{
    const std::string report = (folder_ / "report.json").string();
    startMonitor({"--report", report});
    ChildProcess terminal(builtProgram(MARLISK_CLI_PATH), {"--port", device_, "terminal"});
    ASSERT_TRUE(terminal.writeStdin(std::string("XYZ\r\x1d", 5)));
    // Input stays open: only the Ctrl-] ends the session.
    const ChildProcess::Exit exit = terminal.wait(30s);
    EXPECT_TRUE(exit.exitedWith(0)) << terminal.stderrText();

    // The monitor ends with the line's last user and reports what it got.
    ::close(line_);
    line_ = -1;
    ASSERT_TRUE(target_->wait(30s).exitedWith(0));
    std::ifstream in(report);
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(json.find("\"XYZ\""), std::string::npos) << json;
}

TEST_F(MarliskCliTest, DefaultsComeFromTheSettingsFileBesideTheProgram)
{
    startMonitor();
    // A copy of the program in a folder of its own, with its settings file.
    const fs::path program = folder_ / "marlisk-cli";
    fs::copy_file(MARLISK_CLI_PATH, program);
    {
        std::ofstream ini(folder_ / "Marlisk.ini");
        ini << "[CONFIGURATION]\nSerial Port=9\nBaud Rate=300\nSerial Device=" << device_ << "\n";
    }
    ChildProcess terminal(program.string(), {"terminal"});
    terminal.closeStdin();
    EXPECT_TRUE(terminal.wait(30s).exitedWith(0)) << terminal.stderrText();
    EXPECT_EQ(terminal.stdoutText(), "\r\n> ");

    // Without the file: port 2 at 9600 (seen in the failure where that port
    // does not exist).
    if (fs::exists("/dev/ttyS1"))
        return;
    fs::remove(folder_ / "Marlisk.ini");
    ChildProcess bare(program.string(), {"terminal"});
    bare.closeStdin();
    EXPECT_TRUE(bare.wait(30s).exitedWith(2));
    EXPECT_NE(bare.stderrText().find("cannot open /dev/ttyS1 as 9600,n,8,1"), std::string::npos)
        << bare.stderrText();
}

}  // namespace
