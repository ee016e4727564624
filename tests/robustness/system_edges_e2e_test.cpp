// The command-line programs where they meet the system: a rate the port's
// driver does not run, names beyond ASCII on a console, and the paths a
// session record gives. scripts/test-windows.sh runs these against the
// Windows programs under Wine too, where the driver, the console and the
// paths are Windows' own.

#include "child_process.h"
#include "json_file.h"
#include "quellmark_cli_e2e.h"
#include "temp_folder.h"
#include "terminal_run.h"
#include "virtual_target_run.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool underWine()
{
    return std::getenv("WINEPREFIX") != nullptr;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The file a path the program under test wrote names, as this process
// reaches it: Wine's Z: drive is the root of the file system.
fs::path hostPath(const std::string& written)
{
    if (!underWine())
        return written;
    std::string path = written;
    if (path.size() >= 2 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':')
        path.erase(0, 2);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Wine's serial driver takes any rate and runs the nearest one a terminal
// can (12345 at 38400); a pseudo-terminal on Linux runs every rate, so there
// is nothing to refuse. The board stays: a refused session sent it nothing,
// so the next one at a rate the driver runs finds it as it was.
TEST(PortRate, ARateTheDriverDoesNotRunIsRefusedBeforeAnythingIsSent)
{
    if (!underWine())
        GTEST_SKIP() << "a pseudo-terminal runs every rate";
    VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH), {"--mode", "bootstrap"});
    for (const std::string rate : {"12345", "250000"}) {
        const ProgramRun cli = runToEnd(builtProgram(QUELLMARK_CLI_PATH),
                                        {"--port", target.device(), "--baud", rate, "anywhere", example("demo.hex")},
                                        60s);
        EXPECT_TRUE(cli.exit.exitedWith(kExitNotStarted)) << rate << ": " << cli.exit.code << cli.err;
        EXPECT_TRUE(contains(cli.err, "the port runs at ")) << cli.err;
        EXPECT_TRUE(contains(cli.err, " baud, not at the " + rate + " baud asked for")) << cli.err;
    }
    const ProgramRun good = runToEnd(builtProgram(QUELLMARK_CLI_PATH),
                                     {"--port", target.device(), "anywhere", example("demo.hex")}, 60s);
    EXPECT_TRUE(good.exit.exitedWith(kExitSuccess)) << good.exit.code << good.err;
    const QJsonObject report = target.finish();
    EXPECT_EQ(report["ignoredBeforeZero"].toString(), "");
    EXPECT_TRUE(report["eofReceived"].toBool());

#ifdef MARLISK_CLI_PATH
    TempFolder folder;
    const std::string program = folder.write("program.bin", "0123456789");
    VirtualTargetRun monitor(builtProgram(VIRTUAL_TARGET_PATH), {"--mode", "monitor"});
    const ProgramRun refused = runToEnd(builtProgram(MARLISK_CLI_PATH),
                                        {"--port", monitor.device(), "--baud", "12345", "upload", program}, 60s);
    EXPECT_TRUE(refused.exit.exitedWith(2)) << refused.exit.code << refused.err;
    EXPECT_TRUE(contains(refused.err, " baud, not at the 12345 baud asked for")) << refused.err;
#endif
}

// A rate from a million bit/s up is one the line runs at, and the simulator
// says so (Wine runs 1000000 as it is asked).
TEST(PortRate, AMillionIsRunAsAsked)
{
    VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH), {"--mode", "bootstrap"});
    const ProgramRun cli = runToEnd(builtProgram(QUELLMARK_CLI_PATH),
                                    {"--port", target.device(), "--baud", "1000000", "anywhere", example("demo.hex")},
                                    60s);
    EXPECT_TRUE(cli.exit.exitedWith(kExitSuccess)) << cli.exit.code << cli.err;
    EXPECT_EQ(target.finish()["lineBaud"].toInt(), 1000000);
}

