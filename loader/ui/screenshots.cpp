// Draws quellmark's three windows into PNG files for the documentation:
//   quellmark_screenshots OUTPUT_FOLDER
// The settings window shows a loaded configuration file, then the warning
// about unsaved changes; the main window the
// log of a download through the second-level loader, answered by a stand-in
// controller; the about box stands beside it. Then the screen around the main
// window with the items added to its menus: "Merge &records" checked in its
// open menu, "&Baudrate" open with an other rate chosen, the "Boot &entry..."
// dialog and its item checked. Last the question a download asks, with
// "Check &before download" checked, when the check finds something in its
// file.
#include "about_form.h"
#include "config_file.h"
#include "external_bus.h"
#include "log_box.h"
#include "main_form.h"
#include "memory_serial_port.h"
#include "preflight_box.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <deque>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>

namespace {

class IdleTimer final : public SupervisionTimer {
public:
    void start() override { }
    void stop() override { }
};

class ChosenFile final : public FileDialog {
public:
    explicit ChosenFile(std::string path) : path_(std::move(path)) { }
    void setPath(std::string path) { path_ = std::move(path); }
    void setFilter(const std::string&) override { }
    void setFileName(const std::string& name) override { name_ = name; }
    std::string fileName() const override { return name_; }
    void setInitialDirectory(const std::string&) override { }
    void setTitle(const std::string&) override { }
    bool showOpen() override { return choose(); }
    bool showSave() override { return choose(); }

private:
    bool choose()
    {
        name_ = path_;
        return true;
    }
    std::string path_;
    std::string name_;
};

// An Intel-hex file of `records` data records of 16 bytes and the end record.
std::string demoHexFile(int records)
{
    std::string text;
    char line[64];
    for (int r = 0; r < records; ++r) {
        const int address = r * 16;
        unsigned sum = 16 + static_cast<unsigned>(address >> 8) + static_cast<unsigned>(address & 0xFF);
        std::string data;
        for (int i = 0; i < 16; ++i) {
            const unsigned byte = static_cast<unsigned>((r * 16 + i) * 7) & 0xFF;
            sum += byte;
            std::snprintf(line, sizeof line, "%02X", byte);
            data += line;
        }
        std::snprintf(line, sizeof line, ":10%04X00%s%02X\r\n", static_cast<unsigned>(address), data.c_str(),
            (0x100 - (sum & 0xFF)) & 0xFF);
        text += line;
    }
    return text + ":00000001FF\r\n";
}

// A file as a linker's converter may write it: an extended linear address
// the loader passes on only in part, a damaged address line, and a start
// record that stops the transfer.
const char* const kDoubtfulHexFile = ":020000040100F9\r\n"
                                     ":1000000000070E151C232A31383F464D545B6269A8\r\n"
                                     ":1000100070777E858C939AA1A8AFB6BDC4CBD2D998\r\n"
                                     ":10002000E0E7EEF5FC030A11181F262D343B424988\r\n"
                                     ":020000021000ED\r\n"
                                     ":1000300050575E656C737A81888F969DA4ABB2B978\r\n"
                                     ":10004000C0C7CED5DCE3EAF1F8FF060D141B222968\r\n"
                                     ":0400000500000100F6\r\n"
                                     ":00000001FF\r\n";

bool save(QWidget& window, const QDir& folder, const char* name)
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

QAction* action(QWidget& window, const char* name)
{
    return window.findChild<QAction*>(QString::fromLatin1(name));
}

// Opens a top menu of the main window below its title in the menu bar.
QMenu* popUp(MainForm& mainform, const char* name)
{
    auto* menu = mainform.findChild<QMenu*>(QString::fromLatin1(name));
    const QRect title = mainform.menuBar()->actionGeometry(menu->menuAction());
    menu->popup(mainform.menuBar()->mapToGlobal(title.bottomLeft()));
    return menu;
}

// Opens a submenu beside its item, as hovering the item does.
QMenu* popUpSubmenu(QMenu& parent, const char* name)
{
    auto* submenu = parent.findChild<QMenu*>(QString::fromLatin1(name));
    parent.setActiveAction(submenu->menuAction());
    const QRect item = parent.actionGeometry(submenu->menuAction());
    submenu->popup(parent.mapToGlobal(item.topRight()));
    return submenu;
}

// The screen around the main window and what is open over it (menus are
// windows of their own, so only the screen shows them together).
bool saveScreen(
    const QWidget& mainform, std::initializer_list<const QWidget*> over, const QDir& folder, const char* name)
{
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    QRect area = mainform.frameGeometry();
    for (const QWidget* window : over)
        if (window && window->isVisible())
            area |= window->frameGeometry();
    area.adjust(-12, -12, 12, 12);
    const QPixmap shot = mainform.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!shot.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quellmark_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    const QDir samples(QDir::temp().filePath(QStringLiteral("quellmark-screenshots")));
    samples.mkpath(QStringLiteral("."));
    const std::string configPath
        = samples.filePath(QStringLiteral("eval-board-external-ram.cfg")).toStdString();
    const std::string hexPath = samples.filePath(QStringLiteral("blinky.hex")).toStdString();
    const std::string doubtfulPath = samples.filePath(QStringLiteral("blinky-flash.hex")).toStdString();

    SettingsForm board;
    board.syscon = "1080";
    board.buscon = { "0680", "04AE", "0000", "0000", "0000" };
    board.addrsel = { "", "2008", "0000", "0000", "0000" };
    board.check = { false, true, false, false, false };
    board.ramStart = "F600";
    board.startSeg = "00";
    board.startAdd = "0000";
    if (!writeConfigFile(configPath, board)) {
        std::fprintf(stderr, "cannot write %s\n", configPath.c_str());
        return 1;
    }
    std::ofstream(hexPath, std::ios::binary) << demoHexFile(6);
    std::ofstream(doubtfulPath, std::ios::binary) << kDoubtfulHexFile;

    DownloadSettings settings;
    std::string baudRateText = "9600";
    // Answers only what the stand-in session asks of it.
    MemorySerialPort COM;
    IdleTimer Timer;
    ChosenFile D1(hexPath);
    ChosenFile D2(configPath);
    MainForm mainform(MainFormPorts { COM, Timer, D1, D2, settings, baudRateText });
    mainform.startUp();

    ExternalBus& bus = *mainform.externalBus();
    bus.load__Click();
    bool ok = save(bus, output, "quellmark-settings.png");

    // An edit hides the file label; the first "OK and Finish" warns.
    bus.findChild<QLineEdit*>(QStringLiteral("BUSCON0"))->setText(QStringLiteral("0780"));
    bus.ok__Click();
    ok = save(bus, output, "quellmark-settings-warning.png") && ok;
    bus.ok__Click();
    BootEngine& engine = mainform.engine();
    engine.main__Click();
    for (const std::uint8_t answer : { 0xC5, 0x22, 0x55 }) {
        COM.deliver(Bytes { answer });
        engine.COM_OnComm();
    }
    while (engine.session().checksumPending) {
        COM.deliver(Bytes { static_cast<std::uint8_t>(engine.session().expectedChecksum & 0xFF) });
        engine.COM_OnComm();
    }
    engine.Timer_Timer();
    ok = save(mainform, output, "quellmark-main.png") && ok;

    mainform.about_Click();
    ok = save(*mainform.aboutForm(), output, "quellmark-about.png") && ok;
    mainform.aboutForm()->hide();

    // The items after the original menus, chosen and open as a user sees them.
    mainform.setRateAsker(
        [](QWidget*, const QString&, const QString&) { return std::optional(QStringLiteral("115200")); });
    action(mainform, "otherRate_")->trigger();
    action(mainform, "merge_")->trigger();
    mainform.activateWindow();
    QApplication::processEvents();
    QMenu* download = popUp(mainform, "download_");
    ok = saveScreen(mainform, { download }, output, "quellmark-merge-records.png") && ok;
    download->hide();

    QMenu* settingsMenu = popUp(mainform, "settings_");
    QMenu* baudrate = popUpSubmenu(*settingsMenu, "baudrate_");
    ok = saveScreen(mainform, { settingsMenu, baudrate }, output, "quellmark-other-rate.png") && ok;
    baudrate->hide();
    settingsMenu->hide();

    action(mainform, "bootEntry_")->trigger();
    auto* bootEntry = mainform.findChild<QDialog*>(QStringLiteral("bootEntry"));
    bootEntry->findChild<QLineEdit*>(QStringLiteral("before"))
        ->setText(QStringLiteral("dtr=1,rts=1,wait=50,dtr=0,wait=100"));
    bootEntry->findChild<QLineEdit*>(QStringLiteral("after"))->setText(QStringLiteral("rts=0"));
    ok = saveScreen(mainform, { bootEntry }, output, "quellmark-boot-entry.png") && ok;
    bootEntry->accept();
    settingsMenu = popUp(mainform, "settings_");
    ok = saveScreen(mainform, { settingsMenu }, output, "quellmark-boot-entry-menu.png") && ok;
    settingsMenu->hide();

    // Asked for, the box comes up inside the command; it is drawn from the
    // event loop it runs, then cancelled, so nothing is sent.
    action(mainform, "check_")->trigger();
    D1.setPath(doubtfulPath);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<PreflightBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        ok = saveScreen(mainform, { box }, output, "quellmark-check.png") && ok;
        box->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    });
    poll.start(10);
    action(mainform, "main_")->trigger();
    if (poll.isActive()) {
        std::fprintf(stderr, "the check asked nothing about %s\n", doubtfulPath.c_str());
        ok = false;
    }
    return ok ? 0 : 1;
}
