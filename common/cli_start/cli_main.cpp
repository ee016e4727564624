// main() of a command-line program that is one executable: everywhere but on
// Windows, where its launcher loads it.

#include "cli_program.h"

int main(int argc, char* argv[])
{
    return cliProgramMain(argc, argv);
}
