#pragma once

#include "shell_ports.h"

#include <QMainWindow>

#include <memory>
#include <optional>
#include <string>

class FileDialog;
class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TerminalPort;
struct Variables;

// The programmer's main window: the terminal SaxComm1 on top, the frame
// "Controls" below it, the menu bar "Main Menu" and the status bar StatusBar1.
// Constructing it runs the start-up and shows it; closing it runs ShutDown.
class frmMain : public QMainWindow {
    Q_OBJECT
public:
    // terminalView is the widget showing the port's display; it becomes
    // SaxComm1 (a plain widget stands in when it is null). startFolder is the
    // folder the program was started from.
    frmMain(Variables& variables, TerminalPort& port, QWidget* terminalView, FileDialog& dialog,
            MessageReporter& reporter, const std::string& startFolder, QWidget* parent = nullptr);
    ~frmMain() override;

    // Controls, named as on the form.
    QWidget* SaxComm1 = nullptr;
    QGroupBox* frControls = nullptr;
    QPushButton* cmdConnect = nullptr;
    QPushButton* cmdUpload = nullptr;
    QPushButton* cmdVerify = nullptr;
    QLabel* lblVersionInfo = nullptr;
    QLineEdit* txtVersionInfo = nullptr;
    QLabel* StatusBar1Panel[4] = {};

    // twips (1/1440 inch) and pixels at this window's logical resolution.
    int twipsToPixelsX(double twips) const;
    int twipsToPixelsY(double twips) const;
    double pixelsToTwipsX(int pixels) const;
    double pixelsToTwipsY(int pixels) const;

public slots:
    // The link's button handlers.
    void cmdConnect_Click();
    void cmdUpload_Click();
    void cmdVerify_Click();
    // "&Tools" > "&Upload and verify": the upload, then once the line has
    // settled the verification, each with its own window.
    void UploadAndVerify();
    // The terminal control's notifications (transmit, receive).
    void SaxComm1_OnComm();

    // Tool-click of the menu bar: only the tool's ID text is looked at.
    void SSActiveToolBars1_ToolClick(const QString& toolId);
    void txtVersionInfo_Click();
    // Once: lets the bytes still queued in an open port leave and closes it,
    // writes the settings file, closes the link's windows.
    void ShutDown();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Placement;
    class Panels;
    struct Link;  // the link (module Serial) with frmStatus and frmVerify

    void buildControls(QWidget* terminalView);
    void buildMenus();
    void buildStatusBar();
    void Form_Load();
    void Form_Resize();
    void updateClock();
    QSize frameMargins() const;
    void resizeOuter(double widthTwips, double heightTwips);
    // Once the window is shown (resized or moved), the outer size asked for
    // before is applied again with the frame known.
    void applyPendingOuterSize();

    Variables& variables_;
    TerminalPort& port_;
    FileDialog& dialog_;
    MessageReporter& reporter_;
    std::string startFolder_;
    std::unique_ptr<Placement> placement_;
    std::unique_ptr<Panels> panels_;
    std::unique_ptr<Link> link_;
    QTimer* clock_ = nullptr;
    bool shutDown_ = false;
    bool inLayout_ = false;
    // Outer size asked for before the window manager's frame was known; it is
    // applied again once the frame is known, so the window does not grow by
    // its frame on every run.
    std::optional<QSizeF> pendingOuterTwips_;
};
