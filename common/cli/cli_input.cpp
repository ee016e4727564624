/*
 * Ties the reading of input files to the interrupt watch.
 */
#include "cli_input.h"

#include "interrupts.h"

InputFile readInput(const std::string& path)
{
    return readInputFile(path, [] { return InterruptWatch::caught() != 0; });
}
