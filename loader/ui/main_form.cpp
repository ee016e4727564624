#include "main_form.h"

#include "about_form.h"
#include "boot_entry_dialog.h"
#include "external_bus.h"
#include "line_rate.h"
#include "log_box.h"
#include "preflight_box.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSerialPortInfo>
#include <QTimer>

#include "network_port_url.h"

namespace {

QAction* addItem(QMenu* menu, const QString& caption, const char* name)
{
    QAction* item = menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    return item;
}

QMenu* addMenu(QMenuBar* bar, const QString& caption, const char* name)
{
    QMenu* menu = bar->addMenu(caption);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

std::optional<QString> askWithInputDialog(QWidget* parent, const QString& text, const QString& problem)
{
    QString label = QStringLiteral("Port on another machine, rfc2217://HOST:PORT or socket://HOST:PORT:");
    if (!problem.isEmpty())
        label = problem + QStringLiteral("\n\n") + label;
    bool ok = false;
    const QString answer
        = QInputDialog::getText(parent, QStringLiteral("Network port"), label, QLineEdit::Normal, text, &ok);
    if (!ok)
        return std::nullopt;
    return answer.trimmed();
}

// The text a field opens with is replaced by what is typed, not added to.
// The dialog selects it when it opens, but the window taking the focus may
// clear that selection again (an input method does under Wine): until the
// user has moved in the field or typed, the first character replaces it.
class TypingReplacesOfferedText final : public QObject {
public:
    explicit TypingReplacesOfferedText(QLineEdit* field) : QObject(field), field_(field)
    {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const QString typed = static_cast<QKeyEvent*>(event)->text();
            if (!typed.isEmpty() && typed.front().isPrint())
                field_->selectAll();
            field_->removeEventFilter(this);
        } else if (event->type() == QEvent::MouseButtonPress) {
            field_->removeEventFilter(this);
        }
        return false;
    }

private:
    QLineEdit* field_;
};

std::optional<QString> askRateWithInputDialog(QWidget* parent, const QString& text, const QString& problem)
{
    QString label = QStringLiteral("Rate in bit/s:");
    if (!problem.isEmpty())
        label = problem + QStringLiteral("\n\n") + label;
    QInputDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Other rate"));
    dialog.setLabelText(label);
    dialog.setTextValue(text);
    if (auto* field = dialog.findChild<QLineEdit*>())
        new TypingReplacesOfferedText(field);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // As typed: the rule is the command line's, which takes no blanks.
    return dialog.textValue();
}

void showMessageBox(QWidget* parent, const QString& text)
{
    QMessageBox::warning(parent, QStringLiteral("Boot entry"), text);
}

// Over `reference` when it is shown, else in the middle of its screen.
void centreOver(QWidget& window, const QWidget& reference)
{
    const QScreen* screen = reference.screen();
    if (!screen)
        return;
    // A fixed-size window takes its size from its layout only when that runs.
    if (QLayout* layout = window.layout())
        layout->activate();
    QRect frame = window.frameGeometry();
    const QRect target = reference.isVisible() ? reference.frameGeometry() : screen->availableGeometry();
    frame.moveCenter(target.center());
    window.move(frame.topLeft());
}

} // namespace

