// The user's keys on a Windows console: its modes, and a thread that reads.

#include "terminal_input.h"

#include "windows_api.h"

#include <QWinEventNotifier>

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace {

// Filled by the reading thread, emptied by the event loop. Shared, so that a
// thread still blocked in its read when the terminal ends finds it alive.
struct Pieces {
    std::mutex mutex;
    std::deque<std::string> queue;
    HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Pieces() { ::CloseHandle(ready); }
};

}  // namespace

// A console has no descriptor an event loop can watch, and neither has a pipe
// on Windows: a thread blocks in ReadFile and hands each piece over.
struct TerminalInput::Source {
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD savedInputMode = 0;
    DWORD savedOutputMode = 0;
    bool inputModeSet = false;
    bool outputModeSet = false;
    std::shared_ptr<Pieces> pieces = std::make_shared<Pieces>();
    QWinEventNotifier* notifier = nullptr;

    void restore()
    {
        if (inputModeSet)
            ::SetConsoleMode(input, savedInputMode);
        if (outputModeSet)
            ::SetConsoleMode(output, savedOutputMode);
        inputModeSet = outputModeSet = false;
    }
};

TerminalInput::TerminalInput(std::function<void(std::string_view)> received, QObject* parent)
    : QObject(parent), source_(std::make_unique<Source>())
{
    Source& s = *source_;
    // Keys as they are typed, Ctrl-C included; the target's escape sequences
    // drawn by the console.
    if (::GetConsoleMode(s.input, &s.savedInputMode)) {
        const DWORD raw = (s.savedInputMode
                           & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT))
            | ENABLE_VIRTUAL_TERMINAL_INPUT;
        s.inputModeSet = ::SetConsoleMode(s.input, raw) != 0;
    }
    if (::GetConsoleMode(s.output, &s.savedOutputMode))
        s.outputModeSet
            = ::SetConsoleMode(s.output, s.savedOutputMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;

    s.notifier = new QWinEventNotifier(s.pieces->ready, this);
    connect(s.notifier, &QWinEventNotifier::activated, this, [this, received = std::move(received)] {
        std::deque<std::string> taken;
        {
            const std::lock_guard lock(source_->pieces->mutex);
            taken.swap(source_->pieces->queue);
            ::ResetEvent(source_->pieces->ready);
        }
        for (const std::string& piece : taken) {
            if (!source_->notifier->isEnabled())
                return;
            received(piece);
        }
    });
    std::thread([pieces = s.pieces, input = s.input] {
        for (;;) {
            char buffer[4096];
            DWORD got = 0;
            const bool ok = ::ReadFile(input, buffer, sizeof buffer, &got, nullptr) != 0;
            const std::lock_guard lock(pieces->mutex);
            pieces->queue.emplace_back(buffer, ok ? got : 0);
            ::SetEvent(pieces->ready);
            if (!ok || got == 0)
                return;
        }
    }).detach();
}

void TerminalInput::stop()
{
    source_->notifier->setEnabled(false);
    source_->restore();
}

TerminalInput::~TerminalInput()
{
    stop();
}
