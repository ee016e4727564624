/*
 * Builds the programmer's main window, loads and saves its settings, and connects its controls to
 * the serial link. The constructor creates the widgets first, then the Link object that refers to
 * them, then the port handlers that call into Link, and finishes with Form_Load, which reads the
 * settings and shows the window. Button clicks and port events go on to Serial, while menu tools
 * arrive by ID in one handler. Sizes are kept in twips and converted at the screen's DPI. Closing
 * runs ShutDown once: it drains and closes the port, saves the settings and closes the other
 * windows.
 */
#include "frm_main.h"

#include "constants.h"
#include "file_access.h"
#include "file_dialog.h"
#include "frm_status.h"
#include "frm_verify.h"
#include "interrupts.h"
#include "link_reports.h"
#include "qt_link_adapters.h"
#include "qt_settings_location.h"
#include "serial.h"
#include "settings_location.h"
#include "main_layout.h"
#include "terminal_port.h"
#include "variables.h"
#include "variables_init.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTime>
#include <QTimer>

#include <cmath>

namespace {

// Placement values beyond this many twips (about 11,000 inches) are not
// placed: they cannot be on any screen and would overflow pixel arithmetic.
constexpr double kLargestPlacementTwips = 16'000'000;

// The length is passed along because a string_view need not end in a null character.
QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The named font when the system has it, otherwise the system's own sans or
// monospace font at the same size.
QFont closestFont(const QString& family, double points, bool monospace)
{
    QFont font(family);
    font.setPointSizeF(points);
    font.setStyleHint(monospace ? QFont::TypeWriter : QFont::SansSerif);
    // QFontInfo names the font the system really picked, so a different family here means that the
    // requested one was substituted.
    if (QFontInfo(font).family().compare(family, Qt::CaseInsensitive) != 0) {
        font = QFontDatabase::systemFont(monospace ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
        font.setPointSizeF(points);
    }
    return font;
}

// NaN and infinity fail the first test, so they never reach the integer conversion in
// twipsToPixelsX and twipsToPixelsY.
bool placeable(float twips)
{
    return std::isfinite(twips) && std::fabs(twips) <= kLargestPlacementTwips;
}

}  // namespace

// Lets the settings code read and set the window's outer rectangle, frame included, in twips. A
// setter that returns false changes nothing, and ReadSettings then reports the key and stops
// reading.
class frmMain::Placement final : public WindowPlacement {
public:
    explicit Placement(frmMain& window) : w_(window) {}

    bool setLeft(float twips) override
    {
        if (!placeable(twips))
            return false;
        // move() positions the outer frame, so the unchanged coordinate must come from
        // frameGeometry() too; taking it from geometry() would shift the window by the thickness
        // of its frame.
        w_.move(w_.twipsToPixelsX(twips), w_.frameGeometry().y());
        return true;
    }
    bool setTop(float twips) override
    {
        if (!placeable(twips))
            return false;
        w_.move(w_.frameGeometry().x(), w_.twipsToPixelsY(twips));
        return true;
    }
    bool setWidth(float twips) override
    {
        if (!placeable(twips) || twips < 0)
            return false;
        w_.resizeOuter(twips, height());
        // Before the window is shown its frame has no known size, so the wanted outer size is also
        // remembered for applyPendingOuterSize. When setHeight follows, it reads back the width
        // just set, and the last stored pair holds both values.
        w_.pendingOuterTwips_ = QSizeF(twips, height());
        return true;
    }
    bool setHeight(float twips) override
    {
        if (!placeable(twips) || twips < 0)
            return false;
        w_.resizeOuter(width(), twips);
        w_.pendingOuterTwips_ = QSizeF(width(), twips);
        return true;
    }
    // The getters measure the same outer frame that the setters place, so a saved position loads
    // back unchanged: at 96 DPI, x = 24 pixels is saved as 360 twips and becomes 24 pixels again.
    float left() const override { return static_cast<float>(w_.pixelsToTwipsX(w_.frameGeometry().x())); }
    float top() const override { return static_cast<float>(w_.pixelsToTwipsY(w_.frameGeometry().y())); }
    float width() const override { return static_cast<float>(w_.pixelsToTwipsX(w_.frameGeometry().width())); }
    float height() const override { return static_cast<float>(w_.pixelsToTwipsY(w_.frameGeometry().height())); }
    bool isMinimised() const override { return w_.isMinimized(); }

private:
    frmMain& w_;
};

class frmMain::Panels final : public StatusPanels {
public:
    explicit Panels(frmMain& window) : w_(window) {}
    void setPanelText(int panel, const std::string& value) override
    {
        // Panels are numbered from 1, as SelectProgramFile uses them: 1 is the path and 2 the
        // length. Other numbers outside 1 to 4 are ignored.
        if (panel >= 1 && panel <= 4)
            w_.StatusBar1Panel[panel - 1]->setText(QString::fromStdString(value));
    }

private:
    frmMain& w_;
};

// Holds the link together with the objects it works on. Members are built in the order of their
// declaration and destroyed in reverse, so serial has to stay last: the controls, event pump and
// windows passed to it then exist before it and outlive it.
struct frmMain::Link {
    explicit Link(frmMain& window)
        : controls(window.cmdConnect, window.cmdUpload, window.StatusBar1Panel[0]),
          frmStatus(&window),
          frmVerify(&window),
          serial(window.variables_, window.port_, window.dialog_, controls, window.reporter_, frmStatus, frmVerify,
                 events)
    {
    }

