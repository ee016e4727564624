#include "main_form.h"

#include "about_form.h"
#include "external_bus.h"
#include "log_box.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSerialPortInfo>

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
      ports_(ports), askNetworkPort_(askWithInputDialog)
{
    setObjectName(QStringLiteral("mainform"));
    setWindowTitle(QStringLiteral("HALVORN - Quellmark"));
    dialog_ = new LogBox(this);
    setCentralWidget(dialog_);
    engine_.emplace(EnginePorts {
        ports_.COM, ports_.Timer, *dialog_, *this, ports_.D1, ports_.settings, ports_.baudRateText });
    ports_.COM.setPortNumber(1);
    buildMenus();
    resize(640, 440);
}

MainForm::~MainForm()
{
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
        &QAction::triggered, this, [this] { engine_->mainRam__Click(); });
    download_->addSeparator();
    connect(addItem(download_, QStringLiteral("&Main program anywhere in the RAM"), "main_"),
        &QAction::triggered, this, [this] { engine_->main__Click(); });
    download_->addSeparator();
    connect(addItem(download_, QStringLiteral("&Proper Bootstrap-file (32 bytes)"), "proper_"),
        &QAction::triggered, this, [this] { engine_->proper__Click(); });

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
