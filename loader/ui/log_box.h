#pragma once

#include "session_ports.h"

#include <QPlainTextEdit>

#include <string>

// The log box `dialog` of the main window: the session log as the user sees
// it. Read-only for the user, written only by the engine.
class LogBox final : public QPlainTextEdit, public LogSink {
public:
    explicit LogBox(QWidget* parent = nullptr);

    void replaceAll(const std::string& text) override;
    // Inserts at the end through a cursor of its own: the text already shown
    // is never laid out again, and a user's selection stays where it is.
    void append(const std::string& text) override;

    // The log's CR LF becomes the text box's line break; bytes are Latin-1.
    static QString displayText(const std::string& text);

private:
    void scrollToEnd();
};