    QtLinkControls controls;
    QtEventPump events;
    ::frmStatus frmStatus;
    ::frmVerify frmVerify;
    Serial serial;
};

frmMain::frmMain(Variables& variables, TerminalPort& port, QWidget* terminalView, FileDialog& dialog,
                 MessageReporter& reporter, const std::string& startFolder, QWidget* parent)
    : QMainWindow(parent),
      variables_(variables),
      port_(port),
      dialog_(dialog),
      reporter_(reporter),
      startFolder_(startFolder),
      placement_(std::make_unique<Placement>(*this)),
      panels_(std::make_unique<Panels>(*this))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(text(Constants::kCaption));
    buildControls(terminalView);
    buildMenus();
    buildStatusBar();
    // After every control exists: creating the bars changes the focus chain.
    setTabOrder(txtVersionInfo, cmdUpload);
    setTabOrder(cmdUpload, cmdConnect);
    setTabOrder(cmdConnect, cmdVerify);
    setTabOrder(cmdVerify, SaxComm1);
    // Client area as built.
    resize(twipsToPixelsX(11280), twipsToPixelsY(7665));
    // Link takes the buttons and the first status panel, so buildControls and buildStatusBar must
    // have run. The handlers below dereference link_ and therefore come after it, and Form_Load
    // comes last because it uses the port and shows the window.
    link_ = std::make_unique<Link>(*this);
    port_.setCommHandler([this] { SaxComm1_OnComm(); });
    port_.setErrorHandler([this](const std::string& reason) { link_->serial.SaxComm1_OnError(reason); });
    Form_Load();
}

frmMain::~frmMain()
{
    // Both handlers capture this window, but the port comes from the caller. Clearing them here,
    // while link_ still exists, keeps a later port event from calling into a destroyed window.
    port_.setCommHandler({});
    port_.setErrorHandler({});
}

int frmMain::twipsToPixelsX(double twips) const
{
    // A twip is 1/1440 inch, so at 96 DPI one pixel is 15 twips: 975 twips become 65 pixels. The
    // result is rounded to the nearest pixel.
    return static_cast<int>(std::lround(twips * logicalDpiX() / 1440.0));
}

int frmMain::twipsToPixelsY(double twips) const
{
    return static_cast<int>(std::lround(twips * logicalDpiY() / 1440.0));
}

double frmMain::pixelsToTwipsX(int pixels) const
{
    // The result is left unrounded, so converting it back gives the same pixel count.
    return pixels * 1440.0 / logicalDpiX();
}

double frmMain::pixelsToTwipsY(int pixels) const
{
    return pixels * 1440.0 / logicalDpiY();
}