MainForm::MainForm(MainFormPorts ports, QWidget* parent)
    : QMainWindow(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ports_(ports), hexDialog_(ports.D1,
                         [this](const std::string& path, const HexCheck& check) {
                             return confirmDespiteFindings(this, path, check);
                         }),
      entryPort_(ports.COM, {}, {}, [this](int ms) { holdForBootEntry(ms); }),
      askNetworkPort_(askWithInputDialog), askRate_(askRateWithInputDialog), showMessage_(showMessageBox)
{
    setObjectName(QStringLiteral("mainform"));
    setWindowTitle(QStringLiteral("HALVORN - Quellmark"));
    dialog_ = new LogBox(this);
    setCentralWidget(dialog_);
    engine_.emplace(EnginePorts { entryPort_, ports_.Timer, *dialog_, *this, hexDialog_, ports_.settings,
        ports_.baudRateText, &hexDialog_ });
    engine_->setListener(this);
    // Unchecked at start: the commands ask nothing, as they always did.
    hexDialog_.setChecking(false);
    ports_.COM.setPortNumber(1);
    buildMenus();
    resize(640, 440);
}

MainForm::~MainForm()
{
    engine_->setListener(nullptr);
    delete externalBus_.data();
}

ExternalBus* MainForm::externalBus() const
{
    return externalBus_.data();
}

void MainForm::buildMenus()
{
    QMenuBar* bar = menuBar();

    exit_ = addMenu(bar, QStringLiteral("&Exit"), "exit_");
    connect(addItem(exit_, QStringLiteral("&About Quellmark"), "about"), &QAction::triggered, this,
        [this] { about_Click(); });
    exit_->addSeparator();
    connect(addItem(exit_, QStringLiteral("&Finish Quellmark"), "finish_"), &QAction::triggered, this,
        [this] { finish__Click(); });

    download_ = addMenu(bar, QStringLiteral("&Download Hex-File"), "download_");
    connect(addItem(download_, QStringLiteral("Main program in Internal RAM"), "mainRam_"),
        &QAction::triggered, this,
        [this] { runCommand(&BootEngine::mainRam__Click, CheckMode::InternalRam); });
    download_->addSeparator();
    connect(addItem(download_, QStringLiteral("&Main program anywhere in the RAM"), "main_"),
        &QAction::triggered, this,
        [this] { runCommand(&BootEngine::main__Click, CheckMode::AnywhereInRam); });
    download_->addSeparator();
    connect(addItem(download_, QStringLiteral("&Proper Bootstrap-file (32 bytes)"), "proper_"),
        &QAction::triggered, this,
        [this] { runCommand(&BootEngine::proper__Click, CheckMode::ProperBootstrapFile); });
    // Only the records of "&Main program anywhere in the RAM" are merged.
    download_->addSeparator();
    merge_ = addItem(download_, QStringLiteral("Merge &records"), "merge_");
    merge_->setCheckable(true);
    connect(merge_, &QAction::toggled, this,
        [this](bool merged) { engine_->setTransferOptions(TransferOptions { merged ? 255 : 0 }); });
    // Asked for, the check of the chosen file comes before each download.
    check_ = addItem(download_, QStringLiteral("Check &before download"), "check_");
    check_->setCheckable(true);
    connect(check_, &QAction::toggled, this, [this](bool checking) { hexDialog_.setChecking(checking); });

    settings_ = addMenu(bar, QStringLiteral("&Communication-Settings"), "settings_");
    port_ = settings_->addMenu(QStringLiteral("&Port "));
    port_->setObjectName(QStringLiteral("port_"));
    portGroup_ = new QActionGroup(this);
    QAction* com1 = addItem(port_, QStringLiteral("COM &1"), "com1_");
    port_->addSeparator();
    QAction* com2 = addItem(port_, QStringLiteral("COM &2"), "com2_");
    com1->setData(1);
    com2->setData(2);
    for (QAction* item : { com1, com2 }) {
        item->setCheckable(true);
        portGroup_->addAction(item);
    }
    networkSeparator_ = port_->addSeparator();
    network_ = addItem(port_, QStringLiteral("&Network port..."), "network_");
    network_->setCheckable(true);
    portGroup_->addAction(network_);
    com1->setChecked(true);
    connect(portGroup_, &QActionGroup::triggered, this, [this](QAction* item) { choosePort(item); });
    // Adapters come and go: list what is there each time the menu opens.
    connect(port_, &QMenu::aboutToShow, this, [this] { setListedPorts(availablePorts()); });

    settings_->addSeparator();
    baudrate_ = settings_->addMenu(QStringLiteral("&Baudrate"));
    baudrate_->setObjectName(QStringLiteral("baudrate_"));
    baudGroup_ = new QActionGroup(this);
    const struct {
        const char* caption;
        const char* name;
    } rates[]
        = { { "2400", "b2" }, { "4800", "b4" }, { "9600", "b9" }, { "14400", "b14" }, { "19200", "b19" } };
    for (const auto& rate : rates) {
        QAction* item = addItem(baudrate_, QString::fromLatin1(rate.caption), rate.name);
        item->setCheckable(true);
        item->setChecked(ports_.baudRateText == rate.caption);
        baudGroup_->addAction(item);
    }
    connect(baudGroup_, &QActionGroup::triggered, this, [this](QAction* item) { chooseBaudRate(item); });
    baudrate_->addSeparator();
    otherRate_ = addItem(baudrate_, QStringLiteral("&Other rate..."), "otherRate_");
    connect(otherRate_, &QAction::triggered, this, [this] { chooseOtherRate(); });

    settings_->addSeparator();
    bootEntry_ = addItem(settings_, QStringLiteral("Boot &entry..."), "bootEntry_");
    // Checked while a sequence is set, so a forgotten one is seen.
    bootEntry_->setCheckable(true);
    connect(bootEntry_, &QAction::triggered, this, [this] { bootEntry__Click(); });

    options_ = addMenu(bar, QStringLiteral("&Download-Settings"), "options_");
    connect(addItem(options_, QStringLiteral("&Load and Modify"), "extBus_"), &QAction::triggered, this,
        [this] { extBus__Click(); });
}

QList<ListedPort> MainForm::availablePorts()
{
    const QString com1 = QString::fromStdString(SerialPort::portNameForNumber(1));
    const QString com2 = QString::fromStdString(SerialPort::portNameForNumber(2));
    QList<ListedPort> listed;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        // COM 1 and COM 2 have their own items.
        if (info.systemLocation() == com1 || info.systemLocation() == com2 || info.portName() == com1
            || info.portName() == com2)
            continue;
        listed.append({ info.portName(), info.systemLocation() });
    }
    return listed;
}

