/*
 * Shows the progress of a verification and starts it once the window is up. Setters store the
 * latest values and mark them stale; while the window is visible a timer draws them, otherwise
 * they are drawn at once.
 */
#include "frm_verify.h"

#include "link_reports.h"

#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// At 40 ms there are at most 25 timed redraws a second, however fast bytes arrive.
constexpr int kRefreshMs = 40;
}

frmVerify::frmVerify(QWidget* parent) : ProgressDialog(parent)
{
    setObjectName(QStringLiteral("frmVerify"));
    setWindowTitle(QString::fromLatin1(LinkText::kVerifyCaption.data(), LinkText::kVerifyCaption.size()));

    cmdCancelVerify = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancelVerify->setObjectName(QStringLiteral("cmdCancelVerify"));
    cmdCancelVerify->setAutoDefault(false);
    lblVerifyReceivingData = new QLabel(
        QString::fromLatin1(LinkText::kReceivingNone.data(), LinkText::kReceivingNone.size()), this);
    lblVerifyReceivingData->setObjectName(QStringLiteral("lblVerifyReceivingData"));
    pgVerify = new QProgressBar(this);
    pgVerify->setObjectName(QStringLiteral("pgVerify"));
    pgVerify->setTextVisible(false);
    pgVerify->setMinimumWidth(320);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cmdCancelVerify, 0, Qt::AlignLeft);
    layout->addWidget(lblVerifyReceivingData);
    layout->addWidget(pgVerify);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    refreshTimer_ = new QTimer(this);
    refreshTimer_->setInterval(kRefreshMs);
    connect(refreshTimer_, &QTimer::timeout, this, &frmVerify::refresh);

    // Cancel ends the wait; the waiting Activate hides the window once it
    // sees that.
    connect(cmdCancelVerify, &QPushButton::clicked, this, [this] { cancel(); });
}

void frmVerify::setHandlers(std::function<void()> activate, std::function<void()> cancelVerify)
{
    activate_ = std::move(activate);
    setCancelHandler(std::move(cancelVerify));
}

void frmVerify::setReceivingText(std::string_view text)
{
    text_.assign(text);
    stale_ = true;
    // The timer runs only during showModal, so a hidden window has to be drawn here.
    if (!isVisible())
        refresh();
}

void frmVerify::setProgressRange(int minimum, int maximum)
{
    pgVerify->setRange(minimum, maximum);
}

void frmVerify::setProgressValue(int value)
{
    value_ = value;
    stale_ = true;
    if (!isVisible())
        refresh();
}

void frmVerify::refresh()
{
    if (!stale_)
        return;
    stale_ = false;
    lblVerifyReceivingData->setText(QString::fromLatin1(text_.data(), static_cast<qsizetype>(text_.size())));
    pgVerify->setValue(value_);
}

void frmVerify::showModal()
{
    refresh();
    refreshTimer_->start();
    // Activate once the window is up and the modal loop runs.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (activate_ && isVisible())
                activate_();
        },
        Qt::QueuedConnection);
    exec();
    refreshTimer_->stop();
}

void frmVerify::hide()
{
    // Draws values that came in since the last tick, so the final count is not lost.
    refresh();
    QDialog::hide();
}
