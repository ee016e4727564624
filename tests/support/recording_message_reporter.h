#pragma once

// Header only: it serves the programmer's tests, which link programmer_link
// for the interface.
#include "messages.h"

#include <ostream>
#include <string>
#include <vector>

struct ShownMessage {
    std::string title;
    std::string text;
    MessageIcon icon = MessageIcon::Stop;

    friend bool operator==(const ShownMessage&, const ShownMessage&) = default;
    friend void PrintTo(const ShownMessage& m, std::ostream* os)
    {
        *os << (m.icon == MessageIcon::Stop ? "Stop" : "Information") << " \"" << m.title << "\": \""
            << m.text << "\"";
    }
};

// Message boxes for tests: every one shown is kept, in order.
class RecordingReporter : public MessageReporter {
public:
    void showMessage(const std::string& title, const std::string& text, MessageIcon icon) override
    {
        messages.push_back({title, text, icon});
    }
    std::vector<ShownMessage> messages;
};
