#pragma once

#include <cstdio>

// The console a command-line program writes to, asked the same way on every
// system: POSIX terminals through isatty and the window-size ioctl, the
// Windows console through its console API.

// Whether `stream` (stdin, stdout or stderr) is an interactive terminal.
bool isTerminal(std::FILE* stream);

// Columns of the terminal behind `stream`; 80 when it is none or does not say.
int terminalColumns(std::FILE* stream);

// What is written to `stream` reaches it byte for byte. Windows' C library
// writes each LF to a standard stream as CR LF, which would double the CR of
// a raw log's line ends and make the logs differ between systems; elsewhere
// streams pass bytes unchanged already.
void writeBytesUnchanged(std::FILE* stream);
