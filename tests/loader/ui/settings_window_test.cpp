// The download-settings window: its start-up state, the edit rules, load and
// save, and "OK and Finish" with its range checks and unsaved-changes warning.

#include "quellmark_fixture.h"

#include "cli_config.h"
#include "config_file.h"
#include "input_file.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

// Nothing is pressed here: the fixture's SetUp has already called startUp(), so the checks see the
// windows exactly as that call leaves them.
TEST_F(QuellmarkTest, StartsWithOnlyTheSettingsWindowShowingTheDefaults)
{
    EXPECT_TRUE(bus().isVisible());
    EXPECT_FALSE(mainform.isVisible());
    ASSERT_NE(mainform.aboutForm(), nullptr);
    EXPECT_FALSE(mainform.aboutForm()->isVisible());
    EXPECT_EQ(bus().objectName(), "ExternalBus");
    EXPECT_EQ(bus().windowTitle(), "HALVORN - Quellmark - Download Settings  ");

    // The enabled column follows from the two start-up choices: with no chip select checked all
    // four ADDRSEL/BUSCON rows are off, and with Jump_ selected both Start_ boxes are on.
    const struct {
        const char* name;
        const char* text;
        bool enabled;
    } boxes[] = { { "SYSCON", "1080", true }, { "BUSCON0", "0680", true }, { "ram_Start", "F600", true },
        { "Start_SEG", "00", true }, { "Start_ADD", "0000", true }, { "ADDRSEL1", "0000", false },
        { "BUSCON1", "0000", false }, { "ADDRSEL2", "0000", false }, { "BUSCON2", "0000", false },
        { "ADDRSEL3", "0000", false }, { "BUSCON3", "0000", false }, { "ADDRSEL4", "0000", false },
        { "BUSCON4", "0000", false } };
    for (const auto& b : boxes) {
        // findChild returns null for an unknown object name, so this has to stop the test before
        // the next line dereferences the result.
        ASSERT_NE(box(b.name), nullptr) << b.name;
        EXPECT_EQ(box(b.name)->text(), b.text) << b.name;
        EXPECT_EQ(box(b.name)->isEnabled(), b.enabled) << b.name;
    }
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(check(n)->text(), QStringLiteral("Chip Select %1").arg(n));
        EXPECT_FALSE(check(n)->isChecked());
    }
    EXPECT_TRUE(option("Jump_")->isChecked());
    EXPECT_FALSE(option("Reset_")->isChecked());
    // The helper asks isHidden() rather than isVisible(), so it reports the label's own state and
    // doesn't depend on whether its window is on screen.
    EXPECT_FALSE(bannerShown());
    EXPECT_FALSE(fileLabelShown());
    EXPECT_FALSE(bus().changed());

    QMenu* file = bus().findChild<QMenu*>(QStringLiteral("file_"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->title(), " &File ");
    // Gathered by hand because the fixture's captions() looks menus up in the main form, while
    // this menu is found through the settings window. Comparing the whole list also pins the order
    // and the separators.
    QStringList captions;
    for (QAction* a : file->actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(captions,
        (QStringList { "&Load Configuration", "-", "&Save Configuration As", "-", "OK and &Finish" }));
}

// The model is altered only after startUp() has filled the window, so window and model disagree
// when OK is pressed. Nothing was typed, so there is no edit to warn about and one press is enough
// to close.
TEST_F(QuellmarkTest, OkAtOnceCommitsTheDefaultsAndShowsTheMainWindow)
{
    settings.syscon = Word::fromValue(0x1234); // the window shows 1080 and commits it back
    ok();
    EXPECT_EQ(settings, DownloadSettings {});
    EXPECT_FALSE(bannerShown());
    EXPECT_FALSE(bus().isVisible());
    EXPECT_TRUE(mainform.isVisible());
    EXPECT_TRUE(mainform.isEnabled());
}

// Typing into any enabled box: the first press commits and warns, the second closes.
class TypedValueTest : public QuellmarkTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(TypedValueTest, FirstOkCommitsAndWarnsOnceSecondOkCloses)
{
    const bool segment = std::string(GetParam()) == "Start_SEG";
    // Start_SEG gets two digits because a segment goes no higher than FF, while the other boxes
    // take a four-digit word. The helper ends with Tab, so the box has also lost the focus before
    // OK is pressed.
    type(box(GetParam()), segment ? "3C" : "0A3C");
    EXPECT_TRUE(bus().changed());

    ok();
    EXPECT_TRUE(bannerShown());
    EXPECT_EQ(banner()->text(), " You did not save your changes !");
    EXPECT_TRUE(bus().isVisible());
    EXPECT_FALSE(mainform.isVisible());
    const DownloadSettings& s = settings;
    // The last branch takes whatever name is left, which for the present list is Start_ADD. A box
    // added to the suite needs its own branch here, or its value would be compared with
    // startAddress.
    const unsigned committed = segment           ? s.startSegment
        : std::string(GetParam()) == "SYSCON"    ? s.syscon.value()
        : std::string(GetParam()) == "BUSCON0"   ? s.buscon0.value()
        : std::string(GetParam()) == "ram_Start" ? s.iramStart.value()
                                                 : s.startAddress.value();
    EXPECT_EQ(committed, segment ? 0x3Cu : 0x0A3Cu);

    // No edit lies between the two presses, so the warning is given once and this press closes the
    // window.
    ok();
    EXPECT_FALSE(bannerShown());
    EXPECT_FALSE(bus().isVisible());
    EXPECT_TRUE(mainform.isVisible());
}

INSTANTIATE_TEST_SUITE_P(EnabledBoxes, TypedValueTest,
    ::testing::Values("SYSCON", "BUSCON0", "ram_Start", "Start_SEG", "Start_ADD"));

TEST_F(QuellmarkTest, OutOfRangeSysconCommitsNothingAndStaysOpen)
{
    // Hexadecimal 10000 is 65536, one more than a 16-bit word can hold. SYSCON is checked before
    // BUSCON0, so the valid 0700 typed next never reaches the model either.
    type(box("SYSCON"), "10000");
    type(box("BUSCON0"), "0700");
    ok();
    EXPECT_EQ(banner()->text(), "Out of Range   E  R  R  O  R  !");
    EXPECT_TRUE(bannerShown());
    EXPECT_TRUE(bus().isVisible());
    EXPECT_EQ(settings.syscon, DownloadSettings {}.syscon);
    EXPECT_EQ(settings.buscon0, DownloadSettings {}.buscon0);
    EXPECT_TRUE(bus().changed()); // a range failure leaves the flag alone
}

// OK commits step by step and stops at the first bad value without undoing earlier steps. Here
// SYSCON, BUSCON0 and the chip select flag get through, then BUSCON1 fails. ADDRSEL1 stays 0
// although 0040 is in range, because a row's two values are committed together or not at all.
TEST_F(QuellmarkTest, RangeFailureKeepsWhatWasCommittedBeforeIt)
{
    type(box("SYSCON"), "2000");
    click(check(1));
    // A disabled box ignores key presses, so without this check the typing below could silently do
    // nothing.
    ASSERT_TRUE(box("BUSCON1")->isEnabled());
    type(box("ADDRSEL1"), "0040");
    type(box("BUSCON1"), "10000");
    ok();
    EXPECT_EQ(banner()->text(), "Out of Range   E  R  R  O  R  !");
    EXPECT_EQ(settings.syscon.value(), 0x2000);
    EXPECT_EQ(settings.buscon0.value(), 0x0680);
    EXPECT_TRUE(settings.chipSelect1);
    EXPECT_EQ(settings.addrsel1.value(), 0);
    EXPECT_EQ(settings.buscon1.value(), 0);

    // Only the failing box is corrected. The 0040 typed earlier is still in the window and is
    // committed now, together with 04AE.
    type(box("BUSCON1"), "04AE");
    ok(); // in range now, but unsaved
    EXPECT_EQ(banner()->text(), " You did not save your changes !");
    EXPECT_EQ(settings.addrsel1.value(), 0x0040);
    EXPECT_EQ(settings.buscon1.value(), 0x04AE);
}

// The segment member is the value expected in the model after OK. The test presets the model to
// 0x12, so 0x12 here means that OK left it alone.
struct StartSegmentCase {
    const char* name;
    bool reset;
    const char* text;
    bool rangeError;
    unsigned segment;
};
// GoogleTest finds this overload through the argument's type and prints the case name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const StartSegmentCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartSegmentTest : public QuellmarkTest, public ::testing::WithParamInterface<StartSegmentCase> { };

TEST_P(StartSegmentTest, IsCheckedOnlyWhenJumpIsSelected)
{
    const StartSegmentCase& c = GetParam();
    settings.startSegment = 0x12;
    // The text goes in before Reset_ is clicked, because selecting Reset_ disables Start_SEG and
    // typing would then have no effect.
    type(box("Start_SEG"), QString::fromLatin1(c.text));
    if (c.reset)
        click(option("Reset_"));
    ok();
    // The banner's text has to be compared as well: an in-range case was still typed and not
    // saved, so it may show the unsaved-changes banner, which is no range error.
    EXPECT_EQ(bannerShown() && banner()->text() == "Out of Range   E  R  R  O  R  !", c.rangeError);
    EXPECT_EQ(settings.startSegment, c.segment);
    EXPECT_EQ(settings.softwareReset, c.reset);
}

// A segment is one byte: FF (255) is accepted and 100 (256) is refused, but with Reset_ selected
// the same 100 is neither checked nor committed. G1 begins with no hexadecimal digit, so it reads
// as 0 and that 0 replaces the preset 0x12.
INSTANTIATE_TEST_SUITE_P(Cases, StartSegmentTest,
    ::testing::Values(StartSegmentCase { "resetIgnores100", true, "100", false, 0x12 },
        StartSegmentCase { "jump100", false, "100", true, 0x12 },
        StartSegmentCase { "jumpFF", false, "FF", false, 0xFF },
        StartSegmentCase { "jumpNoDigitIsZero", false, "G1", false, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuellmarkTest, UncheckedRowWithALoadedValueIsZeroedThenWarned)
{
    // The three lines set ADDRSEL2 to 1234, BUSCON2 to ABCD and chip select 2 to unchecked.
    // Loading fills the boxes even though their row is disabled.
    load(writeFile("row2.cfg", cfgLine("A21234    ") + cfgLine("B2ABCD    ") + cfgLine("C20")));
    EXPECT_EQ(box("ADDRSEL2")->text(), "1234");
    EXPECT_FALSE(box("ADDRSEL2")->isEnabled());
    EXPECT_FALSE(bus().changed());

    // OK clears the row of an unchecked chip select. As that changes what the window shows, it
    // counts as an edit made after the load: the file label goes and the unsaved-changes warning
    // appears.
    ok();
    EXPECT_EQ(box("ADDRSEL2")->text(), "0000");
    EXPECT_EQ(box("BUSCON2")->text(), "0000");
    EXPECT_EQ(settings.addrsel2.value(), 0);
    EXPECT_FALSE(settings.chipSelect2);
    EXPECT_EQ(banner()->text(), " You did not save your changes !");
    EXPECT_FALSE(fileLabelShown());
    EXPECT_TRUE(bus().isVisible());

    ok();
    EXPECT_FALSE(bus().isVisible());
    EXPECT_TRUE(mainform.isVisible());
}

TEST_F(QuellmarkTest, LoadThenOkClosesWithoutWarning)
{
    // Starts from what the window shows and changes only some values, so the file is complete. The
    // arrays are indexed by chip select number, so index 3 is the row of Check3.
    SettingsForm board = bus().form();
    board.check[3] = true;
    board.addrsel[3] = "2008";
    board.buscon[3] = "04AE";
    board.jump = false;
    const std::string path = writeFile("board.cfg", configFileText(board));
    load(path);
    EXPECT_TRUE(box("BUSCON3")->isEnabled());
    EXPECT_TRUE(option("Reset_")->isChecked());
    EXPECT_FALSE(box("Start_SEG")->isEnabled());
    EXPECT_TRUE(settings.softwareReset); // the D line reaches the model at once

    // One press closes the window because the load left no edit pending. Rows 1, 2 and 4 are
    // unchecked too, but they already hold 0000, so clearing them changes nothing.
    ok();
    EXPECT_FALSE(bannerShown());
    EXPECT_FALSE(bus().isVisible());
    EXPECT_TRUE(settings.chipSelect3);
    EXPECT_EQ(settings.addrsel3.value(), 0x2008);
    EXPECT_EQ(settings.buscon3.value(), 0x04AE);
    EXPECT_TRUE(settings.fileLabelVisible);
    EXPECT_EQ(settings.fileLabelText, "Config.File: " + path);
}

TEST_F(QuellmarkTest, FileLabelAfterLoadAndAfterSave)
{
    const std::string loaded = writeFile("in.cfg", configFileText(bus().form()));
    load(loaded);
    EXPECT_EQ(D2.filter(), "Download Configuration File (*.cfg)|*.cfg");
    EXPECT_EQ(D2.namesSet().back(), "*.cfg");
    EXPECT_TRUE(fileLabelShown());
    // The two label texts differ: after a load there is no leading blank, after a save there is
    // one. The edit between them hides the label, so its return is due to the save.
    EXPECT_EQ(fileLabel()->text().toStdString(), "Config.File: " + loaded);

    type(box("SYSCON"), "1234");
    EXPECT_FALSE(fileLabelShown());
    const std::string saved = folder.file("out.cfg");
    D2.choose(saved);
    item(bus(), "save_")->trigger();
    EXPECT_EQ(D2.saveShows(), 1);
    EXPECT_EQ(fileLabel()->text().toStdString(), " Config.File: " + saved);
    EXPECT_TRUE(fileLabelShown());
    EXPECT_FALSE(bus().changed());
    EXPECT_EQ(readFile(saved), configFileText(bus().form()));
    // Pins the layout independently of configFileText(), which the line above uses for both sides:
    // tag, value padded with blanks to eight characters, quotes, and CR LF.
    EXPECT_NE(readFile(saved).find("\"SY1234    \"\r\n"), std::string::npos);
}

TEST_F(QuellmarkTest, CancelledOrFailedFileCommandsChangeNothing)
{
    // An out-of-range SYSCON serves as the marker: it raises the banner, sets the changed flag and
    // leaves a text that no file in this test could supply.
    type(box("SYSCON"), "10000");
    ok();
    ASSERT_TRUE(bannerShown());

    D2.cancel();
    item(bus(), "load_")->trigger();
    EXPECT_FALSE(bannerShown()); // the closed dialog hides the banner, whatever it returned
    load(folder.file("missing.cfg"));
    EXPECT_EQ(box("SYSCON")->text(), "10000");
    EXPECT_TRUE(bus().changed());

    D2.cancel();
    item(bus(), "save_")->trigger();
    // The parent folder doesn't exist, so the file can't be created. A failed save keeps the
    // changed flag and shows no label, just like a cancelled one.
    D2.choose((folder.path() / "no-such-folder" / "x.cfg").string());
    item(bus(), "save_")->trigger();
    EXPECT_TRUE(bus().changed());
    EXPECT_FALSE(fileLabelShown());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "*.cfg"));
}

TEST_F(QuellmarkTest, FormatErrorShowsTheBannerAndKeepsTheGoodLines)
{
    // A good file comes first so that the label is showing; otherwise finding it hidden afterwards
    // would prove nothing.
    load(writeFile("good.cfg", configFileText(bus().form())));
    ASSERT_TRUE(fileLabelShown());
    // Tags are case-sensitive, so the lower-case sy line is the bad one. The lines around it both
    // take effect: SYSCON becomes 2000, not 3000, and C11 after the error still checks chip select
    // 1.
    load(writeFile("bad.cfg", cfgLine("SY2000    ") + cfgLine("sy3000    ") + cfgLine("C11")));
    EXPECT_EQ(banner()->text(), "File   E  R  R  O  R  !");
    EXPECT_TRUE(bannerShown());
    EXPECT_FALSE(fileLabelShown());
    EXPECT_TRUE(fileLabel()->text().isEmpty());
    EXPECT_EQ(box("SYSCON")->text(), "2000");
    EXPECT_TRUE(check(1)->isChecked());
    EXPECT_TRUE(box("ADDRSEL1")->isEnabled());
    EXPECT_TRUE(bus().changed());
}

#ifndef _WIN32
// A FIFO that nobody writes, and a device that never ends, once held the
// window for ever: now each is no configuration file, and nothing changes.
TEST_F(QuellmarkTest, ANeverEndingFileIsRefusedWithoutAWait)
{
    // Shortens the wait for a file that delivers nothing, so the FIFO pass doesn't hold up the
    // test run.
    bus().setReadWait(std::chrono::milliseconds(50));
    const std::string fifo = (folder.path() / "board.cfg").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : { fifo, std::string("/dev/zero") }) {
        SCOPED_TRACE(path);
        // Each pass starts again from a successful load, which puts the label back and SYSCON at
        // 2000. The refused path then has to remove the first and keep the second.
        load(writeFile("good.cfg", cfgLine("SY2000    ")));
        ASSERT_TRUE(fileLabelShown());
        load(path);
        EXPECT_EQ(banner()->text(), "File   E  R  R  O  R  !");
        EXPECT_TRUE(bannerShown());
        EXPECT_FALSE(fileLabelShown());
        EXPECT_EQ(box("SYSCON")->text(), "2000");
    }
}
#endif

