// The window program's link with its real pieces (the terminal control over
// QSerialPort, frmStatus, frmVerify, the Qt event loop) against virtual-target's
// monitor on a pseudo-terminal, a board that stays: connect, LOAD and
// upload, disconnect, connect again with the board's words waiting in the
// line, verify, disconnect.

#include "child_process.h"
#include "frm_status.h"
#include "frm_verify.h"
#include "link_fakes.h"
#include "qt_link_adapters.h"
#include "qt_terminal_port.h"
#include "scripted_file_dialog.h"
#include "serial.h"
#include "temp_folder.h"
#include "terminal_view.h"
#include "variables.h"
#include "virtual_target_run.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class LinkPtyTest : public ::testing::Test {
protected:
    // Lets the event loop run until the terminal screen shows `text`, or the
    // deadline passes.
    bool screenShows(const QString& text, int timeoutMs = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            for (int row = 0; row < view.screenRows(); ++row)
                if (view.screenLine(row).contains(text))
                    return true;
            QEventLoop loop;
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return false;
    }

    TempFolder folder_;
    TerminalView view;
    QtTerminalPort port{&view};
    Variables variables;
    ScriptedFileDialog dialog;
    FakeControls controls;
    RecordingReporter reporter;
    frmStatus status;
    frmVerify verify;
    QtEventPump events;
    Serial serial{variables, port, dialog, controls, reporter, status, verify, events};
};

TEST_F(LinkPtyTest, ConnectUploadVerifyDisconnect)
{
    VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH), {"--mode", "monitor"});
    ASSERT_FALSE(target.device().empty()) << target.process().stderrText();
    port.setCommHandler([this] { serial.SaxComm1_OnComm(); });
    port.setPortName(target.device());
    port.setLineSettings("115200,n,8,1");
    view.resize(640, 400);

    serial.cmdConnect_Click();
    ASSERT_TRUE(port.isOpen()) << (reporter.messages.empty() ? "" : reporter.messages[0].text);
    ASSERT_TRUE(screenShows(">"));

    port.writeToLine({'L', 'O', 'A', 'D', 0x0D});
    ASSERT_TRUE(screenShows("READY"));
    const std::size_t length = 262144;
    Bytes contents(length);
    for (std::size_t i = 0; i < length; ++i)
        contents[i] = static_cast<std::uint8_t>((i * 7 + (i >> 8)) & 0xFF);
    variables.ProgramFile = folder_.writeBytes("program.bin", contents);
    QTimer::singleShot(0, &status, [this] { status.cmdOkDownload->click(); });
    serial.cmdUpload_Click();
    EXPECT_TRUE(reporter.messages.empty());
    ASSERT_TRUE(screenShows("OK 262144"));
    ASSERT_TRUE(target.awaitNote("loaded 262144 bytes"));

    // Disconnected, the board goes on: a carriage return from another
    // program brings its prompt, which waits in the line for the next
    // Connect.
    serial.cmdConnect_Click();
    ASSERT_FALSE(port.isOpen());
    const int other = ::open(target.device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(::write(other, "\r", 1), 1);
    ::close(other);
    ASSERT_TRUE(target.awaitNote("prompt"));
    port.writeToDisplay("\x1b[2J");
    serial.cmdConnect_Click();
    ASSERT_TRUE(port.isOpen());
    // Connect's own carriage return is answered, and nothing failed.
    ASSERT_TRUE(screenShows(">"));
    EXPECT_TRUE(reporter.messages.empty()) << reporter.messages[0].title << ": " << reporter.messages[0].text;
    reporter.messages.clear();

    QTimer::singleShot(0, &verify, [] {});
    serial.cmdVerify_Click();
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].title, "Verification Complete");
    EXPECT_EQ(reporter.messages[0].text, "262144 Bytes of Flash Data Verified Correct as Sent\r");
    EXPECT_FALSE(port.dataCaptureMode());

    serial.cmdConnect_Click();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(target.finish()["loaded"].toInt(), 262144);
}

// "Upload and verify" on a board whose line is slower than the
// pseudo-terminal takes the upload: the verification is asked for once the
// line has carried the file and the monitor has written it, so the command
// is taken as a command, and the report comes in the same step.
TEST_F(LinkPtyTest, UploadAndVerifyInOneStep)
{
    VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH), {"--mode", "monitor", "--baud", "115200"});
    ASSERT_FALSE(target.device().empty()) << target.process().stderrText();
    port.setCommHandler([this] { serial.SaxComm1_OnComm(); });
    port.setPortName(target.device());
    port.setLineSettings("115200,n,8,1");
    variables.BaudRate = "115200";
    view.resize(640, 400);
    serial.cmdConnect_Click();
    ASSERT_TRUE(port.isOpen()) << (reporter.messages.empty() ? "" : reporter.messages[0].text);
    port.writeToLine({'L', 'O', 'A', 'D', 0x0D});
    ASSERT_TRUE(screenShows("READY"));

    const std::size_t length = 16384;
    Bytes contents(length);
    for (std::size_t i = 0; i < length; ++i)
        contents[i] = static_cast<std::uint8_t>((i * 13 + (i >> 8)) & 0xFF);
    variables.ProgramFile = folder_.writeBytes("program.bin", contents);
    QTimer::singleShot(0, &status, [this] { status.cmdOkDownload->click(); });
    // A verification that never gets its answer is cancelled, not waited
    // for without end.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &verify, [this] {
        if (verify.isVisible())
            verify.cmdCancelVerify->click();
    });
    giveUp.start(30000);
    serial.UploadAndVerify();
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].title, "Verification Complete");
    EXPECT_EQ(reporter.messages[0].text, "16384 Bytes of Flash Data Verified Correct as Sent\r");
    serial.cmdConnect_Click();
    EXPECT_EQ(target.finish()["loaded"].toInt(), 16384);
}

// A port that cannot open is told once, as Connect's own failure; the port
// control's error notification raised by that very open shows no second box.
TEST_F(LinkPtyTest, ConnectToAPortThatCannotOpenShowsOneMessage)
{
    port.setErrorHandler([this](const std::string& reason) { serial.SaxComm1_OnError(reason); });
    port.setPortName(folder_.file("no-such-tty"));
    port.setLineSettings("9600,n,8,1");

    serial.cmdConnect_Click();
    // Whatever the failed open posted is handled too.
    QCoreApplication::processEvents();
    EXPECT_FALSE(port.isOpen());
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].title, "Connection Error");
    EXPECT_EQ(reporter.messages[0].text.rfind("Error Opening Serial Port " + folder_.file("no-such-tty")
                                                  + "\r\rError #  2001 - ",
                                              0),
              0u)
        << reporter.messages[0].text;
}

}  // namespace
