// The window's merged download against virtual-target, beside quellmark-cli's
// --merge-records 255 of the same file into a simulator of its own: the same
// log, the same records on the line and the same memory. The window runs on
// the program's own adapters; only its file dialog is scripted. As at start,
// nothing is asked; with "Check &before download" checked, a file with a
// finding that does not stop the download is let through with "Continue",
// and nothing else changes.

#include "child_process.h"
#include "hex_memory.h"
#include "log_box.h"
#include "main_form.h"
#include "modal_window_driver.h"
#include "preflight_box.h"
#include "qt_serial_port.h"
#include "qt_supervision_timer.h"
#include "quellmark_cli_e2e.h"
#include "scripted_file_dialog.h"
#include "temp_folder.h"
#include "virtual_target_run.h"
#include "port_lock.h"
#include "window_interrupts.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>

namespace {

using namespace std::chrono_literals;

// The window needs a screen; set before the test environment builds the
// application object.
[[maybe_unused]] const bool offscreen = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();

void trigger(MainForm& mainform, const char* name)
{
    auto* item = mainform.findChild<QAction*>(QString::fromLatin1(name));
    ASSERT_NE(item, nullptr) << name;
    item->trigger();
}

struct FileCase {
    const char* name;
    const char* appended; // to demo.hex
    bool checked; // "Check &before download"
    bool asked;
};
void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

class QuellmarkWindowMergedDownload : public ::testing::TestWithParam<FileCase> { };

TEST_P(QuellmarkWindowMergedDownload, GivesTheCommandLinesLogRecordsAndMemory)
{
    const std::string demo = example("demo.hex");
    TempFolder folder;
    std::ifstream in(demo, std::ios::binary);
    const std::string hex
        = folder.write("app.hex", std::string(std::istreambuf_iterator<char>(in), {}) + GetParam().appended);
    const std::vector<std::string> target { "--mode", "bootstrap", "--baud", "115200" };

    VirtualTargetRun cliTarget(builtProgram(VIRTUAL_TARGET_PATH), target);
    const ProgramRun cli = runToEnd(builtProgram(QUELLMARK_CLI_PATH),
        { "--port", cliTarget.device(), "--baud", "115200", "--merge-records", "255", "anywhere", hex }, 60s);
    const QJsonObject cliReport = cliTarget.finish();
    ASSERT_TRUE(cli.exit.exitedWith(kExitSuccess)) << cli.out << cli.err;

    VirtualTargetRun windowTarget(builtProgram(VIRTUAL_TARGET_PATH), target);
    DownloadSettings settings;
    std::string baudRateText = "9600";
    QtSerialPort COM;
    QtSupervisionTimer Timer { std::chrono::milliseconds { 2000 } };
    ScriptedFileDialog D1;
    ScriptedFileDialog D2;
    MainForm mainform(MainFormPorts { COM, Timer, D1, D2, settings, baudRateText });
    COM.setCommHandler([&] { mainform.engine().COM_OnComm(); });
    Timer.setExpiryHandler([&] { mainform.engine().Timer_Timer(); });
    mainform.show();

    // As the user goes: the port from the list, the rate, merging, the file.
    mainform.setListedPorts({ { QStringLiteral("target"), QString::fromStdString(windowTarget.device()) } });
    trigger(mainform, "port_target");
    mainform.setRateAsker(
        [](QWidget*, const QString&, const QString&) { return std::optional(QStringLiteral("115200")); });
    trigger(mainform, "otherRate_");
    trigger(mainform, "merge_");
    if (GetParam().checked)
        trigger(mainform, "check_");
    QSignalSpy ended(&mainform, &MainForm::sessionFinished);
    D1.choose(hex);
    const bool asked = whileModalOpen<PreflightBox>([&] { trigger(mainform, "main_"); },
        [](PreflightBox& box) {
            if (auto* go = box.findChild<QPushButton*>(QStringLiteral("continue")))
                go->click();
        });
    EXPECT_EQ(asked, GetParam().asked);
    ASSERT_TRUE(ended.wait(60000)) << mainform.dialog().text().toStdString();
    // The port closes in the background once the session has ended.
    EXPECT_TRUE(COM.waitUntilClosed().ok());
    const QJsonObject windowReport = windowTarget.finish();

    EXPECT_EQ(mainform.dialog().text(), QString::fromLatin1(cli.out));
    EXPECT_EQ(windowReport["lineBaud"].toInt(), 115200);
    EXPECT_EQ(windowReport["recordLengths"], cliReport["recordLengths"]);
    EXPECT_LT(windowReport["records"].toInt(), 30) << "the lines went alone";
    EXPECT_EQ(windowReport["registers"], cliReport["registers"]);
    EXPECT_TRUE(windowReport["errors"].toArray().isEmpty());
    const MemoryMap memory = reportMemory(windowReport);
    EXPECT_TRUE(memory == reportMemory(cliReport)) << "the window's memory differs from the command line's";
    EXPECT_TRUE(memory == hexMemory(demo)) << "the memory differs from the file";
}

INSTANTIATE_TEST_SUITE_P(Files, QuellmarkWindowMergedDownload,
    // A line after the end: never sent, the transfer ends at the end-of-file
    // record before it.
    ::testing::Values(FileCase { "lineAfterTheEndUnchecked", ":0400000001020304F2\r\n", false, false },
        FileCase { "lineAfterTheEndChecked", ":0400000001020304F2\r\n", true, true }),
    [](const auto& info) { return std::string(info.param.name); });

// A signal during a download ends the program as its own way out does: the
// event loop returns 128 + the signal, then the window and its port go as
// main() lets them go, and the port's lock file with them.
TEST(QuellmarkWindowSignal, DuringADownloadEndsTheLoopAndFreesThePort)
{
    VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH), { "--mode", "bootstrap", "--baud", "9600" });
    InterruptWatch watch;
    endEventLoopOnInterrupt(watch);
    {
        DownloadSettings settings;
        std::string baudRateText = "9600";
        auto COM = std::make_unique<QtSerialPort>();
        QtSupervisionTimer Timer { std::chrono::milliseconds { 2000 } };
        ScriptedFileDialog D1;
        ScriptedFileDialog D2;
        auto mainform = std::make_unique<MainForm>(MainFormPorts { *COM, Timer, D1, D2, settings, baudRateText });
        COM->setCommHandler([&] { mainform->engine().COM_OnComm(); });
        Timer.setExpiryHandler([&] { mainform->engine().Timer_Timer(); });
        mainform->show();
        mainform->setListedPorts({ { QStringLiteral("target"), QString::fromStdString(target.device()) } });
        trigger(*mainform, "port_target");
        D1.choose(example("demo.hex"));

        bool raised = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!raised && COM->isOpen() && findPortLock(target.device())) {
                raised = true;
                std::raise(SIGTERM);
            }
        });
        poll.start();
        QTimer::singleShot(0, [&] { trigger(*mainform, "main_"); });
        QTimer::singleShot(60000, [] { QCoreApplication::exit(-1); });
        EXPECT_EQ(QCoreApplication::exec(), 143);
        EXPECT_TRUE(raised);
        mainform.reset();
        COM.reset();
    }
    EXPECT_FALSE(findPortLock(target.device()).has_value()) << "the port's lock file was left behind";
}

} // namespace
