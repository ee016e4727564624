/*
 * Builds the upload window and turns its clicks into the two handlers given to setHandlers. It
 * holds no transfer logic: the upload handler runs inside exec and sets text and progress through
 * the setters.
 */
#include "frm_status.h"

#include "link_reports.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

frmStatus::frmStatus(QWidget* parent) : ProgressDialog(parent)
{
    setObjectName(QStringLiteral("frmStatus"));
    setWindowTitle(QString::fromLatin1(LinkText::kStatusCaption.data(), LinkText::kStatusCaption.size()));

    cmdOkDownload = new QPushButton(QStringLiteral("Upload Data"), this);
    cmdOkDownload->setObjectName(QStringLiteral("cmdOkDownload"));
    // Buttons in a QDialog are auto-default, so without this Enter could press one.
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
    // Ties the window's size to its contents, so it follows a longer status text and cannot be
    // resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    pgStatus->setMinimumWidth(320);

    connect(cmdOkDownload, &QPushButton::clicked, this, [this] {
        if (okDownload_)
            okDownload_();
    });
    connect(cmdCancelDownload, &QPushButton::clicked, this, [this] { cancel(); });
}

void frmStatus::setHandlers(std::function<void()> okDownload, std::function<void()> cancelDownload)
{
    okDownload_ = std::move(okDownload);
    // Kept in the base class, so Escape and the close button reach the same handler as Cancel.
    setCancelHandler(std::move(cancelDownload));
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
    // Returns once the dialog is hidden and any handler still running inside its loop has
    // returned.
    exec();
}
