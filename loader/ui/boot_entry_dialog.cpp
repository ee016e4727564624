/*
 * Lets the user edit two modem-line sequences as text and hands them out both as text and as
 * parsed steps. The parsing takes place in accept(), which stores the steps of each box and closes
 * the dialog only when neither is refused. A refusal shows the reason in a label that is otherwise
 * hidden and leaves the dialog open for correction.
 */
#include "boot_entry_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

QLineEdit* sequenceBox(const QString& text, const char* name, QWidget* parent)
{
    auto* box = new QLineEdit(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    // Shown by Qt only while the box is empty; it is not part of text(), so it is never parsed.
    box->setPlaceholderText(QStringLiteral("none"));
    box->setMinimumWidth(280);
    return box;
}

} // namespace

BootEntryDialog::BootEntryDialog(const QString& before, const QString& after, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("bootEntry"));
    setWindowTitle(QStringLiteral("Boot entry"));

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("For boards whose reset and boot pins hang on the adapter's DTR and RTS lines:\n"
                       "dtr=0|1, rts=0|1 and wait=MS, separated by commas, as quellmark-cli's\n"
                       "--before and --after take them. Empty: none."),
        this);
    intro->setObjectName(QStringLiteral("intro"));
    layout->addWidget(intro);

    auto* form = new QFormLayout;
    beforeBox_ = sequenceBox(before, "before", this);
    afterBox_ = sequenceBox(after, "after", this);
    beforeBox_->setToolTip(QStringLiteral("after the port opens, before the zero byte"));
    afterBox_->setToolTip(QStringLiteral("once the session has ended, before the port closes"));
    form->addRow(QStringLiteral("&Before:"), beforeBox_);
    form->addRow(QStringLiteral("&After:"), afterBox_);
    layout->addLayout(form);

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("problem"));
    problem_->setStyleSheet(QStringLiteral("color: #C00000"));
    problem_->setWordWrap(true);
    problem_->hide();
    layout->addWidget(problem_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK runs through the override below, so the texts are parsed before the dialog can close;
    // Cancel skips the parsing.
    connect(buttons, &QDialogButtonBox::accepted, this, &BootEntryDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &BootEntryDialog::reject);
    layout->addWidget(buttons);
}

QString BootEntryDialog::beforeText() const
{
    return beforeBox_->text().trimmed();
}

QString BootEntryDialog::afterText() const
{
    return afterBox_->text().trimmed();
}

void BootEntryDialog::accept()
{
    // Each row holds a reference to its member, so writing to row.steps changes before_ or after_
    // directly, even though the rows are const.
    const struct {
        const char* option;
        QLineEdit* box;
        ModemSequence& steps;
    } rows[] = { { "--before", beforeBox_, before_ }, { "--after", afterBox_, after_ } };
    for (const auto& row : rows) {
        // Drops the steps of an earlier refused attempt, so that a box emptied since then yields
        // no sequence.
        row.steps.clear();
        const QString text = row.box->text().trimmed();
        if (text.isEmpty())
            continue;
        const ModemSequenceParse parsed = parseModemSequence(text.toStdString());
        if (!parsed.ok) {
            problem_->setText(QString::fromLatin1(row.option) + QStringLiteral(": ")
                + QString::fromStdString(parsed.error));
            problem_->show();
            // A refusal of two lines needs more height than the dialog has:
            // it grows, instead of squeezing the help text under the boxes.
            layout()->activate();
            // The message wraps, so the height needed depends on the current width. The dialog
            // only grows here: if 260 is needed and it is 220 high it becomes 260, while at 300 it
            // stays.
            if (const int needed = layout()->totalHeightForWidth(width()); needed > height())
                resize(width(), needed);
            row.box->setFocus();
            row.box->selectAll();
            // Leaves without QDialog::accept(), so the dialog stays open. If "after" is the one
            // refused, before_ already holds its new steps, which is why the getters count only
            // after acceptance.
            return;
        }
        row.steps = parsed.steps;
    }
    // The base version closes the dialog with the accepted result; calling accept() unqualified
    // would recurse.
    QDialog::accept();
}
