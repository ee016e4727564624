#include "qt_message_reporter.h"

#include <QMessageBox>

void QtMessageReporter::showMessage(const std::string& title, const std::string& text, MessageIcon icon)
{
    // The texts break lines with carriage returns; a label breaks at LF.
    QString body = QString::fromStdString(text);
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(icon == MessageIcon::Stop ? QMessageBox::Critical : QMessageBox::Information,
                    QString::fromStdString(title), body, QMessageBox::Ok, parent_);
    box.exec();
}
