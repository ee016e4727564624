#pragma once

#include <cstdio>
#include <string_view>
#include <vector>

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

// The program's arguments after its name, in UTF-8. Windows hands main() its
// arguments in the ANSI code page, where a file name beyond it arrives as
// '?': there they are taken from the wide command line instead.
std::vector<std::string> commandLineArguments(int argc, char* argv[]);

// For main(), first of all: a standard stream the program was started
// without (`0<&-`, `2>&-`) is opened on the null device. Otherwise the next
// descriptor the program opens (a pipe, the serial port) takes its number,
// and the terminal reads its input from it or messages go to the board.
void reserveStandardStreams();

// Writes all of `text` to `stream` at once (what stdio holds for it goes
// first, so the order stays); a write that a signal cut short goes on where
// it stopped. Text is UTF-8 (file names beyond ASCII): a Windows console
// gets it as UTF-16, so it shows the names as they are; files and pipes get
// the bytes. False when the stream refuses it: its reader has gone (the
// programs ignore SIGPIPE), its disk is full.
//
// Output to stdout that cannot go there is dropped, so a session whose
// reader went away (`| head`) still runs to its verdict and writes its
// record; the first loss is told once on stderr, after the program's name.
bool writeText(std::FILE* stream, std::string_view text);
// Hands what stdio holds for stdout to the system, told as above when it
// cannot go; for the end of a program.
bool flushStdout();
// The name the note about a lost stdout begins with.
void setConsoleProgramName(const char* name);
