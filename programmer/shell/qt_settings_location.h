#pragma once

#include <string>

// The per-user configuration folder of Marlisk (~/.config/Marlisk on Linux):
// QStandardPaths' AppConfigLocation of the application "Marlisk", the same
// whichever of the two programs asks. The Qt half of SettingsFilePath.
std::string UserSettingsFolder();
