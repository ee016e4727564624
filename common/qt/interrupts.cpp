#include "interrupts.h"

#include "interrupt_source.h"

#include <csignal>

namespace {

InterruptWatch* currentWatch = nullptr;
// catchFromStart() has installed the handlers for the life of the program.
bool installedForLife = false;

}  // namespace

void InterruptWatch::catchFromStart()
{
    if (installedForLife)
        return;
    platform::forgetCaughtInterrupt();
    platform::ignoreBrokenPipes();
    installedForLife = platform::installInterruptHandlers();
}

InterruptWatch::InterruptWatch(QObject* parent) : QObject(parent)
{
    currentWatch = this;
    if (!installedForLife) {
        platform::forgetCaughtInterrupt();
        ownsHandlers_ = platform::installInterruptHandlers();
    }
    notifier_ = platform::makeInterruptNotifier(this, [this] { report(); });
    // Caught before the watch was made: told as soon as the event loop runs.
    if (caught() != 0)
        QMetaObject::invokeMethod(this, &InterruptWatch::report, Qt::QueuedConnection);
}

InterruptWatch::~InterruptWatch()
{
    if (currentWatch == this)
        currentWatch = nullptr;
    delete notifier_;
    notifier_ = nullptr;
    if (ownsHandlers_)
        platform::restoreInterruptHandlers();
}

void InterruptWatch::report()
{
    // Later signals never reach here: the second one ends the program.
    if (reported_ || caught() == 0)
        return;
    reported_ = true;
    emit interrupted(caught());
}

InterruptWatch* InterruptWatch::current()
{
    return currentWatch;
}

int InterruptWatch::caught()
{
    return platform::caughtInterrupt();
}

const char* InterruptWatch::signalName(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: break;
    }
    const char* name = platform::systemSignalName(signal);
    return name ? name : "a signal";
}

void InterruptWatch::restoreTerminalOnExit(int fd, const termios& settings)
{
    platform::restoreTerminalOnExit(fd, settings);
}

void InterruptWatch::clearTerminalRestore()
{
    platform::clearTerminalRestore();
}