void frmMain::buildControls(QWidget* terminalView)
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    // Without a terminal view a plain widget stands in, so the layout, font and tab order code
    // needs no null check. Either one becomes a child of the client widget, which then owns and
    // deletes it.
    SaxComm1 = terminalView ? terminalView : new QWidget;
    SaxComm1->setParent(client);
    SaxComm1->setObjectName(QStringLiteral("SaxComm1"));
    SaxComm1->setFocusPolicy(Qt::StrongFocus);
    SaxComm1->setFont(closestFont(QStringLiteral("Terminal"), 9, true));

    const QFont controlsFont = closestFont(QStringLiteral("MS Sans Serif"), 9.75, false);
    // Positions are relative to the widget's parent, so the buttons' coordinates count from the
    // frame's corner and not from the window's. At 96 DPI cmdConnect lands at 24, 20 with a size
    // of 65 by 25 pixels.
    const auto place = [this](QWidget* widget, double left, double top, double width, double height) {
        widget->setGeometry(twipsToPixelsX(left), twipsToPixelsY(top), twipsToPixelsX(width), twipsToPixelsY(height));
    };

    frControls = new QGroupBox(text(Constants::kFrameCaption), client);
    frControls->setObjectName(QStringLiteral("frControls"));
    frControls->setFont(controlsFont);
    // The caption sits in the frame's top border, so the controls placed 300
    // twips down have room below the line.
    frControls->setStyleSheet(QStringLiteral(
        "QGroupBox#frControls { border: 1px solid palette(mid); border-radius: 2px; margin-top: 0.6em; }"
        "QGroupBox#frControls::title { subcontrol-origin: margin; left: 6px; padding: 0 2px; }"));
    // Form_Resize later replaces the position and width but keeps the height set here, 57 pixels
    // at 96 DPI.
    place(frControls, 120, 5520, 11040, 855);

    cmdConnect = new QPushButton(text(Constants::kConnectCaption), frControls);
    cmdConnect->setObjectName(QStringLiteral("cmdConnect"));
    place(cmdConnect, 360, 300, 975, 375);

    cmdUpload = new QPushButton(text(Constants::kUploadCaption), frControls);
    cmdUpload->setObjectName(QStringLiteral("cmdUpload"));
    place(cmdUpload, 1440, 300, 1815, 375);

    cmdVerify = new QPushButton(text(Constants::kVerifyCaption), frControls);
    cmdVerify->setObjectName(QStringLiteral("cmdVerify"));
    place(cmdVerify, 3360, 300, 1095, 375);

    lblVersionInfo = new QLabel(text(Constants::kVersionLabel), frControls);
    lblVersionInfo->setObjectName(QStringLiteral("lblVersionInfo"));
    lblVersionInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    place(lblVersionInfo, 5520, 300, 1215, 255);

    txtVersionInfo = new QLineEdit(text(Constants::kVersionAsBuilt), frControls);
    txtVersionInfo->setObjectName(QStringLiteral("txtVersionInfo"));
    txtVersionInfo->setReadOnly(true);
    txtVersionInfo->setFont(closestFont(QStringLiteral("Courier New"), 9.75, true));
    place(txtVersionInfo, 6720, 300, 3615, 360);
    // A QLineEdit has no clicked signal, so eventFilter watches for the mouse release instead.
    txtVersionInfo->installEventFilter(this);

    connect(cmdConnect, &QPushButton::clicked, this, &frmMain::cmdConnect_Click);
    connect(cmdUpload, &QPushButton::clicked, this, &frmMain::cmdUpload_Click);
    connect(cmdVerify, &QPushButton::clicked, this, &frmMain::cmdVerify_Click);

}

