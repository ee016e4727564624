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

// The Marlisk.ini beside the program when one is there, or when the program's
// folder takes new files (a portable copy). Otherwise, as for a copy installed
// into a system folder, the one in the per-user configuration folder, which
// need not exist yet (MakeUserSettingsFolder). With no per-user folder known,
// the program's folder stays the place.
std::string SettingsFilePath(const std::string& appFolder, const std::string& userFolder,
                             const FolderWritableCheck& writable = FolderIsWritable);

// Right before a save: makes the folder of a settings file that lies outside
// the program's folder, so the per-user folder comes into being at the first
// save. The program's own folder is never made. A folder that cannot be made
// shows as the save's own failure.
void MakeUserSettingsFolder(const std::string& settingsFile, const std::string& appFolder);
