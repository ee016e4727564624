// frmMain's buttons and the terminal control's notifications run the link.

#include "frm_main.h"
#include "frm_status.h"
#include "frm_verify.h"
#include "recording_message_reporter.h"
#include "scripted_file_dialog.h"
#include "scripted_terminal_port.h"
#include "temp_folder.h"
#include "variables.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>


namespace {

// Drives a whole frmMain over a scripted port and dialog. Buttons and menu items are triggered as
// a user would, and the results are read from the port's record, the reporter and the window's own
// widgets.
class MainWindowLinkTest : public ::testing::Test {
protected:
    MainWindowLinkTest()
    {
        // Built in the body and not in an initialiser, because `folder_` is declared after
        // `window` and does not exist yet when `window` is initialised.
        window = std::make_unique<frmMain>(variables, port, nullptr, dialog, reporter, folder_.folder());
    }
    ~MainWindowLinkTest() override
    {
        // Members are destroyed in reverse order, which would remove `folder_` while the window
        // still exists. Resetting here ends the window before the folder and the objects it was
        // given.
        window.reset();
    }

    std::string programFile(const Bytes& contents)
    {
        return folder_.writeBytes("program.bin", contents);
    }

    // Runs `action` from the event loop once `ready` holds.
    void when(std::function<bool()> ready, std::function<void()> action)
    {
        // As a child of the window, a timer that is still polling ends with it.
        auto* timer = new QTimer(window.get());
        timer->setInterval(1);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, ready, action] {
            if (ready()) {
                // The timer stops first so that events let through by the action cannot start the
                // action again.
                timer->stop();
                action();
            }
        });
        timer->start();
    }

    // Searches the window's children recursively by type and gives null if there is none, which is
    // why a test asserts on the result before using it.
    template <typename W>
    W* child()
    {
        return window->findChild<W*>();
    }

    Variables variables;
    ScriptedTerminalPort port;
    ScriptedFileDialog dialog;
    RecordingReporter reporter;
    std::unique_ptr<frmMain> window;

private:
    TempFolder folder_;
};

TEST_F(MainWindowLinkTest, ConnectUploadVerifyDisconnect)
{
    window->cmdConnect->click();
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(window->cmdConnect->text(), "Disconnect");
    EXPECT_TRUE(window->cmdUpload->isEnabled());
    // Connecting sends a single carriage return. The record is cleared afterwards so that the next
    // comparison sees the upload's bytes alone.
    EXPECT_EQ(port.writes(), std::vector<Bytes>{Bytes{0x0D}});
    port.forgetRecord();

    const Bytes contents{0x00, 0x0D, 0xFF, 0x41};
    variables.ProgramFile = programFile(contents);
    auto* status = child<frmStatus>();
    ASSERT_NE(status, nullptr);
    // Arranged before the click on cmdUpload, since that click returns only after the upload
    // window has closed. The pointer is captured by value because the timer keeps its own copy of
    // the lambda.
    when([status] { return status->isVisible(); }, [status] { status->cmdOkDownload->click(); });
    window->cmdUpload->click();
    EXPECT_EQ(port.writtenBytes(), contents);
    EXPECT_EQ(window->StatusBar1Panel[0]->text().toStdString(), variables.ProgramFile);
    port.forgetRecord();

    Bytes answer{'U', 'F', 'D', 0x0D, 0x0A};
    answer.insert(answer.end(), contents.begin(), contents.end());
    when([this] { return port.dataCaptureMode(); }, [this, answer] { port.deliver(answer); });
    window->cmdVerify->click();
    // Comparing the whole list also proves that the connection and the upload before it reported
    // nothing.
    EXPECT_EQ(reporter.messages, (std::vector<ShownMessage>{{"Verification Complete",
                                                             "4 Bytes of Flash Data Verified Correct as Sent\r",
                                                             MessageIcon::Information}}));

    window->cmdConnect->click();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(window->cmdConnect->text(), "Connect");
    EXPECT_FALSE(window->cmdUpload->isEnabled());
    // The last text sent to the display is the ANSI sequence that erases the screen.
    EXPECT_EQ(port.display().back(), "\x1b[2J");
}

// "&Tools" > "&Upload and verify": the upload's window, then the
// verification's and its report, in one step; while the line settles in
// between, the window takes no other command.
TEST_F(MainWindowLinkTest, UploadAndVerifyFromTheToolsMenu)
{
    window->cmdConnect->click();
    port.forgetRecord();
    const Bytes contents{0x00, 0x0D, 0xFF, 0x41};
    variables.ProgramFile = programFile(contents);
    auto* status = child<frmStatus>();
    when([status] { return status->isVisible(); }, [status] { status->cmdOkDownload->click(); });
    bool heldOff = false;
    // Polls for the moment the menu bar is disabled, which falls inside the wait between the two
    // steps. The flag stays false if that moment does not come or if both the Verify button and
    // the central widget are still enabled then.
    when([this] { return !window->menuBar()->isEnabled(); },
         [this, &heldOff] { heldOff = !window->cmdVerify->isEnabled() || !window->centralWidget()->isEnabled(); });
    Bytes answer{'U', 'F', 'D', 0x0D, 0x0A};
    answer.insert(answer.end(), contents.begin(), contents.end());
    when([this] { return port.dataCaptureMode(); }, [this, answer] { port.deliver(answer); });

    auto* item = window->findChild<QAction*>(QStringLiteral("ID_UploadAndVerify"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "&Upload and verify");
    // trigger() runs the upload, the wait and the verification before it returns, so the three
    // timers above must already be running.
    item->trigger();

    Bytes sent = contents;
    // The command sent to the board is the first four bytes of its echo, without the line feed.
    // The port's record is therefore 4 file bytes followed by 'U', 'F', 'D' and 0x0D, 8 in all.
    sent.insert(sent.end(), answer.begin(), answer.begin() + 4);
    EXPECT_EQ(port.writtenBytes(), sent);
    EXPECT_TRUE(heldOff);
    EXPECT_TRUE(window->menuBar()->isEnabled());
    EXPECT_TRUE(window->centralWidget()->isEnabled());
    EXPECT_EQ(reporter.messages, (std::vector<ShownMessage>{{"Verification Complete",
                                                             "4 Bytes of Flash Data Verified Correct as Sent\r",
                                                             MessageIcon::Information}}));
}

TEST_F(MainWindowLinkTest, UnpluggedPortGivesTheButtonsBack)
{
    window->cmdConnect->click();
    port.unplug();
    EXPECT_EQ(window->cmdConnect->text(), "Connect");
    EXPECT_FALSE(window->cmdUpload->isEnabled());
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].title, "Connection Error");
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(reporter.messages[0].text.rfind("Error On Serial Port ", 0), 0u) << reporter.messages[0].text;
}

}  // namespace
