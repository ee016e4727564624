#include "settings_location.h"

#include "constants.h"
#include "variables_init.h"

#include <filesystem>
#include <system_error>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <unistd.h>
#endif

bool FolderIsWritable(const std::string& folder)
{
#if defined(__unix__) || defined(__APPLE__)
    // Creating a file needs write and search permission on the folder.
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
#else
    // Elsewhere the standard library shows only the folder's own write bit.
    std::error_code ec;
    const auto status = std::filesystem::status(folder, ec);
    return !ec && std::filesystem::is_directory(status)
        && (status.permissions() & std::filesystem::perms::owner_write) != std::filesystem::perms::none;
#endif
}

std::string SettingsFilePath(const std::string& appFolder, const std::string& userFolder,
                             const FolderWritableCheck& writable)
{
    const std::string besideProgram = ApplicationFolder(appFolder) + std::string(Constants::kSettingsFileName);
    std::error_code lookup;
    if (userFolder.empty() || std::filesystem::exists(besideProgram, lookup) || writable(appFolder))
        return besideProgram;
    return ApplicationFolder(userFolder) + std::string(Constants::kSettingsFileName);
}

void MakeUserSettingsFolder(const std::string& settingsFile, const std::string& appFolder)
{
    const std::filesystem::path folder = std::filesystem::path(settingsFile).parent_path();
    if (settingsFile == ApplicationFolder(appFolder) + std::string(Constants::kSettingsFileName) || folder.empty())
        return;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
}
