// The loader's file dialogs as the user meets them: Qt's own dialog behind the
// program's QtFileDialog, opened from the settings window's File menu and the
// main window's download items.

#include "config_file.h"
#include "external_bus.h"
#include "fake_timer.h"
#include "file_dialog_driver.h"
#include "main_form.h"
#include "qt_file_dialog.h"
#include "scripted_serial_port.h"
#include "temp_folder.h"

#include <QAction>
#include <QLabel>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace {

struct DialogCase {
    const char* item; // the menu item's object name
    bool settingsWindow; // the item is on the settings window, else on the main window
    bool save;
    const char* nameField; // the file-name field as the dialog opens
    const char* filter; // the filter selected as it opens
    const char* file; // a file the user may choose
};
void PrintTo(const DialogCase& c, std::ostream* os)
{
    *os << c.item;
}

const char* const kCfgFilter = "Download Configuration File (*.cfg)";
const char* const kHexFilter = "Intel-Hex-File C-51 (*.hex)";

class FileDialogsTest : public ::testing::TestWithParam<DialogCase> {
protected:
    void SetUp() override
    {
        useQtFileDialogs();
        Timer.onExpiry([this] { mainform.engine().Timer_Timer(); });
        mainform.setListedPorts({});
        mainform.startUp();
        if (!GetParam().settingsWindow)
            mainform.externalBus()->close(); // the main window shows
    }

    QWidget& window()
    {
        return GetParam().settingsWindow ? static_cast<QWidget&>(*mainform.externalBus()) : mainform;
    }
    QtFileDialog& dialog() { return GetParam().settingsWindow ? D2 : D1; }
    // Picks the case's menu item; `use` gets the dialog it opens.
    bool pick(const std::function<void(QFileDialog&)>& use)
    {
        auto* item = window().findChild<QAction*>(QString::fromLatin1(GetParam().item));
        if (!item) {
            ADD_FAILURE() << "no menu item " << GetParam().item;
            return false;
        }
        return whileFileDialogOpen([item] { item->trigger(); }, use);
    }
    QLabel* fileLabel() { return mainform.externalBus()->findChild<QLabel*>(QStringLiteral("fileanzeige")); }

    DownloadSettings settings;
    std::string baudRateText = "9600";
    ScriptedSerialPort COM;
    FakeTimer Timer;
    QtFileDialog D1;
    QtFileDialog D2;
    MainForm mainform { MainFormPorts { COM, Timer, D1, D2, settings, baudRateText } };
    TempFolder folder;
};

TEST_P(FileDialogsTest, OpensWithItsNameAndFirstFilterAndCancelChoosesNothing)
{
    const DialogCase& c = GetParam();
    QString nameField = QStringLiteral("(no field)");
    QString filter;
    bool saving = false;
    ASSERT_TRUE(pick([&](QFileDialog& shown) {
        if (QLineEdit* field = fileNameField(shown))
            nameField = field->text();
        filter = shown.selectedNameFilter();
        saving = shown.acceptMode() == QFileDialog::AcceptSave;
        shown.reject();
    }));

    EXPECT_EQ(nameField, QString::fromLatin1(c.nameField));
    EXPECT_EQ(filter, QString::fromLatin1(c.filter));
    EXPECT_EQ(saving, c.save);
    EXPECT_EQ(dialog().fileName(), c.nameField); // left as it was set
    EXPECT_FALSE(COM.isOpen());
    if (c.settingsWindow) {
        EXPECT_TRUE(fileLabel()->isHidden());
    }
}

TEST_P(FileDialogsTest, ChosenFileIsTheOneTheCommandUses)
{
    const DialogCase& c = GetParam();
    // Files the check finds nothing in, so no question comes between.
    const std::string contents = c.settingsWindow ? configFileText(mainform.externalBus()->form())
        : c.item == std::string("proper_")
        ? ":10000000000102030405060708090A0B0C0D0E0F78\r\n:10001000101112131415161718191A1B1C1D1E1F68\r\n"
          ":00000001FF\r\n"
        : ":04F6000001020304FC\r\n:00000001FF\r\n";
    const std::string path = c.save ? folder.file(c.file) : folder.write(c.file, contents);
    ASSERT_TRUE(pick([&](QFileDialog& shown) { enterFileName(shown, QString::fromStdString(path)); }));

    EXPECT_EQ(dialog().fileName(), path);
    if (c.settingsWindow) {
        EXPECT_TRUE(
            fileLabel()->text().endsWith(QStringLiteral("Config.File: ") + QString::fromStdString(path)));
        EXPECT_TRUE(std::filesystem::exists(path));
    } else {
        EXPECT_TRUE(COM.isOpen()); // the session has started with that file
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, FileDialogsTest,
    ::testing::Values(DialogCase { "load_", true, false, "*.cfg", kCfgFilter, "board.cfg" },
        DialogCase { "save_", true, true, "*.cfg", kCfgFilter, "saved.cfg" },
        DialogCase { "mainRam_", false, false, "", kHexFilter, "internal.hex" },
        DialogCase { "main_", false, false, "", kHexFilter, "anywhere.hex" },
        DialogCase { "proper_", false, false, "", kHexFilter, "bootstrap.hex" }),
    [](const auto& info) { return std::string(info.param.item); });

} // namespace
