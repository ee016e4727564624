#pragma once

// A command-line program's body, in place of main(): called by the main() of
// cli_main.cpp, and on Windows exported by the program's DLL for its
// launcher (console_launcher.cpp).
// The build names the export where the program is a DLL (cmake/CliProgram.cmake).
#ifndef CLI_PROGRAM_EXPORT
#define CLI_PROGRAM_EXPORT
#endif

extern "C" CLI_PROGRAM_EXPORT int cliProgramMain(int argc, char* argv[]);

// The name the launcher finds it by.
inline constexpr char kCliProgramMain[] = "cliProgramMain";
