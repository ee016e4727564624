/*
 * Runs the download settings window on top of a DownloadSettings object it only refers to. form()
 * and setForm() translate between the widgets and a SettingsForm, which the file and commit
 * functions work on. Changes to the widgets, by the user or by setForm(), end up in edit(), which
 * hides the file label and sets changed_; code that fills the window therefore has to settle those
 * two afterwards. OK commits to the settings first and only then warns about unsaved changes.
 * Leaving emits givenBack, with false after OK and true from the close box.
 */
#include "external_bus.h"

#include "input_file.h"
#include "settings_form.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kCfgFilter = "Download Configuration File (*.cfg)|*.cfg";
constexpr const char* kCfgPattern = "*.cfg";
// Column 0 holds the check boxes, 1 to 3 and 5 to 7 a register's name, prefix and box, and 4 is
// the gap between them.
constexpr int kColumns = 8;

// Paths from the file dialog are UTF-8.
std::filesystem::path pathFromUtf8(const std::string& text)
{
    // The char8_t string makes the path constructor decode UTF-8; a plain std::string would be
    // read in the platform's native narrow encoding.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

QFont boldFont(const QWidget* widget)
{
    QFont font = widget->font();
    font.setBold(true);
    return font;
}

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(boldFont(parent));
    label->setStyleSheet(QStringLiteral("QLabel { background-color: #C0FFFF; padding: 2px; }"));
    return label;
}

QFrame* rule(QWidget* parent, bool section)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    if (section)
        line->setLineWidth(2);
    return line;
}

} // namespace

