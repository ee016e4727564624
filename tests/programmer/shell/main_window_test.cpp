/*
 * Drives the real main window against a scripted port, file dialog and message reporter, and
 * checks what the user would see and what the port is told. A test first writes a settings file
 * into its own temporary folder if it needs one, then calls start(), which builds the window and
 * runs its start-up. After that it triggers menu actions and compares the port's record, the
 * status panels, the reported messages and the settings written back. Tests about leaving also
 * check the order of draining, closing and saving. One test uses the real terminal port instead,
 * to cover destruction order.
 */
#include "frm_main.h"
#include "qt_app.h"
#include "qt_terminal_port.h"
#include "recording_message_reporter.h"
#include "scripted_file_dialog.h"
#include "scripted_terminal_port.h"
#include "temp_folder.h"
#include "terminal_view.h"
#include "variables.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The terminal escape sequence that erases the whole screen.
const std::string kClear = "\x1b[2J";

// The window is not built with the fixture, because it reads its settings while being built and a
// test must be able to write them first. It is declared last, as it keeps using the objects above
// it.
struct MainWindowTest : testing::Test {
    TempFolder folder;
    Variables variables;
    ScriptedTerminalPort port;
    ScriptedFileDialog dialog;
    RecordingReporter reporter;
    std::unique_ptr<frmMain> window;

    MainWindowTest() { testApplication(); }
    ~MainWindowTest() override
    {
        // Tests that do not exit leave no settings behind either way.
        window.reset();
    }

    // The null is the place of the terminal widget, which the scripted port does not need. The
    // temporary folder serves as the settings folder, so no user's settings are touched.
    void start() { window = std::make_unique<frmMain>(variables, port, nullptr, dialog, reporter, folder.folder()); }
    // Panels are numbered from 1 here and from 0 in the window's array, so panel(3) reads
    // StatusBar1Panel[2].
    std::string panel(int number) const { return window->StatusBar1Panel[number - 1]->text().toStdString(); }
    // Goes through the menu's own action, so the connection from the menu to the tool handler is
    // tested too. A failed ASSERT_NE leaves this helper but not the calling test.
    void tool(const char* id)
    {
        auto* action = window->findChild<QAction*>(QString::fromLatin1(id));
        ASSERT_NE(action, nullptr) << id;
        action->trigger();
    }
    // A twip is 1/1440 inch, so at 96 dots per inch 5685 twips are 5685 * 96 / 1440 = 379 pixels.
    // This is for horizontal measures; vertical ones need logicalDpiY().
    int pixelsX(double twips) const { return static_cast<int>(std::lround(twips * window->logicalDpiX() / 1440.0)); }
};

TEST_F(MainWindowTest, StartUpSetsUpTheTerminalAndShowsTheWindow)
{
    start();

    // Compared as a whole, so an added, missing or reordered call fails the test.
    const std::vector<std::string> expected = {
        "setPortNumber 2",   "setLineSettings 9600,n,8,1", "setSetting 1 1048576", "setSetting 2 1048576",
        "setSetting 3 9",    "setSettingText 4 ",          "writeToDisplay " + kClear,
        "setSetting 5 1000", "setSetting 6 500",           "giveFocus"};
    EXPECT_EQ(port.calls(), expected);
    // Start-up configures the port but leaves opening it to the Connect button.
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "QMX Corbanet Flash Programmer");
    EXPECT_EQ(window->cmdConnect->text(), "&Connect");
    EXPECT_EQ(window->cmdUpload->text(), "&Upload Program");
    EXPECT_FALSE(window->cmdUpload->isEnabled());
    EXPECT_EQ(window->cmdVerify->text(), "&Verify Data");
    EXPECT_TRUE(window->cmdVerify->isEnabled());
    EXPECT_EQ(window->frControls->title(), "Controls");
    EXPECT_EQ(window->lblVersionInfo->text(), "Version Info");
    EXPECT_EQ(window->txtVersionInfo->text(), "Ver 1.23 - 09/05/06");
    for (const char* name : {"SaxComm1", "frControls", "cmdConnect", "cmdUpload", "cmdVerify", "lblVersionInfo",
                             "txtVersionInfo", "StatusBar1", "SSActiveToolBars1"})
        EXPECT_NE(window->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;

    EXPECT_EQ(panel(1), "No File Selected");
    EXPECT_EQ(panel(2), "0Bytes ");
    EXPECT_EQ(panel(3), " COM2  (9600 - 8N1 ) ");
    // The clock's text changes from run to run, so it is just checked for being there.
    EXPECT_FALSE(panel(4).empty());
    EXPECT_EQ(window->StatusBar1Panel[0]->toolTip(), "Path To Binary File To Be Downloaded To Target");
    EXPECT_EQ(window->StatusBar1Panel[2]->toolTip(), "Serial Port Settings (Set In marlisk.ini File)");
    EXPECT_EQ(window->StatusBar1Panel[3]->toolTip(), "Local PC Time");
    EXPECT_TRUE(reporter.messages.empty());
}

