#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string_view>

// What the user types into `marlisk-cli terminal`, from stdin: keys one by
// one while it is a console or terminal (raw: Ctrl-C is a byte for the target
// like any other, nothing is echoed), else whatever a pipe or file holds.
// Each piece reaches `received` in the event loop; an empty piece is the end
// of input. The console's mode comes back when this goes.
class TerminalInput final : public QObject {
public:
    explicit TerminalInput(std::function<void(std::string_view)> received, QObject* parent = nullptr);
    ~TerminalInput() override;
    TerminalInput(const TerminalInput&) = delete;
    TerminalInput& operator=(const TerminalInput&) = delete;

    // Stops reading and puts the console's mode back, before the program
    // goes on to say why the terminal ended.
    void stop();

private:
    struct Source;
    std::unique_ptr<Source> source_;
};
