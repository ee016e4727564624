/*
 * Builds and prints a program's messages around one shared program name. setProgramName has to run
 * first: until then the name is empty and a message begins with a bare colon.
 */
#include "cli_say.h"

#include "console.h"
#include "interrupts.h"

#include <cstdio>

namespace {

const char* name = "";

std::string interruptedBy(int signal)
{
    return std::string("interrupted by ") + InterruptWatch::signalName(signal);
}

}  // namespace

void setProgramName(const char* program)
{
    // Only the pointer is kept, so the text must last as long as messages are made; a string
    // literal does.
    name = program;
    setConsoleProgramName(program);
}

const char* programName()
{
    return name;
}

void say(const std::string& text)
{
    writeText(stderr, std::string(name) + ": " + text + "\n");
}

std::string usageErrorText(const std::string& fault)
{
    return std::string(name) + ": " + fault + "\nTry '" + name + " --help'.\n";
}

std::string interruptedWhileReading(int signal, const std::string& path)
{
    return interruptedBy(signal) + " while reading " + path;
}

std::string interruptedBeforeThePort(int signal)
{
    return interruptedBy(signal) + " before the port was opened";
}

std::string interruptedWithPortsClosed(int signal, bool severalPorts)
{
    return interruptedBy(signal) + (severalPorts ? "; the ports are closed" : "; the port is closed");
}