// Only a real change is an edit: a file that sets every box to what it shows
// leaves the window unchanged even when a bad line stops it short of success.
TEST_F(QuellmarkTest, AssignmentsThatChangeNothingAreNoEdits)
{
    // SY1080, DJ and C10 repeat the defaults: SYSCON 1080, Jump_ selected, chip select 1
    // unchecked. The X line is the bad one in both files, so the differing flag comes from 1081
    // alone.
    load(writeFile("same.cfg", cfgLine("SY1080") + cfgLine("DJ") + cfgLine("C10") + cfgLine("X")));
    EXPECT_TRUE(bannerShown());
    EXPECT_FALSE(bus().changed());
    load(writeFile("other.cfg", cfgLine("SY1081") + cfgLine("X")));
    EXPECT_TRUE(bus().changed());
}

// One file, the same values: the window's load and "OK and Finish" commit
// what quellmark-cli --config applies, whatever the fields hold (not
// hexadecimal, longer than the reader takes, blanks, bytes beyond ASCII, a
// zero byte, lines missing).
class SameValuesTest : public QuellmarkTest, public ::testing::WithParamInterface<std::string> { };

// Both routes start from default settings and read the same file, so any difference at the end
// comes from how the fields are interpreted.
TEST_P(SameValuesTest, TheWindowCommitsWhatTheCommandLineApplies)
{
    const std::string path = writeFile("board.cfg", GetParam());
    DownloadSettings byCommandLine;
    const Status applied = applyConfigFile(path, readInputFile(path), byCommandLine);
    ASSERT_TRUE(applied) << applied.reason();

    load(path);
    ASSERT_FALSE(bannerShown()) << banner()->text().toStdString();
    ok();
    // A second press is made only for the unsaved-changes warning. A range error also keeps the
    // window open, but falls through to the assertion below, which prints the banner.
    if (bus().isVisible() && banner()->text() == " You did not save your changes !")
        ok(); // rows of unchecked chip selects were zeroed: an edit
    ASSERT_FALSE(bus().isVisible()) << banner()->text().toStdString();
    // The label belongs to the window and the command-line route has no such text, so both fields
    // are copied to keep them out of the comparison.
    byCommandLine.fileLabelVisible = settings.fileLabelVisible;
    byCommandLine.fileLabelText = settings.fileLabelText;
    EXPECT_EQ(settings, byCommandLine);
    EXPECT_EQ(formatWord(settings.syscon), formatWord(byCommandLine.syscon));
}

