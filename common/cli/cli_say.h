#pragma once

#include <string>

// What a command-line program says on stderr, in one voice: every line after
// the program's name ("quellmark-cli: cannot open /x.hex: No such file or
// directory").

// The name every message begins with; the start-up sets it first of all.
void setProgramName(const char* name);
const char* programName();

// One line on stderr after the program's name.
void say(const std::string& text);

// A command line that was refused: the fault, then how to find the right
// one ("Try 'marlisk-cli --help'.").
std::string usageErrorText(const std::string& fault);

// How far a run had come when a signal ended it, in the words of every
// program: "interrupted by SIGINT while reading app.hex", "... before the
// port was opened", "...; the port is closed" ("the ports are closed" for
// several boards).
std::string interruptedWhileReading(int signal, const std::string& path);
std::string interruptedBeforeThePort(int signal);
std::string interruptedWithPortsClosed(int signal, bool severalPorts = false);
// The verdict an interrupted session is recorded with.
inline constexpr const char* kInterruptedVerdict = "interrupted";
