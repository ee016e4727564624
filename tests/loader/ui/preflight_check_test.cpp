// The check before each download command, once "Check &before download" is
// checked: a file with findings brings up a box that lists them, with
// "Continue" (the default) and "Cancel"; a clean file or one that cannot be
// read goes through as it did before there was a check. Unchecked, as at
// start, nothing is asked. Each run is compared with the engine alone (no
// file source: the file read from the disk when the engine needs it), which
// is how the window downloaded without the check.

#include "quellmark_fixture.h"

#include "modal_window_driver.h"
#include "preflight_box.h"
#include "preflight_file_dialog.h"
#include "recording_log_sink.h"

#include <QPushButton>
#include <QTextEdit>

#include <optional>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <ostream>
#include <vector>

namespace {

using Command = CommandOutcome (BootEngine::*)();

struct CommandCase {
    const char* item;
    Command command;
};
void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.item;
}
const CommandCase kCommands[] = {
    { "mainRam_", &BootEngine::mainRam__Click },
    { "main_", &BootEngine::main__Click },
    { "proper_", &BootEngine::proper__Click },
};
std::string commandName(const ::testing::TestParamInfo<CommandCase>& info)
{
    return info.param.item;
}

// Findings in every mode (a wrong checksum field, a line after the
// end-of-file record, and for a bootstrap file its size), yet each download
// goes through.
const std::string kDoubtful = ":04F6000001020304FC\r\n:00000001FF\r\n:0400040005060708D6\r\n";
// No findings in any mode: 32 bytes in two records, at the IRAM start.
const std::string kClean = ":10F60000000102030405060708090A0B0C0D0E0F82\r\n"
                           ":10F61000101112131415161718191A1B1C1D1E1F72\r\n:00000001FF\r\n";

// The controller's part: the identification byte, both acknowledges where
// the mode waits for them, every checksum, then the end of the supervision
// period.
void answerAsTheController(BootEngine& engine, ScriptedSerialPort& port, FakeTimer& timer)
{
    if (!engine.running())
        return;
    port.deliver(bytesOf({ 0xC5 }));
    for (const int acknowledge : { 0x22, 0x55 })
        if (engine.session().ackPending)
            port.deliver(bytesOf({ acknowledge }));
    while (engine.session().checksumPending)
        port.deliver(bytesOf({ engine.session().expectedChecksum }));
    timer.expire();
}

// What went to the port and what the log says.
struct Download {
    std::vector<std::string> calls;
    QString log;
};

// The command on the engine alone, the file chosen (or the dialog cancelled).
Download engineAlone(Command command, const std::optional<std::string>& path)
{
    ScriptedSerialPort port;
    FakeTimer timer;
    RecordingLogSink log;
    RecordingMenuGate menus;
    ScriptedFileDialog dialog;
    DownloadSettings settings;
    const std::string baud = "9600";
    BootEngine engine(EnginePorts { port, timer, log, menus, dialog, settings, baud });
    port.onNotify([&] { engine.COM_OnComm(); });
    timer.onExpiry([&] { engine.Timer_Timer(); });
    if (path)
        dialog.choose(*path);
    else
        dialog.cancel();
    (engine.*command)();
    answerAsTheController(engine, port, timer);
    return { port.calls(), LogBox::displayText(log.text()) };
}

class PreflightCheckTest : public QuellmarkTest {
protected:
    void SetUp() override
    {
        QuellmarkTest::SetUp();
        bus().close();
        COM.onNotify([this] { mainform.engine().COM_OnComm(); });
    }

    // Picks `item` with `path` chosen in the dialog; a check box that comes
    // up goes to `use`. Returns whether it came up.
    bool download(const char* item, const std::string& path, const std::function<void(PreflightBox&)>& use)
    {
        D1.choose(path);
        QAction* command = QuellmarkTest::item(mainform, item);
        return whileModalOpen<PreflightBox>([command] { command->trigger(); }, use);
    }
    Download finish()
    {
        answerAsTheController(mainform.engine(), COM, Timer);
        return { COM.calls(), mainform.dialog().text() };
    }

    static QString findings(PreflightBox& box)
    {
        return box.findChild<QTextEdit*>(QStringLiteral("findings"))->toPlainText();
    }
    static void press(PreflightBox& box, const char* button)
    {
        auto* pressed = box.findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(pressed, nullptr) << button;
        click(pressed);
    }
};

