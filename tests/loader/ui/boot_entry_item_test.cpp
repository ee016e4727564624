// "Boot &entry..." in "&Communication-Settings": the modem-line sequences of
// quellmark-cli's --before and --after, set in a dialog, run around the next
// sessions; a port without modem lines refuses them before anything is sent.

#include "quellmark_fixture.h"

#include "boot_entry_dialog.h"
#include "serial_port.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

class BootEntryItemTest : public QuellmarkTest {
protected:
    void SetUp() override
    {
        QuellmarkTest::SetUp();
        bus().close();
        mainform.setMessageShower([this](QWidget*, const QString& text) { messages << text; });
        mainform.setHold([this](int ms) {
            COM.note("hold " + std::to_string(ms));
            menusDuringHolds << (topMenuVisible("download_") || topMenuVisible("settings_")
                || topMenuVisible("options_"));
        });
    }

    BootEntryDialog* openDialog()
    {
        item(mainform, "bootEntry_")->trigger();
        auto* dialog = mainform.findChild<BootEntryDialog*>();
        if (!dialog || !dialog->isVisible())
            throw std::runtime_error("the boot-entry dialog is not shown");
        return dialog;
    }
    static QLineEdit* sequenceBox(BootEntryDialog* dialog, const char* name)
    {
        return dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    // Replaces the box's text by keys, as the user would; empty clears it.
    static void enter(QLineEdit* box, const QString& text)
    {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }
    static void press(BootEntryDialog* dialog, QDialogButtonBox::StandardButton which)
    {
        click(dialog->findChild<QDialogButtonBox*>()->button(which));
    }
    // Sets both sequences through the dialog, as the user would.
    void setSequences(const QString& before, const QString& after)
    {
        BootEntryDialog* dialog = openDialog();
        enter(sequenceBox(dialog, "before"), before);
        enter(sequenceBox(dialog, "after"), after);
        press(dialog, QDialogButtonBox::Ok);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool entryChecked() { return item(mainform, "bootEntry_")->isChecked(); }

    QStringList messages;
    QList<bool> menusDuringHolds;
};

TEST_F(BootEntryItemTest, SequencesRunOnTheModemLinesAroundTheSession)
{
    setSequences(QStringLiteral("dtr=1,rts=1,wait=50,dtr=0,wait=20"), QStringLiteral("rts=0"));
    EXPECT_TRUE(entryChecked());
    COM.giveModemLines();

    startAnywhereSession();
    ASSERT_TRUE(COM.isOpen());
    EXPECT_EQ(COM.calls(), (Calls { "open", "DTR=1", "RTS=1", "hold 50", "DTR=0", "hold 20", "write 00" }));
    // Mid-command the menus are out of reach, as during the session itself.
    EXPECT_EQ(menusDuringHolds, (QList<bool> { false, false }));
    EXPECT_FALSE(topMenuVisible("download_"));

    COM.clearWrites();
    ASSERT_TRUE(Timer.expire());
    EXPECT_EQ(COM.calls().back(), "close");
    EXPECT_EQ(COM.calls()[COM.calls().size() - 2], "RTS=0");
    EXPECT_TRUE(topMenuVisible("download_"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(BootEntryItemTest, APortWithoutModemLinesRefusesBeforeAnythingIsSent)
{
    setSequences(QStringLiteral("rts=1,wait=10,rts=0"), QString());

    startAnywhereSession();
    EXPECT_FALSE(COM.isOpen());
    EXPECT_TRUE(COM.writes().empty());
    EXPECT_EQ(COM.calls(), (Calls { "open", "close" }));
    EXPECT_EQ(messages,
        (QStringList { "cannot open " + QString::fromStdString(SerialPort::portNameForNumber(1))
            + ": --before needs the modem control lines DTR and RTS, and this port has none" }));
    EXPECT_TRUE(mainform.dialog().text().startsWith(QStringLiteral(" Operation cancelled !")));
    EXPECT_TRUE(topMenuVisible("download_"));
    EXPECT_FALSE(Timer.running());

    // A command that fails before the port, and a port that does not open at
    // all, are told in the log only, as ever.
    messages.clear();
    D1.choose(folder.path().string() + "/missing.hex");
    item(mainform, "mainRam_")->trigger();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_TRUE(mainform.dialog().text().startsWith(QStringLiteral(" Operation cancelled !")));
    EXPECT_EQ(COM.openCount(), 1);
    COM.failOpen("No such file or directory");
    startAnywhereSession();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(mainform.dialog().text().startsWith(QStringLiteral(" Operation cancelled !")));
}

TEST_F(BootEntryItemTest, AnAfterSequenceAloneIsRefusedBeforeAnythingIsSentToo)
{
    setSequences(QString(), QStringLiteral("rts=0"));
    startAnywhereSession();
    EXPECT_FALSE(COM.isOpen());
    EXPECT_TRUE(COM.writes().empty());
    EXPECT_EQ(messages,
        (QStringList { "cannot open " + QString::fromStdString(SerialPort::portNameForNumber(1))
            + ": --after needs the modem control lines DTR and RTS, and this port has none" }));
    EXPECT_TRUE(mainform.dialog().text().startsWith(QStringLiteral(" Operation cancelled !")));
}

TEST_F(BootEntryItemTest, DialogRefusesWhatTheCommandLineRefusesAndKeepsTheTextsForTheRun)
{
    BootEntryDialog* dialog = openDialog();
    EXPECT_TRUE(dialog->isModal());
    enter(sequenceBox(dialog, "before"), QStringLiteral("dtr=1, wait=5"));
    enter(sequenceBox(dialog, "after"), QStringLiteral("rts=2"));
    press(dialog, QDialogButtonBox::Ok);
    ASSERT_TRUE(dialog->isVisible());
    QLabel* problem = dialog->findChild<QLabel*>(QStringLiteral("problem"));
    EXPECT_TRUE(problem->isVisible());
    EXPECT_EQ(problem->text(), "--after: bad item \"rts=2\" (use dtr=0|1, rts=0|1 or wait=MS up to 60000)");
    EXPECT_FALSE(entryChecked());

    enter(sequenceBox(dialog, "after"), QStringLiteral("wait=60001"));
    press(dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(
        problem->text(), "--after: bad item \"wait=60001\" (use dtr=0|1, rts=0|1 or wait=MS up to 60000)");

    enter(sequenceBox(dialog, "after"), QStringLiteral("rts=0"));
    press(dialog, QDialogButtonBox::Ok);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(entryChecked());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Opened again: the texts as left; Cancel changes nothing.
    dialog = openDialog();
    EXPECT_EQ(sequenceBox(dialog, "before")->text(), "dtr=1, wait=5");
    EXPECT_EQ(sequenceBox(dialog, "after")->text(), "rts=0");
    enter(sequenceBox(dialog, "before"), QString());
    press(dialog, QDialogButtonBox::Cancel);
    EXPECT_TRUE(entryChecked());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Both emptied: no sequence, the plain port again.
    setSequences(QString(), QString());
    EXPECT_FALSE(entryChecked());
    startAnywhereSession();
    EXPECT_EQ(COM.calls(), (Calls { "open", "write 00" }));
    EXPECT_TRUE(messages.isEmpty());
}

// A refusal long enough for two lines makes room for itself: the help text
// above the boxes keeps every line, nothing overlaps, and the two lines of
// the refusal are shown whole.
TEST_F(BootEntryItemTest, ATwoLineRefusalHidesNothingOfTheDialog)
{
    BootEntryDialog* dialog = openDialog();
    const QString before = QStringLiteral("dtr=1wait=100rts=1wait=50dtr=0wait=20rts=0wait=10");
    enter(sequenceBox(dialog, "before"), before);
    press(dialog, QDialogButtonBox::Ok);
    ASSERT_TRUE(dialog->isVisible());
    QCoreApplication::processEvents();

    auto* intro = dialog->findChild<QLabel*>(QStringLiteral("intro"));
    auto* problem = dialog->findChild<QLabel*>(QStringLiteral("problem"));
    ASSERT_TRUE(intro && problem);
    const QFontMetrics metrics(problem->font());
    ASSERT_GT(metrics.horizontalAdvance(problem->text()), problem->width()) << "the refusal takes two lines";
    const auto inDialog = [dialog](QWidget* widget) {
        return QRect(widget->mapTo(dialog, QPoint(0, 0)), widget->size());
    };
    EXPECT_GE(intro->height(), intro->minimumSizeHint().height());
    EXPECT_GE(problem->height(), problem->heightForWidth(problem->width()));
    EXPECT_LT(inDialog(intro).bottom(), inDialog(sequenceBox(dialog, "before")).top());
    EXPECT_LT(inDialog(sequenceBox(dialog, "after")).bottom(), inDialog(problem).top());
    EXPECT_LE(inDialog(problem).bottom(), dialog->height());
    press(dialog, QDialogButtonBox::Cancel);
}

// The real hold: the window goes on with its events (the log is drawn), only
// "&Exit" is in reach, and finishing the program ends even the longest wait
// at once, with nothing sent.
TEST_F(BootEntryItemTest, FinishingDuringAHoldEndsItAtOnce)
{
    setSequences(QStringLiteral("dtr=0,wait=60000,dtr=1"), QString());
    mainform.setHold(nullptr);
    COM.giveModemLines();
    QSignalSpy finished(&mainform, &MainForm::finished);

    QObject guard;
    bool drawn = false;
    bool onlyExit = false;
    bool outlived = false;
    // Runs inside the hold, after what the command queued before it.
    QMetaObject::invokeMethod(
        &guard,
        [&] {
            QMetaObject::invokeMethod(
                &guard,
                [&] {
                    drawn
                        = mainform.dialog().toPlainText().contains(QStringLiteral("Select the Main Program"));
                    onlyExit = topMenuVisible("exit_") && !topMenuVisible("download_")
                        && !topMenuVisible("settings_") && !topMenuVisible("options_");
                    item(mainform, "finish_")->trigger();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    QTimer::singleShot(20000, &guard, [&] { outlived = true; });
    startAnywhereSession();

    EXPECT_TRUE(drawn);
    EXPECT_TRUE(onlyExit);
    EXPECT_FALSE(outlived) << "the hold went on after the program was finished";
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(COM.isOpen());
    EXPECT_TRUE(COM.writes().empty());
    EXPECT_EQ(COM.calls().at(1), "DTR=0");
    EXPECT_EQ(std::count(COM.calls().begin(), COM.calls().end(), "DTR=1"), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_FALSE(Timer.running());
}

} // namespace
