#pragma once

#include "messages.h"

#include <string>

// The main window's outer placement in twips (1/1440 inch).
class WindowPlacement {
public:
    virtual ~WindowPlacement() = default;
    // False when the window does not accept the value (a negative width, a
    // number too large to place).
    virtual bool setLeft(float twips) = 0;
    virtual bool setTop(float twips) = 0;
    virtual bool setWidth(float twips) = 0;
    virtual bool setHeight(float twips) = 0;
    virtual float left() const = 0;
    virtual float top() const = 0;
    virtual float width() const = 0;
    virtual float height() const = 0;
    virtual bool isMinimised() const = 0;
};

// The status bar's panels, numbered from 1 at the left.
class StatusPanels {
public:
    virtual ~StatusPanels() = default;
    virtual void setPanelText(int panel, const std::string& text) = 0;
};