// Some literals are split because an escape would swallow the digit after it: \xE9 followed by 2
// would be read as one longer number. The explicit length 8 keeps the zero byte, where a plain C
// string would end. The empty string stands for a file without lines, and the last file fills row
// 1 without checking it, which leads to the second OK.
INSTANTIATE_TEST_SUITE_P(Files, SameValuesTest,
    ::testing::Values(cfgLine("SYZZZZ") + cfgLine("B0G680    ") + cfgLine("DR"),
        cfgLine("SYB1G4    ") + cfgLine("C1X") + cfgLine("A1ZZZZ    "),
        cfgLine("SY12345    ") + cfgLine("SS100  ") + cfgLine("SA1 2     "),
        cfgLine("SY\t1A     ") + cfgLine("SR  F7"),
        cfgLine("SY1\xE9" "2    ") + cfgLine("B0\xC3\xA9" "12    ") + cfgLine("SR1\xC3" "2    "),
        cfgLine(std::string("SY1\0" "2    ", 8)) + cfgLine("SR\x1B[2J"),
        cfgLine("SY") + cfgLine("B0") + cfgLine("SS") + cfgLine("C1"),
        std::string(), cfgLine("SY1234    ") + cfgLine("B01234    ") + cfgLine("B11234    ")));

struct KeyCase {
    const char* name;
    int row;
    Qt::Key key;
    bool edit;
};
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChipSelectKeyTest : public QuellmarkTest, public ::testing::WithParamInterface<KeyCase> { };

