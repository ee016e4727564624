// The link with the real frmStatus and frmVerify and the Qt event loop: the
// modal showings end when the link hides the windows, the Cancel buttons and
// the close buttons reach it while its loops run.

#include "frm_status.h"
#include "frm_verify.h"
#include "link_fakes.h"
#include "qt_link_adapters.h"
#include "scripted_file_dialog.h"
#include "scripted_terminal_port.h"
#include "serial.h"
#include "temp_folder.h"
#include "variables.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>


namespace {

// Runs Serial against the real windows and the Qt event pump, while the port, the file dialog and
// the controls are scripted. cmdUpload_Click and cmdVerify_Click do not return until the showing
// of their window has ended, so a test arranges the user's action with `when` first and makes the
// call after it.
class LinkWindowsTest : public ::testing::Test {
protected:
    LinkWindowsTest()
    {
        // Port notifications reach the link through this handler, which is how delivered bytes get
        // to a verification. The constructor body runs after the members are built, so the handler
        // can use `serial`.
        port.setCommHandler([this] { serial.SaxComm1_OnComm(); });
        variables.SerialPortNumber = 2;
        variables.BaudRate = "9600";
        EXPECT_TRUE(port.open().ok());
    }
    void programFile(const Bytes& contents)
    {
        variables.ProgramFile = folder_.writeBytes("program.bin", contents);
    }

    // Runs `action` from the event loop as soon as `ready` holds.
    void when(std::function<bool()> ready, std::function<void()> action)
    {
        // The timer is a child of `status`, so one whose condition is not met by the end of the
        // test is deleted with that window.
        auto* timer = new QTimer(&status);
        timer->setInterval(1);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, ready, action] {
            if (!ready())
                return;
            // Stopped before the action: the action may let events run while `ready` still holds,
            // and a running timer would then start it a second time.
            timer->stop();
            action();
        });
        timer->start();
    }

    static void pressEscape(QWidget& window)
    {
        // sendEvent delivers at once and takes no ownership, so the event can live on the stack.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
    }

    // Byte i is i * 13 + 7 modulo 256: 7, 20, 33, and at i = 20 the value 267 wraps to 11. Because
    // 13 is odd, 256 bytes in a row are all different, so a lost or swapped byte shows up in a
    // comparison.
    static Bytes pattern(std::size_t n)
    {
        Bytes bytes(n);
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 13 + 7);
        return bytes;
    }

    Variables variables;
    ScriptedTerminalPort port;
    ScriptedFileDialog dialog;
    FakeControls controls;
    RecordingReporter reporter;
    frmStatus status;
    frmVerify verify;
    QtEventPump events;
    // Declared after the members it is built from, because members are initialised in the order of
    // their declaration.
    Serial serial{variables, port, dialog, controls, reporter, status, verify, events};

private:
    TempFolder folder_;
};

TEST_F(LinkWindowsTest, UploadDataSendsTheFileAndClosesTheWindow)
{
    const Bytes contents = pattern(20000);
    programFile(contents);
    when([this] { return status.isVisible(); }, [this] { status.cmdOkDownload->click(); });
    serial.cmdUpload_Click();

    EXPECT_EQ(port.writtenBytes(), contents);
    EXPECT_FALSE(status.isVisible());
    EXPECT_EQ(status.windowTitle(), "Upload Control");
    EXPECT_EQ(status.lblStatus->text(), " Download Status - [20000 Bytes]");
    // The bar runs from 1 to size + 1, so a finished upload of 20000 bytes stops one short of the
    // maximum.
    EXPECT_EQ(status.pgStatus->minimum(), 1);
    EXPECT_EQ(status.pgStatus->maximum(), 20001);
    EXPECT_EQ(status.pgStatus->value(), 20000);
    EXPECT_TRUE(reporter.messages.empty());
}

TEST_F(LinkWindowsTest, CancelDuringTheTransferHidesTheWindowAndAllBytesGo)
{
    const Bytes contents = pattern(50000);
    programFile(contents);
    bool hiddenMidway = false;
    when([this] { return status.isVisible(); }, [this] { status.cmdOkDownload->click(); });
    // valueChanged is emitted from inside the progress update, which puts the Cancel click in the
    // middle of the transfer. Once the click has hidden the window, the visibility test keeps
    // later values from clicking again.
    QObject::connect(status.pgStatus, &QProgressBar::valueChanged, &status, [&](int value) {
        if (value > 10000 && status.isVisible()) {
            status.cmdCancelDownload->click();
            hiddenMidway = !status.isVisible() && serial.transferring();
        }
    });
    serial.cmdUpload_Click();

    EXPECT_TRUE(hiddenMidway);
    EXPECT_EQ(port.writtenBytes(), contents);
}

TEST_F(LinkWindowsTest, ClosingTheUploadWindowByItsFrameActsLikeCancel)
{
    programFile(pattern(10));
    when([this] { return status.isVisible(); }, [this] { status.close(); });
    serial.cmdUpload_Click();

    EXPECT_FALSE(status.isVisible());
    EXPECT_TRUE(port.writes().empty());
}

TEST_F(LinkWindowsTest, VerifyCollectsTheAnswerAndReports)
{
    const Bytes contents = pattern(5000);
    programFile(contents);
    Bytes answer{'U', 'F', 'D', 0x0D, 0x0A};
    answer.insert(answer.end(), contents.begin(), contents.end());
    // Capture mode shows that the verification is listening, so the answer is held back until
    // then.
    when([this] { return port.dataCaptureMode(); }, [this, answer] { port.deliver(answer); });
    serial.cmdVerify_Click();

    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].text, "5000 Bytes of Flash Data Verified Correct as Sent\r");
    EXPECT_FALSE(verify.isVisible());
    EXPECT_EQ(verify.windowTitle(), "Verify Flash Data");
    EXPECT_EQ(verify.lblVerifyReceivingData->text(), "Receiving Flash Data [5000 Bytes]");
    // The maximum is 5000 + 6. The value reached is the 5000 file bytes plus the 5 bytes that lead
    // the answer.
    EXPECT_EQ(verify.pgVerify->maximum(), 5006);
    EXPECT_EQ(verify.pgVerify->value(), 5005);
}

TEST_F(LinkWindowsTest, ClosingTheVerifyWindowByItsFrameAbandonsTheWait)
{
    programFile(pattern(100));
    when([this] { return port.dataCaptureMode(); }, [this] { verify.close(); });
    serial.cmdVerify_Click();

    EXPECT_TRUE(reporter.messages.empty());
    EXPECT_FALSE(verify.isVisible());
    EXPECT_FALSE(port.dataCaptureMode());
    EXPECT_EQ(serial.completionMarker(), "0");
}

TEST_F(LinkWindowsTest, EscapeInTheVerifyWindowAbandonsTheWait)
{
    programFile(pattern(100));
    when([this] { return port.dataCaptureMode(); }, [this] { pressEscape(verify); });
    serial.cmdVerify_Click();

    EXPECT_TRUE(reporter.messages.empty());
    EXPECT_FALSE(verify.isVisible());
    EXPECT_EQ(serial.completionMarker(), "0");
}

TEST_F(LinkWindowsTest, CancelButtonAbandonsTheWait)
{
    programFile(pattern(100));
    when([this] { return port.dataCaptureMode(); }, [this] { verify.cmdCancelVerify->click(); });
    serial.cmdVerify_Click();

    EXPECT_TRUE(reporter.messages.empty());
    EXPECT_FALSE(verify.isVisible());
}

}  // namespace