ExternalBus::ExternalBus(DownloadSettings& settings, FileDialog& D2, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      settings_(settings), D2_(D2)
{
    setObjectName(QStringLiteral("ExternalBus"));
    setWindowTitle(QStringLiteral("HALVORN - Quellmark - Download Settings  "));
    // Closed with the close box it is discarded; the next opening refills it.
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();
    // Needs the finished controls and their connections, since the filling relies on the signals
    // to enable and disable boxes.
    Form_Load();
}

QLineEdit* ExternalBus::box(FormField field) const
{
    // The field's enumerator value is its index, so boxes_ must have one slot per FormField, in
    // the order of the enum.
    return boxes_[static_cast<std::size_t>(field)];
}

void ExternalBus::buildControls()
{
    auto* grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);

    menuBar_ = new QMenuBar(this);
    file_ = menuBar_->addMenu(QStringLiteral(" &File "));
    file_->setObjectName(QStringLiteral("file_"));
    load_ = file_->addAction(QStringLiteral("&Load Configuration"));
    load_->setObjectName(QStringLiteral("load_"));
    file_->addSeparator();
    save_ = file_->addAction(QStringLiteral("&Save Configuration As"));
    save_->setObjectName(QStringLiteral("save_"));
    file_->addSeparator();
    ok_ = file_->addAction(QStringLiteral("OK and &Finish"));
    ok_->setObjectName(QStringLiteral("ok_"));
    connect(load_, &QAction::triggered, this, [this] { load__Click(); });
    connect(save_, &QAction::triggered, this, [this] { save__Click(); });
    connect(ok_, &QAction::triggered, this, [this] { ok__Click(); });
    grid->setMenuBar(menuBar_);

    const QFontMetrics metrics(font());
    const int wordBoxWidth = metrics.horizontalAdvance(QStringLiteral("0000")) + 16;
    const int segmentBoxWidth = metrics.horizontalAdvance(QStringLiteral("00")) + 16;

    // The boxes are created ahead of the layout so that box() already finds them when the rows
    // below are placed.
    for (int f = 0; f < static_cast<int>(boxes_.size()); ++f) {
        const auto field = static_cast<FormField>(f);
        auto* textBox = new QLineEdit(this);
        textBox->setObjectName(QString::fromLatin1(fieldName(field)));
        textBox->setText(field == FormField::StartSeg ? QStringLiteral("00") : QStringLiteral("0000"));
        textBox->setFixedWidth(field == FormField::StartSeg ? segmentBoxWidth : wordBoxWidth);
        boxes_[static_cast<std::size_t>(f)] = textBox;
    }
    auto hexPrefix = [this] { return new QLabel(QStringLiteral("0x"), this); };
    // A register row: name, "0x" and box, starting at `column`.
    auto registerCell = [&](int row, int column, FormField field) {
        grid->addWidget(new QLabel(QString::fromLatin1(fieldName(field)), this), row, column);
        grid->addWidget(hexPrefix(), row, column + 1, Qt::AlignRight);
        grid->addWidget(box(field), row, column + 2);
    };

    int row = 0;
    fileanzeige = new QLabel(this);
    fileanzeige->setObjectName(QStringLiteral("fileanzeige"));
    fileanzeige->setFont(boldFont(this));
    fileanzeige->setWordWrap(true);
    fileanzeige->setFrameShape(QFrame::Box);
    fileanzeige->setStyleSheet(QStringLiteral("QLabel { background-color: #FFFFC0; padding: 2px; }"));
    // The label takes the window's width and grows downwards with its text;
    // hidden, it keeps its place so the window does not jump.
    QSizePolicy labelPolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    labelPolicy.setHeightForWidth(true);
    labelPolicy.setRetainSizeWhenHidden(true);
    fileanzeige->setSizePolicy(labelPolicy);
    fileanzeige->setMinimumHeight(metrics.height() + 8);
    fileanzeige->hide();
    grid->addWidget(fileanzeige, row++, 0, 1, kColumns);

    grid->addWidget(heading(QStringLiteral("External Bus Configuration during the download process: "), this),
        row++, 0, 1, kColumns);
    registerCell(row, 1, FormField::Syscon);
    registerCell(row++, 5, FormField::Buscon0);

    for (int n = 1; n <= 4; ++n) {
        grid->addWidget(rule(this, false), row++, 0, 1, kColumns);
        auto* check = new QCheckBox(QStringLiteral("Chip Select %1").arg(n), this);
        check->setObjectName(QStringLiteral("Check%1").arg(n));
        check->setFont(boldFont(this));
        Check_[static_cast<std::size_t>(n)] = check;
        grid->addWidget(check, row, 0);
        const FormField addrsel = addrselField(n);
        const FormField buscon = busconField(n);
        registerCell(row, 1, addrsel);
        registerCell(row++, 5, buscon);
        // Matches the unchecked state the check box starts in. toggled comes only on a change, so
        // a row that stays unchecked would otherwise keep its boxes enabled.
        box(addrsel)->setEnabled(false);
        box(buscon)->setEnabled(false);
    }
    grid->setColumnMinimumWidth(4, 18);

    grid->addWidget(rule(this, true), row++, 0, 1, kColumns);
    grid->addWidget(
        heading(QStringLiteral("Code Start Address in the Internal RAM:"), this), row++, 0, 1, kColumns);
    grid->addWidget(new QLabel(QStringLiteral("IRAM Start Address"), this), row, 0, 1, 2);
    grid->addWidget(hexPrefix(), row, 2, Qt::AlignRight);
    grid->addWidget(box(FormField::RamStart), row++, 3);

    grid->addWidget(rule(this, true), row++, 0, 1, kColumns);
    grid->addWidget(heading(QStringLiteral("After \"Download Main Program anywhere in the RAM\" ..."), this),
        row++, 0, 1, kColumns);
    Jump_ = new QRadioButton(QStringLiteral("Jump to start address"), this);
    Jump_->setObjectName(QStringLiteral("Jump_"));
    Jump_->setFont(boldFont(this));
    // Checked before the signals are connected, so Jump__Click() does not run and the settings
    // stay untouched while the window is built.
    Jump_->setChecked(true);
    grid->addWidget(Jump_, row, 0, 1, 2);
    auto* startPair = new QHBoxLayout;
    startPair->setSpacing(2);
    startPair->addWidget(hexPrefix());
    startPair->addWidget(box(FormField::StartSeg));
    startPair->addWidget(new QLabel(QStringLiteral("'"), this));
    startPair->addWidget(box(FormField::StartAdd));
    startPair->addStretch();
    grid->addLayout(startPair, row++, 2, 1, kColumns - 2);
    // Shares its parent with Jump_, which makes the two radio buttons exclude each other without a
    // button group.
    Reset_ = new QRadioButton(QStringLiteral("Generate Software Reset"), this);
    Reset_->setObjectName(QStringLiteral("Reset_"));
    Reset_->setFont(boldFont(this));
    grid->addWidget(Reset_, row++, 0, 1, 2);

    error_ = new QLabel(QStringLiteral("E  R  R  O  R  !"), this);
    error_->setObjectName(QStringLiteral("error_"));
    error_->setFont(boldFont(this));
    error_->setAlignment(Qt::AlignCenter);
    error_->setStyleSheet(QStringLiteral(
        "QLabel { background-color: #FF0000; color: #FFFFFF; border: 2px solid #600000; padding: 6px; }"));
    QSizePolicy bannerPolicy = error_->sizePolicy();
    bannerPolicy.setRetainSizeWhenHidden(true);
    error_->setSizePolicy(bannerPolicy);
    error_->hide();
    grid->addWidget(error_, row++, 0, 1, kColumns);

    // Connected after the initial texts and states are set, so building the window does not count
    // as an edit.
    for (QLineEdit* textBox : boxes_)
        connect(textBox, &QLineEdit::textChanged, this, [this] { edit(); });
    for (int n = 1; n <= 4; ++n) {
        QCheckBox* check = Check_[static_cast<std::size_t>(n)];
        connect(check, &QCheckBox::toggled, this, [this, n](bool checked) { chipSelectChanged(n, checked); });
    }
    // Chip Select 1 alone takes any key as an edit, even one that leaves its state.
    Check_[1]->installEventFilter(this);
    // A switch of option fires toggled on both buttons; the test lets only the newly selected one
    // act.
    connect(Jump_, &QRadioButton::toggled, this, [this](bool selected) {
        if (selected)
            Jump__Click();
    });
    connect(Reset_, &QRadioButton::toggled, this, [this](bool selected) {
        if (selected)
            Reset__Click();
    });
}

