#pragma once

#include <string>
#include <string_view>

// What the programmer tells the user, shared by the link, the shell and
// marlisk-cli.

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

// Message boxes with an OK button only; a call returns when the user has
// closed the box. The window shows them, marlisk-cli prints them, tests
// record them.
class MessageReporter {
public:
    virtual ~MessageReporter() = default;
    virtual void showMessage(const std::string& title, const std::string& text, MessageIcon icon) = 0;
};
