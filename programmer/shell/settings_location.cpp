/*
 * Decides which settings file is used and makes its folder before a save. A file beside the
 * program wins, then a program folder that keeps its own settings, then the per-user folder.
 * SettingsFileToRead starts from that choice and turns to an existing per-user file only when the
 * chosen one is absent.
 */
#include "settings_location.h"

#include "constants.h"
#include "path_text.h"
#include "system_calls.h"
#include "variables_init.h"

#include <filesystem>
#include <system_error>

namespace {

// What the Windows installer names its uninstaller (CPACK_NSIS_UNINSTALL_NAME
// in packaging/windows-packages.cmake).
constexpr const char* kUninstallerName = "Uninstall.exe";

}  // namespace

bool FolderIsWritable(const std::string& folder)
{
    return platform::folderTakesNewFiles(folder);
}

bool IsInstalledCopy(const std::string& folder)
{
    return platform::isInstalledCopy(folder, kUninstallerName);
}

bool FolderKeepsSettings(const std::string& folder)
{
    return !IsInstalledCopy(folder) && FolderIsWritable(folder);
}

std::string SettingsFilePath(const std::string& appFolder, const std::string& userFolder,
                             const FolderWritableCheck& keepsSettings)
{
    const std::string besideProgram = ApplicationFolder(appFolder) + std::string(Constants::kSettingsFileName);
    // With an error code, exists gives false instead of throwing when the lookup fails, so such a
    // file counts as absent.
    std::error_code lookup;
    // The folder check comes last, so it is not run when a file is already there or no per-user
    // folder is known.
    if (userFolder.empty() || std::filesystem::exists(filePath(besideProgram), lookup) || keepsSettings(appFolder))
        return besideProgram;
    return ApplicationFolder(userFolder) + std::string(Constants::kSettingsFileName);
}

std::string SettingsFileToRead(const std::string& appFolder, const std::string& userFolder,
                               const FolderWritableCheck& keepsSettings)
{
    const std::string used = SettingsFilePath(appFolder, userFolder, keepsSettings);
    std::error_code lookup;
    if (userFolder.empty() || std::filesystem::exists(filePath(used), lookup))
        return used;
    const std::string perUser = ApplicationFolder(userFolder) + std::string(Constants::kSettingsFileName);
    return std::filesystem::exists(filePath(perUser), lookup) ? perUser : used;
}

void MakeUserSettingsFolder(const std::string& settingsFile, const std::string& appFolder)
{
    const std::filesystem::path file = filePath(settingsFile);
    // Empty for a bare file name, which leaves nothing to make.
    const std::filesystem::path folder = file.parent_path();
    // Compared as paths: on Windows either slash separates.
    if (file == filePath(ApplicationFolder(appFolder) + std::string(Constants::kSettingsFileName)) || folder.empty())
        return;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
}