class CommandTest : public PreflightCheckTest, public ::testing::WithParamInterface<CommandCase> { };

// As at start: a file with findings downloads without a question, with the
// log and the bytes of the engine alone.
TEST_P(CommandTest, UncheckedNothingIsAsked)
{
    EXPECT_FALSE(item(mainform, "check_")->isChecked());
    const std::string path = writeFile("app.hex", kDoubtful);
    const Download before = engineAlone(GetParam().command, path);
    EXPECT_FALSE(download(GetParam().item, path, [](PreflightBox& box) { box.reject(); }));
    const Download run = finish();
    EXPECT_EQ(run.calls, before.calls);
    EXPECT_EQ(run.log, before.log);
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandTest, ::testing::ValuesIn(kCommands), commandName);

class CheckBoxTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        item(mainform, "check_")->trigger();
        ASSERT_TRUE(item(mainform, "check_")->isChecked());
    }
};

// "Continue" downloads the bytes the check read, even when the file on disk
// is replaced while the box is open, exactly as the engine alone downloads
// those bytes.
TEST_P(CheckBoxTest, ContinueSendsTheCheckedBytesAsBefore)
{
    const std::string path = writeFile("app.hex", kDoubtful);
    const Download before = engineAlone(GetParam().command, path);

    QString shown;
    ASSERT_TRUE(download(GetParam().item, path, [&](PreflightBox& box) {
        shown = findings(box);
        writeFile("app.hex", kClean);
        press(box, "continue");
    }));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("app.hex:3: "))) << shown.toStdString();
    const Download run = finish();
    EXPECT_EQ(run.calls, before.calls);
    EXPECT_EQ(run.log, before.log);
    EXPECT_TRUE(run.log.contains(QStringLiteral("The transmission was successful !")))
        << run.log.toStdString();
    EXPECT_FALSE(COM.isOpen());
}

// "Cancel" ends the command before the port is opened, as a cancelled file
// dialog does.
TEST_P(CheckBoxTest, CancelSendsNothing)
{
    const std::string path = writeFile("app.hex", kDoubtful);
    const Download cancelled = engineAlone(GetParam().command, std::nullopt);

    ASSERT_TRUE(download(GetParam().item, path, [&](PreflightBox& box) { press(box, "cancel"); }));
    EXPECT_TRUE(COM.calls().empty());
    EXPECT_FALSE(Timer.running());
    EXPECT_TRUE(topMenuVisible("download_"));
    EXPECT_EQ(mainform.dialog().text(), cancelled.log);

    // The next command is asked again.
    EXPECT_TRUE(download(GetParam().item, path, [&](PreflightBox& box) { press(box, "continue"); }));
    EXPECT_EQ(COM.openCount(), 1);
}

