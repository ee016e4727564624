#pragma once

#include "shell_ports.h"

#include <optional>
#include <string>

struct Variables;

// Module Variables: the shared state at start-up.

// Clears the state, finds the application folder and the settings file (in
// it, or in `userSettingsFolder` for an installed copy: SettingsFilePath),
// reads the settings file, validates port and rate, measures the program file
// and fills the status bar's panels 1 to 3. A failure ends it at once and is
// passed on.
std::optional<Failure> InitialiseVariables(Variables& variables, const std::string& startFolder,
                                           WindowPlacement& window, StatusPanels& panels,
                                           MessageReporter& reporter, const std::string& userSettingsFolder = {});

// Port 1 to 4, else 2. A rate that is not a whole multiple of 1200 (an empty
// or non-numeric text included) becomes "9600", one below 1200 "1200", one
// above 115200 "115200"; any other text stays exactly as it is.
void ValidateSerialValues(Variables& variables);

// The start folder with a path separator appended unless it ends in one.
std::string ApplicationFolder(const std::string& startFolder);

// Panel 3: " COM2  (9600 - 8N1 ) ", or the configured device in place of
// "COM2".
std::string PortPanelText(const Variables& variables);
