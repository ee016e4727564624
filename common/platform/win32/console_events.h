#pragma once

// The console's events on Windows, as the command-line programs' launcher
// (cli_start/console_launcher.cpp), which hears them from the process's first
// moment, and the interrupt watch, which takes them over, both see them.
#include <csignal>

#include <windows.h>

// Ctrl-C and Ctrl-Break stand for SIGINT; the console window closing, the
// user logging off and the system shutting down for SIGTERM.
inline int consoleEventSignal(DWORD event)
{
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
}

// What the launcher exports: from the call on, every console event goes to
// `handler` (with none, the launcher holds the next one again). True, with
// `*early` set, when an event came before; the program takes it as caught.
using HandOverConsoleEvents = BOOL (*)(PHANDLER_ROUTINE handler, DWORD* early);
inline constexpr char kHandOverConsoleEvents[] = "handOverConsoleEvents";
