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
    const QColor lightGrey(0xE0, 0xE0, 0xE0);
    const QColor darkGrey(0x40, 0x40, 0x40);
    colours.setColor(QPalette::Base, lightGrey);
    colours.setColor(QPalette::Text, darkGrey);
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
    setPlainText(displayText(text));
    scrollToEnd();
}

void LogBox::append(const std::string& text)
{
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(displayText(text));
    scrollToEnd();
}

void LogBox::scrollToEnd()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}