TEST_F(MainWindowTest, ReplacedRateReachesPortAndStatusBar)
{
    // A rate of 300 is not accepted and 9600 takes its place, while port number 3 is kept. Both
    // the port and the status bar must show the replacement.
    folder.write("Marlisk.ini", "[CONFIGURATION]\nSerial Port=3\nBaud Rate=300\nLast File=\n");
    start();
    EXPECT_EQ(port.calls()[0], "setPortNumber 3");
    EXPECT_EQ(port.calls()[1], "setLineSettings 9600,n,8,1");
    EXPECT_EQ(panel(3), " COM3  (9600 - 8N1 ) ");
}

TEST_F(MainWindowTest, SerialDeviceTakesThePlaceOfTheNumber)
{
    folder.write("Marlisk.ini", "[CONFIGURATION]\nSerial Port=1\nBaud Rate=115200\nSerial Device=/dev/ttyUSB0\n");
    start();
    EXPECT_EQ(port.calls()[0], "setPortNumber 1");
    // The number is still set first and the device name follows it, so the name has the last word.
    // The panel then shows the device where it would show COM1.
    EXPECT_EQ(port.calls()[1], "setPortName /dev/ttyUSB0");
    EXPECT_EQ(port.calls()[2], "setLineSettings 115200,n,8,1");
    EXPECT_EQ(panel(3), " /dev/ttyUSB0  (115200 - 8N1 ) ");
}

TEST_F(MainWindowTest, StartUpFailureIsReportedAndLeavesTheRestAsBuilt)
{
#ifdef _WIN32
    GTEST_SKIP() << "the system's file lookup reads every bad path as a missing file";
#endif
    // A path too long to look up makes measuring the program file fail.
    folder.write("Marlisk.ini", "[CONFIGURATION]\nSerial Port=1\nLast File=/" + std::string(5000, 'a') + "\n");
    start();

    // The failure is caught and reported once during construction, so start() returns normally and
    // the window can be examined.
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].title, "Initialization Error");
    // rfind with position 0 matches at the very start or not at all, which makes this a prefix
    // test. The words after the error number come from the system and are left open.
    EXPECT_EQ(reporter.messages[0].text.rfind("QMX Corbanet Programmer Initialization Error\r\rError #  1006 - ", 0), 0u)
        << reporter.messages[0].text;
    EXPECT_TRUE(window->isVisible());
    // The program file is measured before the port is set up, so a failure there leaves the port
    // untouched. The texts below are those the controls were built with; a good start-up replaces
    // them, for example 1.10 with 1.23.
    EXPECT_TRUE(port.calls().empty());
    EXPECT_EQ(window->txtVersionInfo->text(), "Ver 1.10 - 04/01/2002");
    EXPECT_TRUE(window->cmdUpload->isEnabled());
    EXPECT_EQ(panel(1), "Filename");
    EXPECT_EQ(panel(2), "0");
    EXPECT_EQ(panel(3), "Port[NC]");
}

