#pragma once

#include "input_file.h"

#include <string>

// An input of a command (hex file, configuration file, program file), read
// once before any port opens; a signal ends a wait for it (a FIFO no one
// feeds) with Fault::Stopped.
InputFile readInput(const std::string& path);
