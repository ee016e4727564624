#pragma once

#include <cstdio>

// The console a command-line program writes to, asked the same way on every
// system: POSIX terminals through isatty and the window-size ioctl, the
// Windows console through its console API.

// Whether `stream` (stdin, stdout or stderr) is an interactive terminal.
bool isTerminal(std::FILE* stream);

// Columns of the terminal behind `stream`; 80 when it is none or does not say.
int terminalColumns(std::FILE* stream);