TEST_F(MainWindowTest, MenusCarryCaptionsAndToolIds)
{
    start();
    // The menus are flattened into one string of caption=id pairs, with a dash for a separator, so
    // captions, ids and order are checked together. A top menu keeps its id in data(), an entry in
    // objectName().
    QStringList seen;
    for (QAction* top : window->menuBar()->actions()) {
        seen << top->text() + "=" + top->data().toString();
        for (QAction* entry : top->menu()->actions())
            seen << (entry->isSeparator() ? QStringLiteral("-") : entry->text() + "=" + entry->objectName());
    }
    EXPECT_EQ(seen.join(QLatin1Char(' ')).toStdString(),
              "&File=ID_File &Select File=ID_SelectFile Clear Display=ID_ClearDisplay - E&xit=ID_Exit "
              "&Tools=ID_Tools &Upload and verify=ID_UploadAndVerify "
              "&Help=ID_Help Co&ntents=ID_Contents - &About=ID_About");
    EXPECT_EQ(window->menuBar()->accessibleName(), "Main Menu");
}

TEST_F(MainWindowTest, ClearDisplayTouchesOnlyTheDisplay)
{
    folder.write("p.bin", "12345");
    folder.write("Marlisk.ini", "[CONFIGURATION]\nSerial Port=4\nBaud Rate=38400\nLast File=" + folder.file("p.bin") + "\n");
    start();
    // Marks the port open without the Connect button, so none of the connecting steps run.
    port.markOpen();
    port.forgetRecord();

    tool("ID_ClearDisplay");

    // Setting 6 goes to 0 and then back to 500, the value it got at start-up, so clearing leaves
    // it as it was.
    EXPECT_EQ(port.calls(), (std::vector<std::string>{"writeToDisplay " + kClear, "setSetting 6 0", "setSetting 6 500"}));
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(variables.ProgramFile, folder.file("p.bin"));
    EXPECT_EQ(panel(1), folder.file("p.bin"));
    EXPECT_EQ(panel(2), "5Bytes ");
    EXPECT_EQ(panel(3), " COM4  (38400 - 8N1 ) ");
}

TEST_F(MainWindowTest, ExitWhileConnectedClosesThePortBeforeWritingSettings)
{
    start();
    port.markOpen();
    port.forgetRecord();
    // Starts as true so that the test also fails if the close callback is not called.
    bool settingsExistedAtClose = true;
    // Looks for the settings file at the moment of closing. Finding none there and one after the
    // exit proves the order.
    port.onClose([&] { settingsExistedAtClose = std::filesystem::exists(folder.file("Marlisk.ini")); });

    tool("ID_Exit");

    EXPECT_EQ(port.calls(), std::vector<std::string>{"close"});
    EXPECT_FALSE(settingsExistedAtClose);
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(window->isVisible());
    // The system's line ends, which the settings file's own tests check.
    std::string written = folder.read("Marlisk.ini");
    // Carriage returns are dropped so that the searches below, written with plain line feeds,
    // match on Windows too.
    std::erase(written, '\r');
    // The number is left out because the window's place depends on the system.
    EXPECT_NE(written.find("[SCREEN INFO]\nMain Left="), std::string::npos) << written;
    EXPECT_NE(written.find("[CONFIGURATION]\nSerial Port=2\nBaud Rate=9600\nLast File=\n"), std::string::npos)
        << written;
    EXPECT_TRUE(reporter.messages.empty());
}

