// The main window: its menus, port and baud choice, the session gate on the
// menus, the log box, the about box and the end of the program.

#include "quellmark_fixture.h"

#include "quellmark_program.h"

#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

namespace {

// Takes the tests past the settings window, which is open when the program starts and keeps the
// main window from showing until it is left.
class MainWindowTest : public QuellmarkTest {
protected:
    void SetUp() override
    {
        QuellmarkTest::SetUp();
        bus().close(); // leave the settings window: the main window shows
    }
};

TEST_F(MainWindowTest, ShowsItsMenuTreeWithCaptionsAndMarks)
{
    EXPECT_TRUE(mainform.isVisible());
    EXPECT_EQ(mainform.objectName(), "mainform");
    EXPECT_EQ(mainform.windowTitle(), "HALVORN - Quellmark");
    // The window is meant to have no maximize button, so the hint must be absent from its flags.
    EXPECT_FALSE(mainform.windowFlags() & Qt::WindowMaximizeButtonHint);

    QStringList top;
    for (QAction* a : mainform.menuBar()->actions())
        top << a->text();
    EXPECT_EQ(top,
        (QStringList { "&Exit", "&Download Hex-File", "&Communication-Settings", "&Download-Settings" }));
    EXPECT_EQ(captions("exit_"), (QStringList { "&About Quellmark", "-", "&Finish Quellmark" }));
    // The items after the original ones are this program's own additions.
    EXPECT_EQ(captions("download_"),
        (QStringList { "Main program in Internal RAM", "-", "&Main program anywhere in the RAM", "-",
            "&Proper Bootstrap-file (32 bytes)", "-", "Merge &records", "Check &before download" }));
    EXPECT_EQ(captions("settings_"), (QStringList { "&Port ", "-", "&Baudrate", "-", "Boot &entry..." }));
    EXPECT_EQ(captions("port_"), (QStringList { "COM &1", "-", "COM &2", "-", "&Network port..." }));
    EXPECT_EQ(captions("baudrate_"), (QStringList { "2400", "4800", "9600", "14400", "19200", "-", "&Other rate..." }));
    EXPECT_EQ(captions("options_"), (QStringList { "&Load and Modify" }));
    EXPECT_EQ(checkedItems("port_"), (QStringList { "com1_" }));
    EXPECT_EQ(checkedItems("baudrate_"), (QStringList { "b9" }));
    EXPECT_EQ(checkedItems("download_"), QStringList {});
    EXPECT_EQ(checkedItems("settings_"), QStringList {});
    EXPECT_EQ(COM.portName(), SerialPort::portNameForNumber(1));
    EXPECT_TRUE(mainform.dialog().text().isEmpty());
}

// Every access key picks one item of its menu, the same one as before the
// added items: a key shared within a menu would only move the highlight.
TEST_F(MainWindowTest, AccessKeysEachPickTheirOwnItem)
{
    // Maps an access key to the names of the items that carry it. "&Main program anywhere in the
    // RAM" has the mnemonic Alt+M, which is filed under "M"; captions without an ampersand,
    // separators among them, have no mnemonic and are left out. The names are gathered in a list
    // so that two items sharing a key both appear in the comparison. An entry that opens a submenu
    // is named after that menu.
    const auto keysOf = [](const QList<QAction*>& actions) {
        QMap<QString, QStringList> keys;
        for (QAction* a : actions) {
            const QKeySequence key = QKeySequence::mnemonic(a->text());
            if (!key.isEmpty()) {
                const QString name = a->menu() ? a->menu()->objectName() : a->objectName();
                keys[key.toString().remove(QStringLiteral("Alt+"))] << name;
            }
        }
        return keys;
    };
    using Keys = QMap<QString, QStringList>;
    // The menu bar's two D's are the original program's own; Qt cycles between them.
    EXPECT_EQ(keysOf(mainform.menuBar()->actions()),
        (Keys { { "E", { "exit_" } }, { "D", { "download_", "options_" } }, { "C", { "settings_" } } }));
    const struct {
        const char* menu;
        Keys keys;
    } menus[] = {
        { "exit_", { { "A", { "about" } }, { "F", { "finish_" } } } },
        { "download_",
            { { "M", { "main_" } }, { "P", { "proper_" } }, { "R", { "merge_" } }, { "B", { "check_" } } } },
        { "settings_", { { "P", { "port_" } }, { "B", { "baudrate_" } }, { "E", { "bootEntry_" } } } },
        { "port_", { { "1", { "com1_" } }, { "2", { "com2_" } }, { "N", { "network_" } } } },
        { "baudrate_", { { "O", { "otherRate_" } } } },
        { "options_", { { "L", { "extBus_" } } } },
    };
    // The maps are compared whole, so a new item with an access key must be added to the table
    // above even if it clashes with nothing.
    for (const auto& m : menus)
        EXPECT_EQ(keysOf(menu(m.menu)->actions()), m.keys) << m.menu;
}

TEST_F(MainWindowTest, PortItemsMoveTheCheckMarkAndSetThePortAtOnce)
{
    // A listed port is given as a caption and a device path. The caption forms the item's object
    // name, "port_ttyUSB0", and the path is what the serial port receives.
    mainform.setListedPorts({ { "ttyUSB0", "/dev/ttyUSB0" } });
    EXPECT_EQ(captions("port_"), (QStringList { "COM &1", "-", "COM &2", "-", "ttyUSB0", "-", "&Network port..." }));

    item(mainform, "com2_")->trigger();
    EXPECT_EQ(checkedItems("port_"), (QStringList { "com2_" }));
    EXPECT_EQ(COM.portName(), SerialPort::portNameForNumber(2));

    item(mainform, "port_ttyUSB0")->trigger();
    EXPECT_EQ(checkedItems("port_"), (QStringList { "port_ttyUSB0" }));
    EXPECT_EQ(COM.portName(), "/dev/ttyUSB0");

    // The adapter is unplugged: it stays listed and checked while it is the port in use.
    mainform.setListedPorts({});
    EXPECT_EQ(checkedItems("port_"), (QStringList { "port_ttyUSB0" }));

    item(mainform, "com1_")->trigger();
    EXPECT_EQ(checkedItems("port_"), (QStringList { "com1_" }));
    EXPECT_EQ(COM.portName(), SerialPort::portNameForNumber(1));
}

TEST_F(MainWindowTest, ChosenBaudRateReachesTheNextSessionsLineSettings)
{
    // The choice is only written to baudRateText; the line settings are put together from it when
    // a session starts. That is why the history is still empty below and "14400,n,8,1" appears
    // only after startAnywhereSession.
    item(mainform, "b14")->trigger();
    EXPECT_EQ(checkedItems("baudrate_"), (QStringList { "b14" }));
    EXPECT_EQ(baudRateText, "14400");
    EXPECT_TRUE(COM.lineSettingsHistory().empty()); // the port is not touched

    item(mainform, "com2_")->trigger();
    startAnywhereSession();
    ASSERT_TRUE(COM.isOpen());
    EXPECT_EQ(COM.lineSettings(), "14400,n,8,1");
    EXPECT_EQ(COM.portName(), SerialPort::portNameForNumber(2));
}

TEST_F(MainWindowTest, SessionHidesTheMenusUntilTheTimersVerdict)
{
    startAnywhereSession();
    EXPECT_TRUE(Timer.running());
    EXPECT_TRUE(topMenuVisible("exit_"));
    // The Exit menu is checked apart from these three because it must stay in reach, so that the
    // program can be ended during a session.
    for (const char* name : { "download_", "settings_", "options_" })
        EXPECT_FALSE(topMenuVisible(name)) << name;

    // Nothing has answered the zero byte, so the expiry counts as a failed transmission: the port
    // is closed, the error is logged and the menus return. expire() is asserted because it returns
    // false when no timer is running, and the checks after it would then mean nothing.
    ASSERT_TRUE(Timer.expire());
    for (const char* name : { "download_", "settings_", "options_" })
        EXPECT_TRUE(topMenuVisible(name)) << name;
    EXPECT_FALSE(COM.isOpen());
    EXPECT_TRUE(mainform.dialog().text().contains(QStringLiteral("There was a transmission error !")));
}

TEST_F(MainWindowTest, LogShowsTheEnginesCrLfAsLinesAndFollowsTheEnd)
{
    startAnywhereSession();
    EXPECT_EQ(mainform.dialog().text(),
        "\n     Select the Main Program to be downloaded anywhere in the RAM !\n\n"
        "     Sending the zero byte to the uC... \n");
    EXPECT_TRUE(mainform.dialog().isReadOnly());

    LogBox& log = mainform.dialog();
    // The engine's texts are single bytes, and 0xB5 must come out as the character U+00B5. The
    // blank after it also ends the hex escape, which would otherwise take in the f of "first" as a
    // further digit.
    log.replaceAll("\xB5 first\r\n");
    for (int n = 1; n <= 200; ++n)
        log.append("Line " + std::to_string(n) + "   ok\r\n");
    // The CR and the LF arrive in separate appends and must still make one line break, with no
    // empty line between "split" and "end".
    log.append("split\r");
    log.append("\nend\r\n");
    QCoreApplication::processEvents(); // the appends of one turn are shown together
    const QString text = log.toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("\u00B5 first\nLine 1   ok\nLine 2   ok\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("Line 200   ok\nsplit\nend\n")));
    // One first line, 200 numbered lines, "split", "end" and the empty block after the last line
    // break make 204.
    EXPECT_EQ(log.document()->blockCount(), 204);
    const QScrollBar* bar = log.verticalScrollBar();
    // Without this check the next one could pass for nothing, as a log short enough to need no
    // scrolling has value and maximum both at 0.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // This append is still waiting to be shown when replaceAll comes in the same turn of the event
    // loop. The replacement must discard it too, or the old line would turn up in the new log.
    log.append("dropped\r\n");
    log.replaceAll("new\r\n");
    QCoreApplication::processEvents();
    EXPECT_EQ(log.toPlainText(), "new\n");
}

TEST_F(MainWindowTest, AppendKeepsTheUsersSelection)
{
    LogBox& log = mainform.dialog();
    log.replaceAll("first line\r\n");
    QTextCursor selection = log.textCursor();
    selection.setPosition(0);
    selection.setPosition(5, QTextCursor::KeepAnchor);
    // textCursor() returns a copy, so the selection takes effect only once it is set back on the
    // log.
    log.setTextCursor(selection);
    log.append("second line\r\n");
    // flush() shows the waiting text at once, without a turn of the event loop. Adding it at the
    // end must not go through the user's own cursor, or the selection of "first" would be lost.
    log.flush();
    EXPECT_EQ(log.toPlainText(), "first line\nsecond line\n");
    EXPECT_EQ(log.textCursor().selectedText(), "first");
}

TEST_F(MainWindowTest, AboutBoxStandsBesideAndOnlyHides)
{
    // Room on its right for the box on the test screen (800 pixels wide),
    // whatever width the system's fonts give the box.
    mainform.setGeometry(10, 40, 280, 240);
    item(mainform, "about")->trigger();
    AboutForm* about = mainform.aboutForm();
    ASSERT_TRUE(about->isVisible());
    EXPECT_EQ(about->windowTitle(), "HALVORN  Quellmark ");
    // The box is not modal, so the main window stays usable beside it.
    EXPECT_TRUE(mainform.isEnabled());
    EXPECT_GT(about->x(), mainform.frameGeometry().right());
    EXPECT_EQ(about->y(), mainform.frameGeometry().top());

    QPushButton* close = about->findChild<QPushButton*>(QStringLiteral("Command1"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), "Close");
    click(close);
    EXPECT_FALSE(about->isVisible());

    // The second round leaves by the window's own close instead of the button. Both ways may only
    // hide the box, since the pointer taken above is used again afterwards.
    item(mainform, "about")->trigger();
    about->close();
    EXPECT_FALSE(about->isVisible());
    EXPECT_EQ(mainform.aboutForm(), about); // the same box, shown again on demand
}

// The parameter comes in through WithParamInterface because the fixture already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class ProgramEndTest : public MainWindowTest, public ::testing::WithParamInterface<bool> { };

TEST_P(ProgramEndTest, EndsAtOnceDuringASessionAndReleasesThePort)
{
    // The spy must exist before the window is left, as it counts only signals sent after its
    // creation.
    QSignalSpy finished(&mainform, &MainForm::finished);
    startAnywhereSession();
    ASSERT_TRUE(COM.isOpen());
    if (GetParam())
        item(mainform, "finish_")->trigger();
    else
        mainform.close();
    // Exactly one signal is expected on either way out, so ending the program must not report
    // itself again when its window closes.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(COM.isOpen());
    EXPECT_FALSE(Timer.running());
    EXPECT_FALSE(Timer.expire()); // no verdict comes after the end
}

// Bool() supplies false and then true, and true stands for the menu item.
INSTANTIATE_TEST_SUITE_P(FinishItemOrCloseBox, ProgramEndTest, ::testing::Bool(),
    [](const auto& info) { return info.param ? "finishItem" : "closeBox"; });

} // namespace

namespace {

// The real program on its Qt adapters: only the settings window at first.
TEST(QuellmarkProgramTest, StartsWithTheSettingsWindowAndShowsTheMainWindowWhenItIsLeft)
{
    QuellmarkProgram program;
    MainForm& mainform = program.mainform();
    ASSERT_NE(mainform.externalBus(), nullptr);
    EXPECT_TRUE(mainform.externalBus()->isVisible());
    EXPECT_FALSE(mainform.isVisible());
    EXPECT_FALSE(mainform.aboutForm()->isVisible());

    // Calls the handler directly instead of going through the menu item.
    mainform.externalBus()->ok__Click();
    EXPECT_TRUE(mainform.isVisible());
    EXPECT_TRUE(mainform.isEnabled());
    // Leaving the settings window starts no command, so nothing may have been logged yet.
    EXPECT_TRUE(mainform.dialog().text().isEmpty());
}

} // namespace
