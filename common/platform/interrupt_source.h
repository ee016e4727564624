#pragma once

// Where the interrupting signals of InterruptWatch come from: POSIX signals,
// or the Windows console's events standing for them. The first one caught is
// kept until forgotten; a second one ends the program at once.

#include <QObject>

#include <functional>

struct termios;

namespace platform {

// Catches the signals from now on; whether it could.
bool installInterruptHandlers();
// Puts back what was there before.
void restoreInterruptHandlers();
// Calls `wake` in the event loop after a signal; none where signals are not
// caught.
QObject* makeInterruptNotifier(QObject* parent, const std::function<void()>& wake);
// A write to a closed pipe fails instead of ending the program.
void ignoreBrokenPipes();

// The first signal caught since the last forget, 0 while none was.
int caughtInterrupt();
void forgetCaughtInterrupt();
// The name of a signal that only this system has ("SIGHUP"); none for others.
const char* systemSignalName(int signal);

// The terminal settings an immediate end puts back on `fd`.
void restoreTerminalOnExit(int fd, const termios& settings);
void clearTerminalRestore();

}  // namespace platform
