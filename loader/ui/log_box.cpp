#include "log_box.h"

#include <QScrollBar>
#include <QTextCursor>

LogBox::LogBox(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("dialog"));
    setReadOnly(true);
    // The log only grows: an undo history would hold a second copy of it.
    setUndoRedoEnabled(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    QPalette colours = palette();
    colours.setColor(QPalette::Base, QColor(0xE0, 0xE0, 0xE0));
    colours.setColor(QPalette::Text, QColor(0x40, 0x40, 0x40));
    setPalette(colours);
}

QString LogBox::displayText(const std::string& text)
{
    QString shown = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A lone CR would otherwise open a paragraph of its own as well.
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

void LogBox::replaceAll(const std::string& text)
{
    pending_.clear();
    setPlainText(displayText(text));
    scrollToEnd();
}

void LogBox::append(const std::string& text)
{
    // Kept as bytes until inserted, so a CR LF split over two appends stays one break.
    pending_ += text;
    if (!flushQueued_) {
        flushQueued_ = true;
        QMetaObject::invokeMethod(
            this, [this] { flush(); }, Qt::QueuedConnection);
    }
}

void LogBox::flush()
{
    flushQueued_ = false;
    if (pending_.empty())
        return;
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(displayText(pending_));
    pending_.clear();
    scrollToEnd();
}

QString LogBox::text()
{
    flush();
    return toPlainText();
}

void LogBox::scrollToEnd()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}
