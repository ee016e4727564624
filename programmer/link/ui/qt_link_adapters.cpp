#include "qt_link_adapters.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

// Longest a waiting loop sleeps before it looks at its state again.
constexpr int kWakeMs = 20;

}  // namespace

QtEventPump::QtEventPump() : wake_(new QTimer)
{
    wake_->setSingleShot(true);
    wake_->setInterval(kWakeMs);
}

QtEventPump::~QtEventPump()
{
    delete wake_;
}

void QtEventPump::processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtEventPump::waitForEvents()
{
    // Sleeps until bytes move, a click comes or the timer fires.
    wake_->start();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

QtLinkControls::QtLinkControls(QPushButton* cmdConnect, QPushButton* cmdUpload, QLabel* filePanel)
    : connect_(cmdConnect), upload_(cmdUpload), filePanel_(filePanel)
{
}

void QtLinkControls::setConnectCaption(const std::string& caption)
{
    if (connect_)
        connect_->setText(QString::fromStdString(caption));
}

void QtLinkControls::setUploadEnabled(bool enabled)
{
    if (upload_)
        upload_->setEnabled(enabled);
}

void QtLinkControls::setFilePanelText(const std::string& text)
{
    if (filePanel_)
        // Paths come from the file dialog as UTF-8, as frmMain shows them.
        filePanel_->setText(QString::fromStdString(text));
}
