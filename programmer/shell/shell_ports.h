#pragma once

#include <string>
#include <string_view>

// A failure the user is told about: a numeric code and a description. A
// report raised without a failure (a file simply not found) has code 0 and no
// description.
struct Failure {
    int code = 0;
    std::string description;
};

// Headline, two carriage returns, "Error # ", the code (with a leading blank
// when not negative), " - " and the description.
std::string FormatErrorText(std::string_view headline, const Failure& failure);

enum class MessageIcon { Stop, Information };

// Message boxes with an OK button; the window shows them, tests record them.
class MessageReporter {
public:
    virtual ~MessageReporter() = default;
    virtual void showMessage(const std::string& title, const std::string& text, MessageIcon icon) = 0;
};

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