void MainForm::setListedPorts(const QList<ListedPort>& ports)
{
    for (QAction* item : std::as_const(listedPortItems_)) {
        portGroup_->removeAction(item);
        delete item;
    }
    listedPortItems_.clear();
    delete listedPortsSeparator_;
    listedPortsSeparator_ = nullptr;

    const QString inUse = QString::fromStdString(ports_.COM.portName());
    QList<ListedPort> shown = ports;
    const bool numbered = inUse == QString::fromStdString(SerialPort::portNameForNumber(1))
        || inUse == QString::fromStdString(SerialPort::portNameForNumber(2))
        || isNetworkPortName(inUse.toStdString());
    const bool listed
        = std::any_of(shown.begin(), shown.end(), [&](const ListedPort& p) { return p.device == inUse; });
    // A port in use that has gone away stays listed, so the check mark still
    // says which one the next download will try.
    if (!numbered && !listed && !inUse.isEmpty())
        shown.append({ inUse.section(QLatin1Char('/'), -1), inUse });
    if (shown.isEmpty())
        return;

    // Between COM 2 and the network item, which stays last.
    listedPortsSeparator_ = port_->insertSeparator(networkSeparator_);
    for (const ListedPort& port : std::as_const(shown)) {
        QString caption = port.name;
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* item = new QAction(caption, port_);
        port_->insertAction(networkSeparator_, item);
        item->setObjectName(QStringLiteral("port_") + port.name);
        item->setData(port.device);
        item->setCheckable(true);
        item->setChecked(port.device == inUse);
        portGroup_->addAction(item);
        listedPortItems_.append(item);
    }
}

void MainForm::choosePort(QAction* item)
{
    if (item == network_) {
        chooseNetworkPort();
        return;
    }
    const QVariant choice = item->data();
    if (choice.typeId() == QMetaType::Int)
        ports_.COM.setPortNumber(choice.toInt());
    else
        ports_.COM.setPortName(choice.toString().toStdString());
    item->setChecked(true);
}

// The group has already moved the check mark; a cancelled or refused answer
// puts it back on the port in use.
void MainForm::chooseNetworkPort()
{
    const std::string inUse = ports_.COM.portName();
    QString text = isNetworkPortName(inUse) ? QString::fromStdString(inUse) : lastNetworkPort_;
    QString problem;
    for (;;) {
        const std::optional<QString> answer = askNetworkPort_(this, text, problem);
        if (!answer) {
            checkPortInUse();
            return;
        }
        const NetworkPortUrlParse parsed = parseNetworkPortUrl(answer->toStdString());
        if (parsed.url) {
            lastNetworkPort_ = *answer;
            ports_.COM.setPortName(answer->toStdString());
            network_->setChecked(true);
            return;
        }
        text = *answer;
        problem = QString::fromStdString(parsed.error);
    }
}

void MainForm::checkPortInUse()
{
    const QString inUse = QString::fromStdString(ports_.COM.portName());
    for (QAction* item : portGroup_->actions()) {
        const QVariant data = item->data();
        const bool inUseHere = item == network_ ? isNetworkPortName(inUse.toStdString())
            : data.typeId() == QMetaType::Int
            ? QString::fromStdString(SerialPort::portNameForNumber(data.toInt())) == inUse
            : data.toString() == inUse;
        if (inUseHere) {
            item->setChecked(true);
            return;
        }
    }
}

void MainForm::chooseBaudRate(QAction* item)
{
    ports_.baudRateText = item->text().toStdString();
    item->setChecked(true);
}

// A rate outside the five gets an item of its own, above "&Other rate...",
// checked like any rate; one of the five is checked where it stands.
void MainForm::chooseOtherRate()
{
    QString text = QString::fromStdString(ports_.baudRateText);
    QString problem;
    for (;;) {
        const std::optional<QString> answer = askRate_(this, text, problem);
        if (!answer)
            return;
        const LineRateParse parsed = parseLineRate(answer->toStdString());
        if (parsed.rate) {
            useRate(std::to_string(*parsed.rate));
            return;
        }
        text = *answer;
        problem = QStringLiteral("The rate ") + QString::fromStdString(parsed.error);
    }
}