void frmMain::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("SSActiveToolBars1"));
    bar->setAccessibleName(text(Constants::kMenuBarName));

    const auto addMenu = [bar](std::string_view caption, std::string_view id) {
        QMenu* menu = bar->addMenu(text(caption));
        menu->setObjectName(text(id));
        menu->menuAction()->setObjectName(text(id));
        menu->menuAction()->setData(text(id));
        return menu;
    };
    // Every tool reports its ID to the one tool-click handler.
    const auto addTool = [this](QMenu* menu, std::string_view caption, std::string_view id) {
        QAction* action = menu->addAction(text(caption));
        action->setObjectName(text(id));
        // The ID travels as the action's data and is read when the action is triggered. A new tool
        // therefore needs a matching branch in SSActiveToolBars1_ToolClick.
        action->setData(text(id));
        connect(action, &QAction::triggered, this,
                [this, action] { SSActiveToolBars1_ToolClick(action->data().toString()); });
    };

    QMenu* file = addMenu("&File", Constants::kToolFile);
    addTool(file, "&Select File", Constants::kToolSelectFile);
    addTool(file, "Clear Display", Constants::kToolClearDisplay);
    file->addSeparator();
    addTool(file, "E&xit", Constants::kToolExit);

    QMenu* tools = addMenu("&Tools", Constants::kToolTools);
    addTool(tools, "&Upload and verify", Constants::kToolUploadAndVerify);

    QMenu* help = addMenu("&Help", Constants::kToolHelp);
    addTool(help, "Co&ntents", Constants::kToolContents);
    help->addSeparator();
    addTool(help, "&About", Constants::kToolAbout);

}

void frmMain::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    const std::string_view asBuilt[3] = {Constants::kPanelFileAsBuilt, Constants::kPanelLengthAsBuilt,
                                         Constants::kPanelPortAsBuilt};
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QLabel(bar);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setContentsMargins(3, 0, 3, 0);
        // The fourth panel has no starting text in asBuilt; it is the clock, which updateClock
        // fills.
        if (i < 3)
            panel->setText(text(asBuilt[i]));
        StatusBar1Panel[i] = panel;
    }
    StatusBar1Panel[0]->setToolTip(text(Constants::kPanelFileTip));
    StatusBar1Panel[2]->setToolTip(text(Constants::kPanelPortTip));
    StatusBar1Panel[3]->setToolTip(text(Constants::kPanelTimeTip));
    // The path panel takes the spare width and gives way first when the
    // window is narrow, so the window can shrink to its minimum.
    StatusBar1Panel[0]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(StatusBar1Panel[0], 1);
    // Permanent widgets sit at the right end and are not covered by temporary status messages.
    for (int i = 1; i < 4; ++i)
        bar->addPermanentWidget(StatusBar1Panel[i]);

    clock_ = new QTimer(this);
    clock_->setInterval(1000);
    connect(clock_, &QTimer::timeout, this, &frmMain::updateClock);
    clock_->start();
    // The timer first fires after a second, so this call keeps the clock panel from starting
    // empty.
    updateClock();
}

void frmMain::updateClock()
{
    StatusBar1Panel[3]->setText(QLocale::system().toString(QTime::currentTime(), QLocale::ShortFormat));
}

void frmMain::Form_Load()
{
    // This comes first because ConfigurePort needs the port number, rate and device that are
    // loaded here. On failure the port stays unconfigured, but the window is still shown after the
    // message.
    const std::optional<Failure> failure =
        InitialiseVariables(variables_, startFolder_, *placement_, *panels_, reporter_, UserSettingsFolder());
    if (failure) {
        reporter_.showMessage(std::string(Constants::kTitleInitialisationError),
                              FormatErrorText(Constants::kInitialisationErrorHeadline, *failure),
                              MessageIcon::Stop);
        show();
        return;
    }

    ConfigurePort(port_, variables_);
    port_.setSetting(TerminalPort::kReceiveBufferSetting, Constants::kReceiveBufferBytes);
    port_.setSetting(TerminalPort::kTransmitBufferSetting, Constants::kTransmitBufferBytes);
    port_.setSetting(TerminalPort::kEmulationSetting, Constants::kEmulation);
    port_.setSettingText(TerminalPort::kTextSetting, port_.settingText(TerminalPort::kTextSetting));
    port_.writeToDisplay(std::string(LinkText::kClearScreen));
    port_.setSetting(TerminalPort::kDisplaySetting, Constants::kDisplayValue);
    port_.setSetting(TerminalPort::kHistorySetting, Constants::kHistoryLines);
    // Upload starts disabled; the link can switch it on through QtLinkControls::setUploadEnabled.
    cmdUpload->setEnabled(false);
    txtVersionInfo->setText(text(Constants::kVersion));
    show();
    // The focus is requested after show(), once there is a visible window to hold it.
    port_.giveFocus();
}

