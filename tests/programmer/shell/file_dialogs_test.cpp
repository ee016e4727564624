// The program-file dialog as the user meets it: Qt's own dialog behind the
// program's QtFileDialog, opened by Select File and by Upload Program with no
// program file set.

#include "file_dialog_driver.h"
#include "frm_main.h"
#include "frm_status.h"
#include "qt_app.h"
#include "qt_file_dialog.h"
#include "recording_message_reporter.h"
#include "scripted_terminal_port.h"
#include "temp_folder.h"
#include "variables.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace {

struct ProgramDialogCase {
    const char* name;
    bool upload; // "&Upload Program" while connected, else Select File
};
void PrintTo(const ProgramDialogCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProgramFileDialogTest : public ::testing::TestWithParam<ProgramDialogCase> {
protected:
    // The application object comes first because Qt aborts if a widget is built without one. In
    // the Upload case the port is then connected through the real button, and its record is
    // emptied so that later checks see only what the dialog and the upload cause.
    ProgramFileDialogTest()
    {
        testApplication();
        useQtFileDialogs();
        window = std::make_unique<frmMain>(variables, port, nullptr, dialog, reporter, folder.folder());
        if (GetParam().upload) {
            window->cmdConnect->click();
            port.forgetRecord();
        }
    }

    // Opens the dialog as the case does; `use` gets it.
    bool open(const std::function<void(QFileDialog&)>& use)
    {
        // The first callback sets the dialog off and the second works on it while it is open. The
        // result tells the caller whether that took place, so the tests assert on it.
        if (GetParam().upload)
            return whileFileDialogOpen([this] { window->cmdUpload->click(); }, use);
        auto* item = window->findChild<QAction*>(QStringLiteral("ID_SelectFile"));
        if (!item) {
            // ASSERT_NE cannot be used here: on failure it returns without a value, and this
            // method returns bool.
            ADD_FAILURE() << "no Select File item";
            return false;
        }
        return whileFileDialogOpen([item] { item->trigger(); }, use);
    }
    std::string filePanel() const { return window->StatusBar1Panel[0]->text().toStdString(); }

    TempFolder folder;
    Variables variables;
    ScriptedTerminalPort port;
    QtFileDialog dialog;
    RecordingReporter reporter;
    // Declared last so that it is destroyed first, while the port, dialog, reporter and variables
    // it was given still exist.
    std::unique_ptr<frmMain> window;
};

TEST_P(ProgramFileDialogTest, OpensWithBinNameAndFilterAndCancelChangesNothing)
{
    // A placeholder that no real field would hold, so a dialog without a name field fails
    // differently from one whose field is empty.
    QString nameField = QStringLiteral("(no field)");
    QString filter;
    QString title;
    ASSERT_TRUE(open([&](QFileDialog& shown) {
        if (QLineEdit* field = fileNameField(shown))
            nameField = field->text();
        filter = shown.selectedNameFilter();
        title = shown.windowTitle();
        shown.reject();
    }));

    EXPECT_EQ(nameField, "*.bin");
    EXPECT_EQ(filter, "(*.bin)");
    EXPECT_EQ(title, "Open Program File");
    EXPECT_TRUE(variables.ProgramFile.empty());
    EXPECT_EQ(filePanel(), "No File Selected");
    EXPECT_TRUE(port.writtenBytes().empty());
    EXPECT_TRUE(reporter.messages.empty());
}

TEST_P(ProgramFileDialogTest, ChosenFileBecomesTheProgramFile)
{
    // A zero, a carriage return and a byte above 0x7F are what text handling would cut short or
    // change, so an equal result shows that the file went out as binary.
    const Bytes contents { 0x00, 0x0D, 0xFF, 0x41 };
    const std::string path = folder.writeBytes("image.bin", contents);
    // The upload's progress window follows the dialog; start the transfer.
    auto* status = window->findChild<frmStatus*>();
    ASSERT_NE(status, nullptr);
    QTimer startWhenShown;
    // The upload runs inside the click that opens the dialog, so the test cannot press the start
    // button afterwards. This timer looks every 5 ms from within the event loop and has to be
    // running before open() is called.
    startWhenShown.setInterval(5);
    QObject::connect(&startWhenShown, &QTimer::timeout, [&] {
        if (status->isVisible()) {
            // Stopped before the click, so events handled during the transfer cannot press the
            // button a second time.
            startWhenShown.stop();
            status->cmdOkDownload->click();
        }
    });
    startWhenShown.start();

    ASSERT_TRUE(open([&](QFileDialog& shown) { enterFileName(shown, QString::fromStdString(path)); }));

    EXPECT_EQ(variables.ProgramFile, path);
    EXPECT_EQ(filePanel(), path);
    // Select File merely sets the program file and must send nothing; Upload sends the four bytes
    // unchanged.
    EXPECT_EQ(port.writtenBytes(), GetParam().upload ? contents : Bytes {});
    EXPECT_TRUE(reporter.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, ProgramFileDialogTest,
    ::testing::Values(ProgramDialogCase { "SelectFile", false }, ProgramDialogCase { "Upload", true }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