TEST_P(ChipSelectKeyTest, OnlyChipSelectOneTakesAnyKeyAsAnEdit)
{
    const KeyCase& c = GetParam();
    // Loading the window's own values gives a shown label and a clear changed flag, the two things
    // an edit would disturb.
    load(writeFile("in.cfg", configFileText(bus().form())));
    ASSERT_TRUE(fileLabelShown());
    ASSERT_FALSE(bus().changed());

    check(c.row)->setFocus();
    QTest::keyClick(check(c.row), c.key);
    // None of these keys toggles the check box, so an edit reported for Check1 comes from the key
    // press itself, even Shift alone, and not from a changed state.
    EXPECT_FALSE(check(c.row)->isChecked());
    EXPECT_EQ(bus().changed(), c.edit);
    EXPECT_EQ(fileLabelShown(), !c.edit);
}

INSTANTIATE_TEST_SUITE_P(Keys, ChipSelectKeyTest,
    ::testing::Values(KeyCase { "check1LetterX", 1, Qt::Key_X, true },
        KeyCase { "check1ShiftAlone", 1, Qt::Key_Shift, true },
        KeyCase { "check2LetterX", 2, Qt::Key_X, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuellmarkTest, ChipSelectEnablesItsRowAndOptionsEnableTheStartBoxes)
{
    click(check(2));
    EXPECT_TRUE(box("ADDRSEL2")->isEnabled());
    EXPECT_TRUE(box("BUSCON2")->isEnabled());
    EXPECT_FALSE(box("ADDRSEL1")->isEnabled());
    click(check(2));
    EXPECT_FALSE(box("BUSCON2")->isEnabled());

    // The option buttons write softwareReset into the model when clicked, with no OK needed, and
    // switch the two start boxes along with it.
    click(option("Reset_"));
    EXPECT_TRUE(settings.softwareReset);
    EXPECT_FALSE(box("Start_SEG")->isEnabled());
    EXPECT_FALSE(box("Start_ADD")->isEnabled());
    click(option("Jump_"));
    EXPECT_FALSE(settings.softwareReset);
    EXPECT_TRUE(box("Start_ADD")->isEnabled());
}

TEST_F(QuellmarkTest, CloseBoxCommitsOnlyTheOptionAndReopeningRebuildsFromTheModel)
{
    type(box("SYSCON"), "2222");
    click(option("Reset_"));
    bus().close();
    // The pointer is already null right after close(), so bus() would throw until the menu item
    // opens a window again.
    EXPECT_EQ(mainform.externalBus(), nullptr);
    EXPECT_TRUE(mainform.isVisible());
    EXPECT_TRUE(mainform.isEnabled());
    EXPECT_TRUE(settings.softwareReset);
    EXPECT_EQ(settings.syscon, DownloadSettings {}.syscon);
    // The test runs no event loop, so objects waiting for deferred deletion are destroyed here,
    // before a new window is built.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    item(mainform, "extBus_")->trigger();
    EXPECT_FALSE(mainform.isEnabled());
    EXPECT_TRUE(bus().isVisible());
    EXPECT_TRUE(option("Reset_")->isChecked());
    EXPECT_FALSE(box("Start_SEG")->isEnabled());
    EXPECT_FALSE(box("Start_ADD")->isEnabled());
    // The typed 2222 was never committed, so the new window shows the model's 1080. Reset_
    // survives because the click had already stored it.
    EXPECT_EQ(box("SYSCON")->text(), "1080");
    EXPECT_FALSE(bus().changed());
}

TEST_F(QuellmarkTest, LoadAndModifyShowsTheWindowAsItWasLeft)
{
    type(box("Start_SEG"), "7F");
    type(box("Start_ADD"), "1234");
    click(option("Reset_"));
    // The first press warns about the unsaved edits and the second closes. With Reset_ selected
    // the start values are not committed, so the model keeps segment 0 while the hidden window
    // still holds 7F.
    ok();
    ok();
    ASSERT_FALSE(bus().isVisible());
    EXPECT_EQ(settings.startSegment, 0);

    item(mainform, "extBus_")->trigger();
    EXPECT_FALSE(mainform.isEnabled());
    EXPECT_EQ(box("Start_SEG")->text(), "7F");
    EXPECT_EQ(box("Start_ADD")->text(), "1234");
    EXPECT_TRUE(option("Reset_")->isChecked());
    ok();
    EXPECT_TRUE(mainform.isEnabled());
    EXPECT_FALSE(bus().isVisible());
}

TEST_F(QuellmarkTest, TheFileLabelIsRememberedAcrossAClosedWindow)
{
    const std::string path = writeFile("in.cfg", configFileText(bus().form()));
    load(path);
    // OK stores the label's text and visibility in the settings. The close box then discards the
    // window, so the label on the last one opened can only come from there.
    ok();
    item(mainform, "extBus_")->trigger();
    bus().close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    item(mainform, "extBus_")->trigger();
    EXPECT_TRUE(fileLabelShown());
    EXPECT_EQ(fileLabel()->text().toStdString(), "Config.File: " + path);
}

} // namespace