QSize frmMain::frameMargins() const
{
    // The result is the total of both sides, left plus right and top plus bottom. It is zero as
    // long as the window system has reported no frame.
    return frameGeometry().size() - geometry().size();
}

// resize() sets the client area, so the frame is subtracted from the outer size. At 96 DPI, 12000
// twips are 800 pixels; with margins 2 pixels wide the client becomes 798. The result is kept at 1
// pixel or more.
void frmMain::resizeOuter(double widthTwips, double heightTwips)
{
    const QSize margins = frameMargins();
    resize(std::max(1, twipsToPixelsX(widthTwips) - margins.width()),
           std::max(1, twipsToPixelsY(heightTwips) - margins.height()));
}

void frmMain::Form_Resize()
{
    // The resize() below can deliver another resize event before it returns, which leads back
    // here. inLayout_ makes that inner call return at once, and the outer call finishes with the
    // layout it has already computed.
    if (isMinimized() || inLayout_)
        return;
    inLayout_ = true;

    SaxComm1->move(0, 0);
    const double outerWidth = pixelsToTwipsX(frameGeometry().width());
    const double outerHeight = pixelsToTwipsY(frameGeometry().height());
    const MainLayout layout = LayoutMainWindow(outerWidth, outerHeight);
    // A size that differs from the measured one means the layout asks for another window size.
    if (layout.windowWidth != outerWidth || layout.windowHeight != outerHeight) {
        // Round up so the enlarged window is not a pixel short of the minimum.
        const QSize margins = frameMargins();
        // At 96 DPI, 7006 twips are 467.07 pixels. Rounding to nearest would give 467 pixels, or
        // 7005 twips, which is again too small; rounding up gives 468.
        const int widthPixels = static_cast<int>(std::ceil(layout.windowWidth * logicalDpiX() / 1440.0));
        const int heightPixels = static_cast<int>(std::ceil(layout.windowHeight * logicalDpiY() / 1440.0));
        // The maximum with the current client size means that this step can enlarge the window but
        // not shrink it.
        resize(std::max(width(), widthPixels - margins.width()), std::max(height(), heightPixels - margins.height()));
    }

    SaxComm1->resize(std::max(0, twipsToPixelsX(layout.terminalWidth)),
                     std::max(0, twipsToPixelsY(layout.terminalHeight)));
    // The frame's top is taken from the terminal's real pixel height, after rounding, so the
    // terminal must be resized first.
    const double frameTop = FrameTopBelowTerminal(pixelsToTwipsY(SaxComm1->height()));
    frControls->setGeometry(twipsToPixelsX(120), twipsToPixelsY(frameTop), std::max(0, twipsToPixelsX(layout.frameWidth)),
                            frControls->height());
    // The version label and text move sideways only; their height within the frame stays as
    // buildControls placed it.
    lblVersionInfo->move(twipsToPixelsX(layout.versionLabelLeft), lblVersionInfo->y());
    txtVersionInfo->move(twipsToPixelsX(layout.versionTextLeft), txtVersionInfo->y());

    inLayout_ = false;
}

// Corrects the size from the settings once the real frame is known. The setters ran while the
// margins were still zero and made the client area as large as the whole window should be.
void frmMain::applyPendingOuterSize()
{
    if (!isVisible() || !pendingOuterTwips_)
        return;
    const QSizeF outer = *pendingOuterTwips_;
    // Cleared before resizing, because resizeOuter can trigger a resize event that calls this
    // method again.
    pendingOuterTwips_.reset();
    // Without a frame there is nothing to subtract, so the size already set stands.
    if (!frameMargins().isNull())
        resizeOuter(outer.width(), outer.height());
}

void frmMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The pending size goes first so that Form_Resize measures the corrected window.
    applyPendingOuterSize();
    Form_Resize();
}

void frmMain::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // A move may be the first event to arrive after the window becomes visible, so the pending
    // size is tried here as well.
    applyPendingOuterSize();
}

void frmMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Form_Resize does nothing while the window is minimised, so the layout is brought up to date
    // when that state ends, even if no resize event follows.
    if (event->type() == QEvent::WindowStateChange && !isMinimized())
        Form_Resize();
}