void ExternalBus::Form_Load()
{
    // The filling can trigger edit(), which hides the label and sets changed_. The flag and the
    // label are therefore set after it, not before.
    setForm(formFromSettings(settings_));
    changed_ = false;
    fileanzeige->setText(QString::fromStdString(settings_.fileLabelText));
    fileanzeige->setVisible(settings_.fileLabelVisible);
}

SettingsForm ExternalBus::form() const
{
    SettingsForm form;
    for (int f = 0; f < static_cast<int>(boxes_.size()); ++f) {
        const auto field = static_cast<FormField>(f);
        // Takes the raw text, also from disabled boxes; range checks wait until the commit.
        fieldText(form, field) = box(field)->text().toStdString();
    }
    for (int n = 1; n <= 4; ++n)
        form.check[static_cast<std::size_t>(n)] = Check_[static_cast<std::size_t>(n)]->isChecked();
    form.jump = Jump_->isChecked();
    return form;
}

void ExternalBus::setForm(const SettingsForm& form)
{
    for (int f = 0; f < static_cast<int>(boxes_.size()); ++f) {
        const auto field = static_cast<FormField>(f);
        const QString text = QString::fromStdString(fieldText(form, field));
        // setText() would move the cursor and clear the undo history, so boxes that already read
        // the same are left alone.
        if (box(field)->text() != text)
            box(field)->setText(text);
    }
    // A check box that changes state emits toggled, and chipSelectChanged() then enables or
    // disables the row's two boxes.
    for (int n = 1; n <= 4; ++n)
        Check_[static_cast<std::size_t>(n)]->setChecked(form.check[static_cast<std::size_t>(n)]);
    (form.jump ? Jump_ : Reset_)->setChecked(true);
}

void ExternalBus::edit()
{
    // The label names the file the contents came from or went to, which no longer holds once
    // something differs.
    fileanzeige->hide();
    changed_ = true;
}

void ExternalBus::chipSelectChanged(int row, bool checked)
{
    // Disabling keeps the text, so unchecking and checking again brings the old values back, as
    // long as no commit has zeroed them in between.
    box(addrselField(row))->setEnabled(checked);
    box(busconField(row))->setEnabled(checked);
    edit();
}

void ExternalBus::Jump__Click()
{
    box(FormField::StartSeg)->setEnabled(true);
    box(FormField::StartAdd)->setEnabled(true);
    // Goes straight into the settings, without waiting for OK, unlike the texts of the boxes.
    settings_.softwareReset = false;
    edit();
}

void ExternalBus::Reset__Click()
{
    box(FormField::StartSeg)->setEnabled(false);
    box(FormField::StartAdd)->setEnabled(false);
    settings_.softwareReset = true;
    edit();
}

bool ExternalBus::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Check_[1] && event->type() == QEvent::KeyPress)
        edit();
    // The key is only noticed, not consumed: the base class result lets it travel on to the check
    // box.
    return QWidget::eventFilter(watched, event);
}