TEST_F(MainWindowTest, ExitRightAfterAnUploadLetsTheQueuedEndLeaveThenClosesThenWritesSettings)
{
    start();
    port.markOpen();
    port.holdWrites(true);
    ASSERT_TRUE(port.writeToLine(Bytes(4096, 0x55)));  // the end of an upload, still queued
    port.forgetRecord();
    std::vector<std::string> order;
    // Starts as true, so a drain step that does not run fails the check as well.
    bool controlsUsableWhileDraining = true;
    // As with a real port, the queue empties only while events are handled.
    QTimer::singleShot(0, window.get(), [&] {
        // While the exit waits, both the Connect button and the menu must be disabled, or the user
        // could start another command in the middle of it.
        controlsUsableWhileDraining = window->cmdConnect->isEnabled() || window->menuBar()->isEnabled();
        port.drainQueue();
        order.push_back("drained");
    });
    port.onClose([&] {
        order.push_back("close with " + std::to_string(port.bytesToWrite()) + " bytes queued");
        order.push_back(std::filesystem::exists(folder.file("Marlisk.ini")) ? "settings written" : "no settings yet");
    });

    tool("ID_Exit");
    // Checked after the exit has returned, which places saving last in the list.
    if (std::filesystem::exists(folder.file("Marlisk.ini")))
        order.push_back("settings written");

    EXPECT_EQ(order, (std::vector<std::string>{"drained", "close with 0 bytes queued", "no settings yet",
                                               "settings written"}));
    EXPECT_FALSE(controlsUsableWhileDraining);
    EXPECT_EQ(port.calls(), std::vector<std::string>{"close"});
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(reporter.messages.empty());
}

TEST_F(MainWindowTest, ExitWithAPortThatTakesNothingMoreStillClosesAndWritesSettings)
{
    start();
    port.markOpen();
    port.holdWrites(true);
    ASSERT_TRUE(port.writeToLine(Bytes(4096, 0x55)));
    // Events keep coming (bytes arriving, a ticking clock), so every bounded
    // wait ends at once and the test does not wait out the bound's time.
    QTimer ticker;
    // An interval of 0 fires each time the event loop comes round, so there is always an event to
    // end a wait.
    ticker.setInterval(0);
    ticker.start();

    tool("ID_Exit");

    EXPECT_FALSE(port.isOpen());
    // Giving up on the queue must lead to exactly one close, not one for each failed wait.
    EXPECT_EQ(port.closeCount(), 1);
    EXPECT_TRUE(std::filesystem::exists(folder.file("Marlisk.ini")));
    EXPECT_FALSE(window->isVisible());
}

// Started and left at once, by the Exit tool or the close box, on the
// program's own terminal port that was never opened: the window, then the
// port go, as main() lets them go.
TEST(MarliskLeaving, AtOnceByEachWayOutWithThePortNeverOpened)
{
    testApplication();
    // Both ways out get fresh objects and a fresh folder, so the settings file found at the end
    // was written in this pass.
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Exit tool");
        TempFolder folder;
        Variables variables;
        // Handed to both the port and the window, and not deleted by the test.
        auto* terminal = new TerminalView;
        auto port = std::make_unique<QtTerminalPort>(terminal);
        ScriptedFileDialog dialog;
        RecordingReporter reporter;
        auto window = std::make_unique<frmMain>(variables, *port, terminal, dialog, reporter, folder.folder());
        if (closeBox) {
            EXPECT_TRUE(window->close());
        } else {
            auto* exit = window->findChild<QAction*>(QStringLiteral("ID_Exit"));
            ASSERT_NE(exit, nullptr);
            exit->trigger();
        }
        EXPECT_FALSE(window->isVisible());
        // The window holds a reference to the port, so it has to go first. Local objects declared
        // in the same order would be destroyed the same way.
        window.reset();
        port.reset();
        EXPECT_TRUE(std::filesystem::exists(folder.file("Marlisk.ini")));
        EXPECT_TRUE(reporter.messages.empty());
    }
}

TEST_F(MainWindowTest, ToolIdsAreComparedExactly)
{
    start();
    port.forgetRecord();
    // The handler is called directly because the menu can send only ids it has. The first two
    // differ from the Exit id by case and by a trailing blank; ID_Contents and ID_File are real
    // ids that must do nothing.
    for (const char* id : {"id_exit", "ID_Exit ", "ID_Contents", "ID_File", ""})
        window->SSActiveToolBars1_ToolClick(QString::fromLatin1(id));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(port.calls().empty());
    EXPECT_EQ(dialog.openShows(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.file("Marlisk.ini")));
    EXPECT_TRUE(reporter.messages.empty());
}