// Without findings nothing is asked, and the wire and the log are as they
// were: for a clean file, a file that is not there, a folder, and a dialog
// the user cancels.
TEST_P(CheckBoxTest, NoBoxWithoutFindings)
{
    struct FileCase {
        const char* what;
        std::optional<std::string> path;
    };
    const FileCase files[] = {
        { "clean", writeFile("clean.hex", kClean) },
        { "missing", folder.path().string() + "/missing.hex" },
        { "folder", folder.path().string() },
        { "dialog cancelled", std::nullopt },
    };
    for (const FileCase& file : files) {
        SCOPED_TRACE(file.what);
        const Download before = engineAlone(GetParam().command, file.path);
        const auto earlier = static_cast<std::ptrdiff_t>(COM.calls().size());
        bool asked = false;
        if (file.path) {
            asked = download(GetParam().item, *file.path, [](PreflightBox& box) { box.reject(); });
        } else {
            D1.cancel();
            item(mainform, GetParam().item)->trigger();
        }
        EXPECT_FALSE(asked);
        const Download run = finish();
        EXPECT_EQ(std::vector<std::string>(run.calls.begin() + earlier, run.calls.end()), before.calls);
        EXPECT_EQ(run.log, before.log);
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, CheckBoxTest, ::testing::ValuesIn(kCommands), commandName);

// An internal-RAM image is checked against the IRAM start it will be placed
// at: the one the download settings hold.
TEST_F(PreflightCheckTest, TheImageIsCheckedAgainstTheIramStartOfTheSettings)
{
    item(mainform, "check_")->trigger();
    const std::string path = writeFile("moved.hex", ":04F7000001020304FB\r\n:00000001FF\r\n");
    QString shown;
    EXPECT_TRUE(download("mainRam_", path, [&](PreflightBox& box) {
        shown = findings(box);
        press(box, "cancel");
    }));
    EXPECT_EQ(shown,
        QStringLiteral("moved.hex:1: the image's first data are meant for F700, but this mode ignores load "
                       "addresses and places the image at the IRAM start F600"));

    settings.iramStart = Word::fromValue(0xF700);
    EXPECT_FALSE(download("mainRam_", path, [](PreflightBox& box) { box.reject(); }));
    EXPECT_TRUE(finish().log.contains(QStringLiteral("The transmission was successful !")));
}

TEST_F(PreflightCheckTest, BoxListsTheFirstTwentyFindingsAndCountsTheRest)
{
    item(mainform, "check_")->trigger();
    // 25 data lines whose checksum fields are one too high: 25 findings.
    std::string text;
    for (int n = 0; n < 25; ++n) {
        const unsigned address = 0xF600 + static_cast<unsigned>(n) * 4;
        const unsigned sum = 4 + (address >> 8) + (address & 0xFF) + 1 + 2 + 3 + 4;
        char line[32];
        std::snprintf(line, sizeof line, ":04%04X0001020304%02X\r\n", address, (256 - sum % 256 + 1) % 256);
        text += line;
    }
    const std::string path = writeFile("many.hex", text + ":00000001FF\r\n");

    QString intro;
    QString shown;
    bool selected = true;
    QWidget* focus = nullptr;
    QPushButton* continueButton = nullptr;
    ASSERT_TRUE(download("mainRam_", path, [&](PreflightBox& box) {
        intro = box.findChild<QLabel*>(QStringLiteral("intro"))->text();
        shown = findings(box);
        const auto* list = box.findChild<QTextEdit*>(QStringLiteral("findings"));
        selected = list->textCursor().hasSelection();
        for (const QLabel* label : box.findChildren<QLabel*>())
            selected = selected || label->hasSelectedText();
        focus = box.focusWidget();
        continueButton = box.findChild<QPushButton*>(QStringLiteral("continue"));
        EXPECT_TRUE(continueButton->isDefault());
        // The user asked for the check and has read it: Enter goes on.
        QTest::keyClick(&box, Qt::Key_Return);
    }));
    EXPECT_FALSE(selected) << "the box shows text selected";
    EXPECT_EQ(focus, continueButton);
    EXPECT_EQ(intro,
        QStringLiteral("The check of %1 before the download has 25 findings:")
            .arg(QString::fromStdString(path)));
    const QStringList lines = shown.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 21) << shown.toStdString();
    EXPECT_EQ(lines[0],
        QStringLiteral(
            "many.hex:1: checksum field is FD, but the line's bytes give FC: the line may be damaged; "
            "this mode does not check checksums, so its data are loaded as they stand"));
    EXPECT_TRUE(lines[19].startsWith(QStringLiteral("many.hex:20: "))) << lines[19].toStdString();
    EXPECT_EQ(lines[20], QStringLiteral("many.hex: and 5 more findings"));
    EXPECT_EQ(COM.openCount(), 1);
}

} // namespace

#ifndef _WIN32
// A named FIFO that nobody feeds holds the window only for the feed wait; it
// then counts as a file that cannot be read.
TEST(PreflightFileDialog, AFifoNobodyFeedsEndsAfterTheFeedWait)
{
    TempFolder folder;
    const std::string fifo = folder.file("app.hex");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ScriptedFileDialog chooser;
    chooser.choose(fifo);
    bool asked = false;
    PreflightFileDialog dialog(chooser, [&](const std::string&, const HexCheck&) { return asked = true; });
    dialog.setFeedWait(std::chrono::milliseconds(50));
    EXPECT_TRUE(dialog.showOpen());
    EXPECT_FALSE(asked);
    const FileContents contents = dialog.read(dialog.fileName());
    EXPECT_FALSE(contents.bytes);
    EXPECT_FALSE(contents.error.empty());
}
#endif
