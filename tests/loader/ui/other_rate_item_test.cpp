// "&Other rate..." at the end of "&Baudrate": any rate the command line's
// --baud takes, checked in the menu in place of the five and used when the
// next session opens the port.

#include "modal_window_driver.h"
#include "quellmark_fixture.h"

#include <QApplication>
#include <QInputDialog>
#include <QTimer>

#include <optional>
#include <vector>

namespace {

class OtherRateItemTest : public QuellmarkTest, protected ScriptedTextAsker {
protected:
    void SetUp() override
    {
        QuellmarkTest::SetUp();
        bus().close();
        mainform.setRateAsker(asker());
    }

    void chooseOtherRate() { item(mainform, "otherRate_")->trigger(); }
};

TEST_F(OtherRateItemTest, AnsweredRateIsCheckedInPlaceOfTheFiveAndReachesThePort)
{
    answers = { QStringLiteral("115200") };
    chooseOtherRate();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "9600"); // the rate in use is offered
    EXPECT_EQ(asked[0].problem, "");
    EXPECT_EQ(captions("baudrate_"),
        (QStringList { "2400", "4800", "9600", "14400", "19200", "-", "115200", "&Other rate..." }));
    EXPECT_EQ(checkedItems("baudrate_"), (QStringList { "bOther" }));
    EXPECT_EQ(baudRateText, "115200");

    startAnywhereSession();
    ASSERT_TRUE(COM.isOpen());
    EXPECT_EQ(COM.lineSettings(), "115200,n,8,1");
    ASSERT_TRUE(Timer.expire());

    // One of the five takes the mark back; the rate stays offered for the run,
    // and another answer replaces it.
    item(mainform, "b19")->trigger();
    EXPECT_EQ(checkedItems("baudrate_"), (QStringList { "b19" }));
    EXPECT_EQ(baudRateText, "19200");
    item(mainform, "bOther")->trigger();
    EXPECT_EQ(checkedItems("baudrate_"), (QStringList { "bOther" }));
    EXPECT_EQ(baudRateText, "115200");
    answers = { QStringLiteral("250000") };
    chooseOtherRate();
    EXPECT_EQ(captions("baudrate_"),
        (QStringList { "2400", "4800", "9600", "14400", "19200", "-", "250000", "&Other rate..." }));
    EXPECT_EQ(checkedItems("baudrate_"), (QStringList { "bOther" }));
    startAnywhereSession();
    EXPECT_EQ(COM.lineSettings(), "250000,n,8,1");
}

TEST_F(OtherRateItemTest, ARateOfTheFiveIsCheckedWhereItStands)
{
    answers = { QStringLiteral("014400") };
    chooseOtherRate();
    EXPECT_EQ(captions("baudrate_"),
        (QStringList { "2400", "4800", "9600", "14400", "19200", "-", "&Other rate..." }));
    EXPECT_EQ(checkedItems("baudrate_"), (QStringList { "b14" }));
    EXPECT_EQ(baudRateText, "14400");
}

TEST_F(OtherRateItemTest, ABadRateIsAskedAgainWithTheCommandLinesReasonAndCancelKeepsTheRate)
{
    const char* bad[] = { "fast", "0", "10000000", "96 00", "-9600", "", "115200 ", " 115200" };
    for (const char* text : bad)
        answers.push_back(QString::fromLatin1(text));
    answers.push_back(std::nullopt);
    chooseOtherRate();
    ASSERT_EQ(asked.size(), std::size(bad) + 1);
    for (std::size_t i = 0; i < std::size(bad); ++i) {
        EXPECT_EQ(asked[i + 1].text, QString::fromLatin1(bad[i]));
        EXPECT_EQ(asked[i + 1].problem,
            QStringLiteral("The rate needs a whole number of bit/s from 1 to 9999999, not \"%1\"")
                .arg(QString::fromLatin1(bad[i])));
    }
    EXPECT_EQ(checkedItems("baudrate_"), (QStringList { "b9" }));
    EXPECT_EQ(baudRateText, "9600");
    EXPECT_EQ(menu("baudrate_")->actions().size(), 7);
}

// The real dialog hands the text on as typed: a trailing blank, which the
// command line refuses, is refused here too, and the rate stays.
TEST_F(QuellmarkTest, TheRealDialogTakesTheRateAsTypedByTheCommandLinesRule)
{
    bus().close();
    QStringList problems;
    int shown = 0;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || dialog->property("answered").toBool())
            return;
        dialog->setProperty("answered", true);
        problems << dialog->labelText();
        if (++shown == 1) {
            dialog->setTextValue(QStringLiteral("115200 "));
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
    poll.start();
    item(mainform, "otherRate_")->trigger();
    poll.stop();

    ASSERT_EQ(shown, 2);
    EXPECT_TRUE(problems[1].startsWith(
        QStringLiteral("The rate needs a whole number of bit/s from 1 to 9999999, not \"115200 \"")))
        << problems[1].toStdString();
    EXPECT_EQ(checkedItems("baudrate_"), (QStringList { "b9" }));
    EXPECT_EQ(baudRateText, "9600");
}

// The real dialog: it opens with the rate in use, and what is typed replaces
// that rate, also where the window's taking the focus cleared the selection
// (Wine's input method does; here the test clears it).
TEST_F(QuellmarkTest, OtherRateDialogReplacesTheOfferedRateWithWhatIsTyped)
{
    bus().close();
    for (const bool selectionCleared : { false, true }) {
        SCOPED_TRACE(selectionCleared ? "selection cleared" : "as opened");
        const QString typed = selectionCleared ? QStringLiteral("38400") : QStringLiteral("57600");
        QString offered;
        QString selected;
        const bool shown = whileModalOpen<QInputDialog>([&] { item(mainform, "otherRate_")->trigger(); },
            [&](QInputDialog& dialog) {
                auto* field = dialog.findChild<QLineEdit*>();
                ASSERT_NE(field, nullptr);
                offered = field->text();
                selected = field->selectedText();
                if (selectionCleared)
                    field->deselect();
                QTest::keyClicks(field, typed);
                QTest::keyClick(field, Qt::Key_Return);
            });
        ASSERT_TRUE(shown);
        EXPECT_EQ(offered, selectionCleared ? "57600" : "9600");
        EXPECT_EQ(selected, offered);
        EXPECT_EQ(baudRateText, typed.toStdString());
    }
    // A key that moves in the field first keeps the offered text: typing then
    // adds to it where the cursor stands.
    whileModalOpen<QInputDialog>([&] { item(mainform, "otherRate_")->trigger(); }, [&](QInputDialog& dialog) {
        auto* field = dialog.findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClicks(field, QStringLiteral("0"));
        QTest::keyClick(field, Qt::Key_Return);
    });
    EXPECT_EQ(baudRateText, "384000");
}

} // namespace