TEST_F(MainWindowTest, SelectFileFromTheMenu)
{
    // One byte more than an unsigned 16-bit length can hold; such a length would wrap to 0.
    folder.write("image.bin", std::string(65536, '\0'));
    start();
    // The answer is set beforehand because the dialog is shown and answered within the menu call.
    dialog.choose(folder.file("image.bin"));

    tool("ID_SelectFile");

    EXPECT_EQ(dialog.openShows(), 1);
    EXPECT_EQ(panel(1), folder.file("image.bin"));
    EXPECT_EQ(panel(2), "65536Bytes ");
    EXPECT_EQ(variables.ProgramFileLength, 65536);
}

TEST_F(MainWindowTest, AboutShowsNameAndVersion)
{
    start();
    tool("ID_About");
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].icon, MessageIcon::Information);
    EXPECT_NE(reporter.messages[0].text.find("Ver 1.23 - 09/05/06"), std::string::npos);
}

TEST_F(MainWindowTest, LayoutFollowsTheSizeAndKeepsTheMinimum)
{
    start();
    const double dpi = window->logicalDpiX();

    window->resize(20, 20);
    // The correction of the size and the new layout may arrive as events, so they are let through
    // before measuring.
    QCoreApplication::processEvents();
    // The minimum applies to the outer window, borders and title bar included, hence
    // frameGeometry() and not width().
    EXPECT_GE(window->frameGeometry().width() * 1440.0 / dpi, 5000);
    EXPECT_GE(window->frameGeometry().height() * 1440.0 / window->logicalDpiY(), 3000);
    // At the minimum width the frame is narrower than 10245 twips, so the version fields keep
    // their fixed places.
    EXPECT_EQ(window->txtVersionInfo->x(), pixelsX(5685));
    EXPECT_EQ(window->lblVersionInfo->x(), pixelsX(4485));

    window->resize(pixelsX(14000), 600);
    QCoreApplication::processEvents();
    // Borders add to the requested width, so the outer width is read back. For 14000 twips the
    // frame would be 13640 wide, beyond 10245, and the version text would sit at 13640 - 4575 =
    // 9065.
    const double width = window->frameGeometry().width() * 1440.0 / dpi;
    EXPECT_EQ(window->SaxComm1->pos(), QPoint(0, 0));
    EXPECT_EQ(window->SaxComm1->width(), pixelsX(width - 120));
    EXPECT_EQ(window->frControls->width(), pixelsX(width - 360));
    EXPECT_EQ(window->txtVersionInfo->x(), pixelsX(width - 360 - 4575));
    // The gap of 105 twips, 7 pixels at 96 dots per inch, is measured from the height the terminal
    // really has, which may differ from the one it was asked to take.
    EXPECT_EQ(window->frControls->y(),
              window->SaxComm1->height() + static_cast<int>(std::lround(105 * window->logicalDpiY() / 1440.0)));
}

TEST_F(MainWindowTest, NarrowWindowFromSettingsIsWidenedAtFirstLayout)
{
    // Only the width is below its minimum, so this shows that a saved size is corrected without
    // the user resizing anything.
    folder.write("Marlisk.ini", "[SCREEN INFO]\nMain Left=0\nMain Top=0\nMain Width=100\nMain Height=4000\n");
    start();
    QCoreApplication::processEvents();
    EXPECT_GE(window->frameGeometry().width() * 1440.0 / window->logicalDpiX(), 5000);
}

TEST_F(MainWindowTest, TabOrderAndVersionTextClick)
{
    start();
    std::vector<QWidget*> stops;
    // Follows the focus chain and keeps the widgets that Tab can reach. The chain is a ring, so
    // with one to four such widgets the walk would come round and list one twice, which the
    // comparison catches.
    for (QWidget* w = window->txtVersionInfo; stops.size() < 5; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            stops.push_back(w);
    EXPECT_EQ(stops, (std::vector<QWidget*>{window->txtVersionInfo, window->cmdUpload, window->cmdConnect,
                                            window->cmdVerify, window->SaxComm1}));

    window->activateWindow();
    // A widget has keyboard focus only in the active window, so the click has to wait until the
    // system has activated it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::mouseClick(window->txtVersionInfo, Qt::LeftButton);
    EXPECT_TRUE(window->cmdConnect->hasFocus());
}

}  // namespace
