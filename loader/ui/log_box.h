#pragma once

#include "session_ports.h"

#include <QPlainTextEdit>

#include <string>

// The log box `dialog` of the main window: the session log as the user sees
// it. Read-only for the user, written only by the engine.
//
// Appends are gathered and inserted at the end once per turn of the event
// loop, through a cursor of the box's own: the text already shown is never
// laid out again, a user's selection stays where it is, and a burst of
// lines from one handler costs one insertion and one scroll, not one each.
// The screen shows the same either way, since it is drawn between turns.
class LogBox final : public QPlainTextEdit, public LogSink {
public:
    explicit LogBox(QWidget* parent = nullptr);

    void replaceAll(const std::string& text) override;
    void append(const std::string& text) override;

    // Inserts what was appended and not yet shown.
    void flush();
    // The whole log as shown, appends included.
    QString text();

    // The log's CR LF becomes the text box's line break; bytes are Latin-1.
    static QString displayText(const std::string& text);

private:
    void scrollToEnd();

    std::string pending_;
    bool flushQueued_ = false;
};
