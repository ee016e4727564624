#include "frm_status.h"

#include "link_reports.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

frmStatus::frmStatus(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmStatus"));
    setWindowTitle(QString::fromLatin1(LinkText::kStatusCaption.data(), LinkText::kStatusCaption.size()));
    setModal(true);

    cmdOkDownload = new QPushButton(QStringLiteral("Upload Data"), this);
    cmdOkDownload->setObjectName(QStringLiteral("cmdOkDownload"));
    cmdOkDownload->setAutoDefault(false);
    cmdCancelDownload = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancelDownload->setObjectName(QStringLiteral("cmdCancelDownload"));
    cmdCancelDownload->setAutoDefault(false);
    lblStatus = new QLabel(QStringLiteral("Download Progress"), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    pgStatus = new QProgressBar(this);
    pgStatus->setObjectName(QStringLiteral("pgStatus"));
    pgStatus->setTextVisible(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdOkDownload);
    buttons->addWidget(cmdCancelDownload);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(lblStatus);
    layout->addWidget(pgStatus);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    pgStatus->setMinimumWidth(320);

    connect(cmdOkDownload, &QPushButton::clicked, this, [this] {
        if (okDownload_)
            okDownload_();
    });
    connect(cmdCancelDownload, &QPushButton::clicked, this, [this] {
        if (cancelDownload_)
            cancelDownload_();
    });
}

void frmStatus::setHandlers(std::function<void()> okDownload, std::function<void()> cancelDownload)
{
    okDownload_ = std::move(okDownload);
    cancelDownload_ = std::move(cancelDownload);
}

void frmStatus::setStatusText(const std::string& text)
{
    lblStatus->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

void frmStatus::setProgressRange(int minimum, int maximum)
{
    pgStatus->setRange(minimum, maximum);
}

void frmStatus::setProgressValue(int value)
{
    pgStatus->setValue(value);
}

void frmStatus::showModal()
{
    exec();
}

void frmStatus::reject()
{
    // Escape counts as Cancel; the handler decides whether the window hides.
    if (cancelDownload_)
        cancelDownload_();
}

void frmStatus::closeEvent(QCloseEvent* event)
{
    if (!cancelDownload_)
        return QDialog::closeEvent(event);
    // The close button counts as Cancel, which hides the window itself.
    event->ignore();
    cancelDownload_();
}
