#include "preflight_box.h"

#include "check_report.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Twenty fit a screen; the rest are counted.
constexpr std::size_t kFindingsShown = 20;
// The list grows with its findings up to this height, then scrolls.
constexpr int kListMaxHeight = 360;

} // namespace

PreflightBox::PreflightBox(const std::string& path, const HexCheck& check, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("preflight"));
    setWindowTitle(QStringLiteral("Pre-flight check"));

    auto* icon = new QLabel(this);
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(side, side));
    icon->setAlignment(Qt::AlignTop);

    const QString file = QString::fromStdString(path);
    const std::int64_t n = check.findingCount;
    // Plain text throughout: a file name may hold what would read as markup.
    auto* intro = new QLabel(this);
    intro->setObjectName(QStringLiteral("intro"));
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    intro->setText(
        QStringLiteral("The check of %1 before the download has %2 %3:")
            .arg(file, QString::number(n), n == 1 ? QStringLiteral("finding") : QStringLiteral("findings")));

    // One paragraph a finding, its wrapped part indented under its start.
    findings_ = new QTextEdit(this);
    findings_->setObjectName(QStringLiteral("findings"));
    findings_->setReadOnly(true);
    findings_->setMinimumWidth(560);
    QTextCursor cursor(findings_->document());
    QTextBlockFormat paragraph;
    const int indent = findings_->fontMetrics().horizontalAdvance(QStringLiteral("    "));
    paragraph.setLeftMargin(indent);
    paragraph.setTextIndent(-indent);
    paragraph.setBottomMargin(3);
    // Each line names the file as a command line run beside it would.
    const std::string name = QFileInfo(file).fileName().toStdString();
    bool first = true;
    for (const std::string& line : findingLines(name, check, kFindingsShown)) {
        if (!first)
            cursor.insertBlock();
        cursor.setBlockFormat(paragraph);
        cursor.insertText(QString::fromStdString(line));
        first = false;
    }
    findings_->moveCursor(QTextCursor::Start);

    auto* question = new QLabel(QStringLiteral("Download it all the same?"), this);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* go = buttons->addButton(QStringLiteral("Continue"), QDialogButtonBox::AcceptRole);
    go->setObjectName(QStringLiteral("continue"));
    QPushButton* stop = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    stop->setObjectName(QStringLiteral("cancel"));
    // The user asked for the check: having read it, Enter goes on.
    stop->setAutoDefault(false);
    go->setDefault(true);
    continue_ = go;
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* text = new QVBoxLayout;
    text->addWidget(intro);
    text->addWidget(findings_, 1);
    text->addWidget(question);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(side / 3);
    top->addLayout(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(buttons);

    // As tall as the findings need, within bounds.
    QTextDocument* document = findings_->document();
    document->setTextWidth(findings_->minimumWidth() - 2 * findings_->frameWidth());
    const int needed = static_cast<int>(document->size().height()) + 2 * findings_->frameWidth() + 2;
    findings_->setFixedHeight(std::min(needed, kListMaxHeight));
    go->setFocus();
}

// Shown, nothing is selected: the focus is on "Continue", not in the list,
// and the list's cursor stands at its start.
void PreflightBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    QTextCursor start = findings_->textCursor();
    start.clearSelection();
    start.movePosition(QTextCursor::Start);
    findings_->setTextCursor(start);
    continue_->setFocus(Qt::OtherFocusReason);
}

bool confirmDespiteFindings(QWidget* parent, const std::string& path, const HexCheck& check)
{
    PreflightBox box(path, check, parent);
    return box.exec() == QDialog::Accepted;
}
