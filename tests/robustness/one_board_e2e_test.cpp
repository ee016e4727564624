// Flows as users run them on one board that stays powered and connected:
// several programs one after the other on the same line, each finding what
// the board said after the one before waiting in it.

#include "child_process.h"
#include "hex_memory.h"
#include "quellmark_cli_e2e.h"
#include "temp_folder.h"
#include "virtual_target_run.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

ProgramRun run(const char* program, const std::vector<std::string>& arguments)
{
    return runToEnd(builtProgram(program), arguments, 60s);
}

// The loader's session ends with its verdict and the program with it, while
// the board goes on: nothing waits for the far end to let go.
TEST(OneBoard, TheLoaderEndsAfterItsVerdictWhileTheBoardStays)
{
    VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH), {"--mode", "bootstrap", "--baud", "115200"});
    const ProgramRun loader = run(QUELLMARK_CLI_PATH,
        {"--port", target.device(), "--baud", "115200", "anywhere", example("demo.hex")});
    EXPECT_TRUE(loader.exit.exitedWith(kExitSuccess)) << loader.exit.code << (loader.exit.timedOut ? " (hung)" : "")
                                                      << "\n" << loader.err;
    EXPECT_TRUE(loader.out.ends_with("\n     The transmission was successful !\n")) << loader.out;
    EXPECT_EQ(loader.err.find("lost the port"), std::string::npos) << loader.err;
    EXPECT_FALSE(target.process().ended()) << "the board went with the loader";

    const QJsonObject report = target.finish();
    EXPECT_TRUE(report["eofReceived"].toBool());
    EXPECT_TRUE(reportMemory(report) == hexMemory(example("demo.hex")));
}

#ifdef MARLISK_CLI_PATH
// The production flow of the two programs: the loader puts the resident
// monitor into the board's RAM, then the flash programmer uploads the
// application to it and verifies it, all on one line.
TEST(OneBoard, TheLoaderStartsTheMonitorThenTheProgrammerUploadsAndVerifies)
{
    VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH),
                            {"--mode", "bootstrap", "--then-monitor", "--baud", "115200"});
    const ProgramRun loader = run(QUELLMARK_CLI_PATH,
        {"--port", target.device(), "--baud", "115200", "anywhere", example("demo.hex")});
    ASSERT_TRUE(loader.exit.exitedWith(kExitSuccess)) << loader.exit.code << "\n" << loader.out << loader.err;
    ASSERT_TRUE(target.awaitNote("monitor running"));

    TempFolder folder;
    std::string application(6000, '\0');
    for (std::size_t i = 0; i < application.size(); ++i)
        application[i] = static_cast<char>(i * 13 + i / 256);
    const std::string file = folder.write("app.bin", application);
    const std::vector<std::string> line{"--port", target.device(), "--baud", "115200"};
    auto with = [&line](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), line.begin(), line.end());
        return arguments;
    };
    const ProgramRun upload = run(MARLISK_CLI_PATH, with({"--send", "LOAD\\r", "upload", file}));
    ASSERT_TRUE(upload.exit.exitedWith(0)) << upload.err;
    ASSERT_TRUE(target.awaitNote("loaded 6000 bytes"));
    const ProgramRun verify = run(MARLISK_CLI_PATH, with({"verify", file}));
    EXPECT_TRUE(verify.exit.exitedWith(0)) << verify.err;
    EXPECT_EQ(verify.out, "6000 Bytes of Flash Data Verified Correct as Sent\n");

    const QJsonObject report = target.finish();
    EXPECT_TRUE(reportMemory(report) == hexMemory(example("demo.hex")));
    EXPECT_EQ(report["monitor"].toObject()["loaded"].toInt(), 6000);
}
#endif

}  // namespace