void ExternalBus::showBanner(const char* text)
{
    error_->setText(QString::fromLatin1(text));
    error_->show();
}

void ExternalBus::load__Click()
{
    D2_.setFilter(kCfgFilter);
    D2_.setFileName(kCfgPattern);
    const bool chosen = D2_.showOpen();
    // An old banner goes away even when the dialog was cancelled.
    error_->hide();
    if (!chosen)
        return;
    const std::string path = D2_.fileName();
    // The window cannot take a signal: a deadline ends the wait on a FIFO that
    // never ends, and a device or a huge file is refused rather than read on
    // for ever. Either is no configuration file.
    const auto deadline = std::chrono::steady_clock::now() + readWait_;
    const InputFile input
        = readInputFile(path, [deadline] { return std::chrono::steady_clock::now() >= deadline; });
    // A file that cannot be opened leaves the boxes, the label and changed_ as they were, and
    // shows no banner.
    if (input.fault == InputFile::Fault::Open)
        return;
    // Here nothing has been applied yet, so the boxes keep their contents and just the label is
    // dropped.
    if (!input.ok()) {
        showBanner(kFileError);
        fileanzeige->hide();
        fileanzeige->clear();
        return;
    }
    const ConfigReadResult result = readConfigText(input.bytes);
    for (const ConfigAssignment& assignment : result.assignments) {
        // The form is read back from the widgets for each assignment, so they build on one another
        // in file order: if two lines set the same field, the later one wins.
        SettingsForm next = form();
        if (applyAssignment(next, assignment))
            setForm(next);
    }
    if (result.readFailed)
        return;
    // Checked after the loop, so the assignments of the well-formed lines are already in the boxes
    // and stay there beside the banner.
    if (result.formatError()) {
        showBanner(kFileError);
        fileanzeige->hide();
        fileanzeige->clear();
        return;
    }
    error_->hide();
    // Set only now because the assignments above may have hidden the label through edit(). For the
    // same reason changed_ is cleared last: the boxes now hold what was loaded.
    fileanzeige->setText(QStringLiteral("Config.File: ") + QString::fromStdString(path));
    fileanzeige->show();
    changed_ = false;
}

void ExternalBus::save__Click()
{
    D2_.setFilter(kCfgFilter);
    D2_.setFileName(kCfgPattern);
    // A cancelled dialog writes nothing: the name would still be the pattern.
    if (!D2_.showSave())
        return;
    const std::string path = D2_.fileName();
    // After a failed write changed_ keeps its value, so edits that were pending still lead to the
    // warning at OK.
    if (!writeConfigFile(pathFromUtf8(path), form()))
        return;
    changed_ = false;
    fileanzeige->setText(QStringLiteral(" Config.File: ") + QString::fromStdString(path));
    fileanzeige->show();
}

void ExternalBus::ok__Click()
{
    error_->hide();
    // Taken before setForm() below, whose edits may hide the label. isHidden() asks for the
    // label's own state, whereas isVisible() would also depend on the window being shown.
    settings_.fileLabelVisible = !fileanzeige->isHidden();
    settings_.fileLabelText = fileanzeige->text().toStdString();
    // A copy, because commitForm() may rewrite texts in it; setForm() then brings those back into
    // the boxes.
    SettingsForm committed = form();
    const CommitResult result = commitForm(committed, settings_);
    // Rows of unchecked chip selects now read "0000": edits like any other.
    setForm(committed);
    if (!result.ok()) {
        showBanner(kRangeError);
        return;
    }
    // The settings are already committed here; the banner only holds the window open once.
    // Example: an unchecked row reading "1234" becomes "0000", edit() sets changed_ and the banner
    // appears. Clearing the flag lets a second OK, which finds nothing left to rewrite, finish.
    if (changed_) {
        showBanner(kNotSaved);
        changed_ = false;
        return;
    }
    emit givenBack(false);
    // Hidden, not closed: close() would run closeEvent(), emit givenBack a second time with true,
    // and delete the window.
    hide();
}

void ExternalBus::closeEvent(QCloseEvent* event)
{
    // Accepting lets the close go ahead, and with WA_DeleteOnClose Qt then deletes the window, so
    // receivers of the signal must not keep a pointer to it.
    event->accept();
    emit givenBack(true);
}
