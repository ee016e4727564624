#pragma once

#include <functional>
#include <string>

// Where Marlisk.ini lives. Marlisk and marlisk-cli both ask here, so the
// command line finds the defaults the window program saved.

// Whether new files can be made in a folder.
using FolderWritableCheck = std::function<bool(const std::string& folder)>;

// This process's own right to create files in the folder (its effective user;
// a read-only file system says no).
bool FolderIsWritable(const std::string& folder);

// Whether the program in the folder was installed by the Windows installer,
// whose uninstaller lies beside it: such a copy keeps its settings per user,
// as an installed copy does elsewhere, even where its folder takes new files.
// False on other systems, where an installed copy's folder is the system's.
bool IsInstalledCopy(const std::string& folder);

// Whether a copy of the program in the folder keeps its settings beside
// itself: a portable copy, in a folder that takes new files and was not
// installed.
bool FolderKeepsSettings(const std::string& folder);

// The Marlisk.ini beside the program when one is there, or when the program's
// folder keeps its settings (a portable copy). Otherwise, as for an installed
// copy, the one in the per-user configuration folder, which need not exist
// yet (MakeUserSettingsFolder). With no per-user folder known, the program's
// folder stays the place.
std::string SettingsFilePath(const std::string& appFolder, const std::string& userFolder,
                             const FolderWritableCheck& keepsSettings = FolderKeepsSettings);

// The Marlisk.ini a program that only reads the settings (marlisk-cli) takes
// its defaults from: the window program's (SettingsFilePath) when it exists,
// else the per-user one when that exists; so a portable copy that has not
// saved settings yet reads the user's. The window program's when neither is.
std::string SettingsFileToRead(const std::string& appFolder, const std::string& userFolder,
                               const FolderWritableCheck& keepsSettings = FolderKeepsSettings);

// Right before a save: makes the folder of a settings file that lies outside
// the program's folder, so the per-user folder comes into being at the first
// save. The program's own folder is never made. A folder that cannot be made
// shows as the save's own failure.
void MakeUserSettingsFolder(const std::string& settingsFile, const std::string& appFolder);
