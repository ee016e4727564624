#pragma once

#include "boot_entry_port.h"
#include "boot_session.h"
#include "download_settings.h"
#include "file_dialog.h"
#include "hex_check.h"
#include "preflight_file_dialog.h"
#include "serial_port.h"
#include "session_ports.h"
#include "supervision_timer.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class AboutForm;
class ExternalBus;
class LogBox;
class QAction;
class QActionGroup;
class QEventLoop;
class QMenu;

// What the main window works with. The program binds the Qt adapters; tests
// bind scripted fakes. All of it outlives the window.
struct MainFormPorts {
    SerialPort& COM;
    SupervisionTimer& Timer;
    FileDialog& D1; // hex files, for the download commands
    FileDialog& D2; // configuration files, for the settings window
    DownloadSettings& settings;
    std::string& baudRateText;
};

// A serial port offered in the "&Port " menu besides COM 1 and COM 2.
struct ListedPort {
    QString name; // shown: ttyUSB0, COM3
    QString device; // opened: /dev/ttyUSB0, COM3
};

// Asks the user for a network port URL, `text` filled in; `problem` says what
// was wrong with the last answer (empty the first time). None when the user
// cancels.
using NetworkPortAsker
    = std::function<std::optional<QString>(QWidget* parent, const QString& text, const QString& problem)>;

// Asks the user for a line rate in bit/s, `text` filled in; `problem` says
// what was wrong with the last answer. None when the user cancels.
using RateAsker
    = std::function<std::optional<QString>(QWidget* parent, const QString& text, const QString& problem)>;

// Tells the user something that went wrong outside the log (a message box).
using MessageShower = std::function<void(QWidget* parent, const QString& text)>;

// The loader's main window: the session log, the menus and the engine that
// runs the download commands. It gates its own menus while a session runs.
//
// Beyond the menus of the original program, appended after them, all for
// this run only: "&Other rate..." in "&Baudrate", "Merge &records" and
// "Check &before download" in "&Download Hex-File" and "Boot &entry..." in
// "&Communication-Settings". Left alone, they change no byte on the line and
// no text in the log.
//
// With "Check &before download" checked, each download command checks the
// file the user chose before anything is sent, as quellmark-cli does;
// findings are listed in a message box that lets the user go on or stop. A
// clean file goes through without a word.
class MainForm final : public QMainWindow, public MenuGate, private SessionListener {
    Q_OBJECT
public:
    explicit MainForm(MainFormPorts ports, QWidget* parent = nullptr);
    ~MainForm() override;

    // The start-up steps after the main window exists: the settings window
    // created and shown, the about box created hidden.
    void startUp();

    BootEngine& engine() { return *engine_; }
    LogBox& dialog() { return *dialog_; }
    // Null while the settings window is discarded.
    ExternalBus* externalBus() const;
    AboutForm* aboutForm() const { return aboutForm_.get(); }

    // Rebuilds the ports listed below COM 1 and COM 2, keeping the check mark
    // on the port in use.
    void setListedPorts(const QList<ListedPort>& ports);
    static QList<ListedPort> availablePorts();
    // Replaces the input dialog of "&Network port..." (tests answer it).
    void setNetworkPortAsker(NetworkPortAsker asker) { askNetworkPort_ = std::move(asker); }
    // Replaces the input dialog of "&Other rate...".
    void setRateAsker(RateAsker asker) { askRate_ = std::move(asker); }
    // Replaces the message box that tells why the boot-entry sequences could
    // not run.
    void setMessageShower(MessageShower shower) { showMessage_ = std::move(shower); }
    // Replaces how a boot-entry wait=MS is held (tests record the holds);
    // none: a local event loop, so the window keeps drawing.
    void setHold(std::function<void(int ms)> hold) { hold_ = std::move(hold); }

    void setSessionMenusVisible(bool visible) override;

    // Menu items.
    void about_Click();
    void finish__Click();
    void extBus__Click();

signals:
    // "&Finish Quellmark" or the close box: the program ends now.
    void finished();
    // A session has ended: the verdict is in the log, the port is closed.
    void sessionFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void showExternalBus();
    void externalBusGivenBack(bool discarded);
    void choosePort(QAction* item);
    void chooseNetworkPort();
    void checkPortInUse();
    void chooseBaudRate(QAction* item);
    void chooseOtherRate();
    void useRate(const std::string& rate);
    void bootEntry__Click();
    void runCommand(CommandOutcome (BootEngine::*command)(), CheckMode mode);
    void holdForBootEntry(int ms);
    void holdWithEvents(int ms);
    // SessionListener
    void sessionEnded(Verdict verdict) override;

    MainFormPorts ports_;
    // The download commands' file dialog: D1, with the check after it.
    PreflightFileDialog hexDialog_;
    // The engine's port: COM, with the boot-entry sequences around a session.
    BootEntryPort entryPort_;
    LogBox* dialog_ = nullptr;
    std::optional<BootEngine> engine_;
    QPointer<ExternalBus> externalBus_;
    std::unique_ptr<AboutForm> aboutForm_;
    bool finishing_ = false;
    bool placed_ = false; // centred on the screen before its first showing

    QMenu* exit_ = nullptr;
    QMenu* download_ = nullptr;
    QMenu* settings_ = nullptr;
    QMenu* port_ = nullptr;
    QMenu* baudrate_ = nullptr;
    QMenu* options_ = nullptr;
    QActionGroup* portGroup_ = nullptr;
    QActionGroup* baudGroup_ = nullptr;
    QAction* listedPortsSeparator_ = nullptr;
    QList<QAction*> listedPortItems_;
    QAction* networkSeparator_ = nullptr;
    QAction* network_ = nullptr;
    NetworkPortAsker askNetworkPort_;
    QString lastNetworkPort_;

    QAction* merge_ = nullptr;
    QAction* check_ = nullptr;
    QAction* otherRate_ = nullptr;
    QAction* chosenRate_ = nullptr; // the last other rate, once there is one
    RateAsker askRate_;
    QAction* bootEntry_ = nullptr;
    QString beforeText_;
    QString afterText_;
    MessageShower showMessage_;
    std::function<void(int)> hold_;
    QEventLoop* holdLoop_ = nullptr;
};
