#pragma once

#include "shell_ports.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class FileDialog;
struct Variables;

// Module FileAccess: the settings file Marlisk.ini and the program file choice.

// Reads window placement, port, rate, last file (and the optional serial
// device) from the settings file. False when the file does not exist (nothing
// changes, no message) or reading failed (a "File Error" message; values read
// before the failing key stay in force).
bool ReadSettings(const std::string& path, Variables& variables, WindowPlacement& window,
                  MessageReporter& reporter);

// Writes the seven keys into the settings file, keeping whatever else it
// holds. The window keys are left alone while the window is minimised. The
// file is replaced as a whole, so a failed write keeps the old one.
void WriteSettings(const std::string& path, const Variables& variables, const WindowPlacement& window,
                   MessageReporter& reporter);

// Lets the user choose the program file. Cancelling changes nothing; a chosen
// name that is not an existing file becomes ProgramFile but leaves the panels
// and the length as they were, with a "File Error" message.
void SelectProgramFile(Variables& variables, FileDialog& dialog, StatusPanels& panels,
                       MessageReporter& reporter);

// The number at the start of a text, read leniently: blanks anywhere are
// ignored, the longest leading decimal number (sign, digits, point, fraction)
// counts, and a text not starting with one gives 0. Too many digits give an
// infinite value.
double LeadingNumber(std::string_view text);

// Nearest integer, an exact half going to the even neighbour.
double RoundHalfEven(double value);

// An ordinary file at the path: found, and its length; a failure when the
// look-up or the measurement fails or the length does not fit 32 bits.
struct ProgramFileInfo {
    bool found = false;
    std::int32_t length = 0;
    std::optional<Failure> failure;
};
ProgramFileInfo LookUpProgramFile(const std::string& path);
