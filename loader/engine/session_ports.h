#pragma once

#include "supervision_timer.h"

#include <string>

// The small ports the bootstrap session acts through besides the serial port
// and the file dialog. The window program and the CLI bind them to Qt; tests
// bind them to fakes.

// The supervision timer (common/supervision_timer.h) runs 2000 ms; its expiry
// calls BootEngine::Timer_Timer.

// Where the session log text goes (the log box, stdout).
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void replaceAll(const std::string& text) = 0;
    virtual void append(const std::string& text) = 0;
};

// Hides and shows the menus "&Download Hex-File", "&Communication-Settings"
// and "&Download-Settings" while a session runs.
class MenuGate {
public:
    virtual ~MenuGate() = default;
    virtual void setSessionMenusVisible(bool visible) = 0;
};