void frmMain::closeEvent(QCloseEvent* event)
{
    ShutDown();
    event->accept();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtVersionInfo && event->type() == QEvent::MouseButtonRelease)
        txtVersionInfo_Click();
    // The event is passed on, so the text field still handles the release itself.
    return QMainWindow::eventFilter(watched, event);
}

void frmMain::txtVersionInfo_Click()
{
    // Moves the focus off the read-only text, so a click there does not leave the keyboard in a
    // field that takes no input.
    cmdConnect->setFocus(Qt::MouseFocusReason);
}

void frmMain::SSActiveToolBars1_ToolClick(const QString& toolId)
{
    if (toolId == text(Constants::kToolExit)) {
        // close() leads through closeEvent, so leaving by the menu runs the same ShutDown as the
        // window's close button.
        close();
    } else if (toolId == text(Constants::kToolSelectFile)) {
        SelectProgramFile(variables_, dialog_, *panels_, reporter_);
    } else if (toolId == text(Constants::kToolClearDisplay)) {
        port_.writeToDisplay(std::string(LinkText::kClearScreen));
        // Clearing the screen is followed by a separate reset of the lines kept in the history.
        port_.resetDisplayHistory();
    } else if (toolId == text(Constants::kToolUploadAndVerify)) {
        UploadAndVerify();
    } else if (toolId == text(Constants::kToolAbout)) {
        reporter_.showMessage(std::string(Constants::kTitleAbout),
                              std::string(Constants::kProgramName) + "\r" + std::string(Constants::kCaption) + "\r\r"
                                  + std::string(Constants::kVersion),
                              MessageIcon::Information);
    }
}

void frmMain::ShutDown()
{
    if (shutDown_)
        return;
    // Set before any of the work, so a second close request that arrives during the drain returns
    // at once. UploadAndVerify's callbacks read the same flag to stop waiting and to leave the
    // controls disabled.
    shutDown_ = true;
    clock_->stop();
    if (port_.isOpen()) {
        // The end of an upload may still wait in the port's queue; closing
        // would throw it away. Nothing new may start while it leaves.
        centralWidget()->setEnabled(false);
        menuBar()->setEnabled(false);
        link_->serial.DrainWriteQueue();
        port_.close();
    }
    // The settings file may lie in the per-user folder, which has to exist before WriteSettings
    // puts the file there.
    MakeUserSettingsFolder(variables_.SettingsFile, variables_.AppFolder);
    // The placement is read while the window is still open. If it is minimised, WriteSettings
    // leaves the stored window keys as they were.
    WriteSettings(variables_.SettingsFile, variables_, *placement_, reporter_);
    // The upload and verify windows go with the main window, newest first.
    const QWidgetList windows = QApplication::topLevelWidgets();
    // This window is skipped because it is already closing.
    for (auto it = windows.crbegin(); it != windows.crend(); ++it)
        if (*it != this && (*it)->isVisible())
            (*it)->close();
}

void frmMain::cmdConnect_Click()
{
    link_->serial.cmdConnect_Click();
}

void frmMain::cmdUpload_Click()
{
    link_->serial.cmdUpload_Click();
}

void frmMain::cmdVerify_Click()
{
    link_->serial.cmdVerify_Click();
}

void frmMain::UploadAndVerify()
{
    // While the line settles nothing else may start on it; a signal that
    // ends the program ends the wait, and nothing more is asked.
    link_->serial.UploadAndVerify(
        [this](bool busy) {
            // Once ShutDown has begun, a late busy(false) must not enable the controls again.
            if (shutDown_)
                return;
            // Disabling the parent leaves each button's own state alone, so an Upload button that
            // the link has switched off is still off when the parent is enabled again.
            centralWidget()->setEnabled(!busy);
            menuBar()->setEnabled(!busy);
        },
        [this] { return shutDown_ || InterruptWatch::caught() != 0; });
}

void frmMain::SaxComm1_OnComm()
{
    // Reached through the handler set in the constructor, which is why link_ has to exist before
    // the port can report an event.
    link_->serial.SaxComm1_OnComm();
}
