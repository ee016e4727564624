#pragma once

#include "session_ports.h"

#include <string>

// Holds the log text exactly as a log box would.
class RecordingLogSink : public LogSink {
public:
    void replaceAll(const std::string& text) override
    {
        text_ = text;
        ++replaces_;
    }
    void append(const std::string& text) override
    {
        text_ += text;
        ++appends_;
    }

    const std::string& text() const { return text_; }
    int replaces() const { return replaces_; }
    int appends() const { return appends_; }

private:
    std::string text_;
    int replaces_ = 0;
    int appends_ = 0;
};

// Whether the session menus are shown, and every change asked for.
class RecordingMenuGate : public MenuGate {
public:
    void setSessionMenusVisible(bool visible) override
    {
        visible_ = visible;
        ++changes_;
    }
    bool visible() const { return visible_; }
    int changes() const { return changes_; }

private:
    bool visible_ = true;
    int changes_ = 0;
};