// A console shows a file's name as it is, whatever its own code page; what
// goes to a file or a pipe stays UTF-8.
TEST(ConsoleText, NamesBeyondAsciiShowAsTheyAre)
{
    TempFolder folder;
    fs::create_directory(folder.path() / filePath("n\xC3\xA4"));
    // A checksum field that disagrees with its line: one finding.
    const std::string hex = folder.write("n\xC3\xA4/Pr\xC3\xBC" "fung.hex", ":0400000001020304F3\r\n:00000001FF\r\n");
    const std::string missing = folder.file("n\xC3\xA4/fehlt-\xC3\xB6.hex");

    const auto onTerminal = runOnTerminal(builtProgram(QUELLMARK_CLI_PATH), {"check", "anywhere", hex}, 60s);
    if (!onTerminal)
        GTEST_SKIP() << "script(1) is not installed";
    EXPECT_TRUE(onTerminal->exit.exitedWith(kExitFailed)) << onTerminal->exit.code << onTerminal->out;
    EXPECT_TRUE(contains(onTerminal->out, "n\xC3\xA4/Pr\xC3\xBC" "fung.hex:1: ")) << onTerminal->out;

    const auto notFound = runOnTerminal(builtProgram(QUELLMARK_CLI_PATH), {"check", "anywhere", missing}, 60s);
    ASSERT_TRUE(notFound);
    EXPECT_TRUE(notFound->exit.exitedWith(kExitNotStarted)) << notFound->exit.code << notFound->out;
    EXPECT_TRUE(contains(notFound->out, "n\xC3\xA4/fehlt-\xC3\xB6.hex")) << notFound->out;

    const ProgramRun piped = runToEnd(builtProgram(QUELLMARK_CLI_PATH), {"check", "anywhere", hex}, 60s);
    EXPECT_TRUE(contains(piped.out, "n\xC3\xA4/Pr\xC3\xBC" "fung.hex:1: ")) << piped.out;
}

// The session record names the hex file and each board's log file by their
// absolute paths in the system's own form, whichever way the command line
// wrote them.
TEST(RecordPaths, FileAndLogFileAreAbsoluteInTheSystemsForm)
{
    TempFolder folder;
    const fs::path before = fs::current_path();
    fs::current_path(folder.path());
    VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH), {"--mode", "bootstrap", "--baud", "115200"});
    const ProgramRun cli = runToEnd(builtProgram(QUELLMARK_CLI_PATH),
                                    {"--port", target.device(), "--baud", "115200", "--log-dir",
                                     "n\xC3\xA4/Logs", "--report", "session.json", "anywhere", example("demo.hex")},
                                    60s);
    fs::current_path(before);
    ASSERT_TRUE(cli.exit.exitedWith(kExitSuccess)) << cli.exit.code << cli.err;

    const QJsonObject record = readJsonFile(folder.file("session.json"));
    const std::string file = record["file"].toObject()["path"].toString().toStdString();
    const std::string log = record["boards"].toArray().first().toObject()["logFile"].toString().toStdString();
    for (const std::string& path : {file, log}) {
        if (underWine()) {
            EXPECT_TRUE(path.size() > 3 && path[1] == ':' && path[2] == '\\') << path;
            EXPECT_EQ(path.find('/'), std::string::npos) << path;
        } else {
            EXPECT_TRUE(path.starts_with("/")) << path;
        }
    }
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(hostPath(file), example("demo.hex"), ec)) << file;
    EXPECT_TRUE(fs::is_regular_file(hostPath(log), ec)) << log;
    EXPECT_TRUE(fs::equivalent(hostPath(log).parent_path(), folder.path() / filePath("n\xC3\xA4/Logs"), ec)) << log;
}

// One file by a relative and by an absolute name (under Wine, Z:\...): the
// record would replace the hex file, so the run is refused before any port
// is tried, and the hex file is kept.
TEST(RecordPaths, TheInputsAbsoluteNameIsRefusedAsTheRecord)
{
    TempFolder folder;
    const std::string hex = ":0400000001020304F2\r\n:00000001FF\r\n";
    folder.write("app.hex", hex);
    std::string absolute = folder.file("app.hex");
    // Under Wine the folder is also a drive of its own, so the current folder
    // is T:\ while the record is named on Z:, as with a substituted drive.
    fs::path drive;
    if (underWine()) {
        std::replace(absolute.begin(), absolute.end(), '/', '\\');
        absolute = "Z:" + absolute;
        drive = fs::path(std::getenv("WINEPREFIX")) / "dosdevices" / "t:";
        std::error_code ec;
        fs::remove(drive, ec);
        fs::create_directory_symlink(folder.path(), drive);
    }
    const fs::path before = fs::current_path();
    fs::current_path(folder.path());
    const ProgramRun cli = runToEnd(builtProgram(QUELLMARK_CLI_PATH),
                                    {"--port", "no-such-port", "--report", absolute, "anywhere", "app.hex"}, 60s);
    fs::current_path(before);
    if (!drive.empty())
        fs::remove(drive);
    EXPECT_TRUE(cli.exit.exitedWith(kExitNotStarted)) << cli.exit.code << cli.err;
    EXPECT_TRUE(contains(cli.err, "it is the same file as")) << cli.err;
    EXPECT_FALSE(contains(cli.err, "no-such-port")) << "the port is never tried: " << cli.err;
    EXPECT_EQ(folder.read("app.hex"), hex);
}

}  // namespace