void MainForm::useRate(const std::string& rate)
{
    const QString caption = QString::fromStdString(rate);
    for (QAction* item : baudGroup_->actions()) {
        if (item != chosenRate_ && item->text() == caption) {
            chooseBaudRate(item);
            return;
        }
    }
    if (!chosenRate_) {
        chosenRate_ = new QAction(baudrate_);
        chosenRate_->setObjectName(QStringLiteral("bOther"));
        chosenRate_->setCheckable(true);
        baudrate_->insertAction(otherRate_, chosenRate_);
        baudGroup_->addAction(chosenRate_);
    }
    chosenRate_->setText(caption);
    chooseBaudRate(chosenRate_);
}

void MainForm::bootEntry__Click()
{
    // Triggering flipped the mark; it follows the sequences, not the clicks.
    bootEntry_->setChecked(entryPort_.hasSequences());
    auto* dialog = new BootEntryDialog(beforeText_, afterText_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        beforeText_ = dialog->beforeText();
        afterText_ = dialog->afterText();
        entryPort_.setSequences(dialog->before(), dialog->after());
        bootEntry_->setChecked(entryPort_.hasSequences());
    });
    dialog->open();
}

void MainForm::runCommand(CommandOutcome (BootEngine::*command)(), CheckMode mode)
{
    entryPort_.clearFailures();
    hexDialog_.setMode(mode);
    hexDialog_.setIramStart(ports_.settings.iramStart.value());
    const CommandOutcome outcome = ((*engine_).*command)();
    if (!outcome.started)
        hexDialog_.release();
    // A port-open failure is told in the log alone, as ever; a boot-entry
    // sequence that could not run is said as the command line says it.
    if (!outcome.started && !finishing_ && !entryPort_.openFailure().empty())
        showMessage_(this, QString::fromStdString(outcome.cause));
}

void MainForm::sessionEnded(Verdict)
{
    hexDialog_.release();
    if (!finishing_ && !entryPort_.afterFailure().empty())
        showMessage_(this, QString::fromStdString("--after " + entryPort_.afterFailure()));
    emit sessionFinished();
}

// A wait of a boot-entry sequence comes in the middle of a download command
// (or of the session's end). The window goes on drawing and answering, but
// only "&Exit" stays in reach, as during the session itself; "&Finish
// Quellmark" or the close box end the wait at once.
void MainForm::holdForBootEntry(int ms)
{
    if (ms <= 0 || finishing_)
        return;
    const bool menusShown = download_->menuAction()->isVisible();
    setSessionMenusVisible(false);
    if (hold_)
        hold_(ms);
    else
        holdWithEvents(ms);
    if (menusShown && !finishing_)
        setSessionMenusVisible(true);
}

void MainForm::holdWithEvents(int ms)
{
    QEventLoop loop;
    holdLoop_ = &loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    holdLoop_ = nullptr;
}

void MainForm::setSessionMenusVisible(bool visible)
{
    download_->menuAction()->setVisible(visible);
    settings_->menuAction()->setVisible(visible);
    options_->menuAction()->setVisible(visible);
}

void MainForm::startUp()
{
    showExternalBus();
    aboutForm_ = std::make_unique<AboutForm>();
}

void MainForm::showExternalBus()
{
    if (!externalBus_) {
        externalBus_ = new ExternalBus(ports_.settings, ports_.D2);
        connect(externalBus_, &ExternalBus::givenBack, this,
            [this](bool discarded) { externalBusGivenBack(discarded); });
        centreOver(*externalBus_, *this);
    }
    externalBus_->show();
    externalBus_->raise();
    externalBus_->activateWindow();
}

void MainForm::externalBusGivenBack(bool discarded)
{
    if (discarded)
        externalBus_ = nullptr; // it deletes itself; the next opening builds a new one
    if (!isVisible() && !finishing_) {
        if (!placed_) {
            centreOver(*this, *this);
            placed_ = true;
        }
        show();
    }
    setEnabled(true);
    raise();
    activateWindow();
}

void MainForm::extBus__Click()
{
    showExternalBus();
    setEnabled(false);
}

void MainForm::about_Click()
{
    if (!aboutForm_)
        aboutForm_ = std::make_unique<AboutForm>();
    aboutForm_->showBeside(*this);
}

void MainForm::finish__Click()
{
    if (finishing_)
        return;
    finishing_ = true;
    if (holdLoop_)
        holdLoop_->quit();
    // Even in the middle of a session: no verdict, the port is released.
    ports_.Timer.stop();
    ports_.COM.close();
    if (aboutForm_)
        aboutForm_->hide();
    emit finished();
}

void MainForm::closeEvent(QCloseEvent* event)
{
    finish__Click();
    event->accept();
}
