#include "settings_location.h"

#include "constants.h"
#include "path_text.h"
#include "variables_init.h"

#include <filesystem>
#include <system_error>

namespace {

// What the Windows installer names its uninstaller (CPACK_NSIS_UNINSTALL_NAME
// in packaging/windows-packages.cmake).
[[maybe_unused]] constexpr const char* kUninstallerName = "Uninstall.exe";

}  // namespace

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

bool FolderIsWritable(const std::string& folder)
{
    // Access lists decide, which no permission bits show: try to make a
    // file. It is hidden, and gone when its handle closes.
    const std::filesystem::path probe
        = filePath(folder) / (".marlisk-probe-" + std::to_string(::GetCurrentProcessId()));
    const HANDLE handle
        = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(handle);
    return true;
}

#else

#include <fcntl.h>
#include <unistd.h>

bool FolderIsWritable(const std::string& folder)
{
    // Creating a file needs write and search permission on the folder.
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

#endif

bool IsInstalledCopy([[maybe_unused]] const std::string& folder)
{
#ifdef _WIN32
    std::error_code lookup;
    return std::filesystem::is_regular_file(filePath(folder) / kUninstallerName, lookup);
#else
    return false;
#endif
}

bool FolderKeepsSettings(const std::string& folder)
{
    return !IsInstalledCopy(folder) && FolderIsWritable(folder);
}

std::string SettingsFilePath(const std::string& appFolder, const std::string& userFolder,
                             const FolderWritableCheck& keepsSettings)
{
    const std::string besideProgram = ApplicationFolder(appFolder) + std::string(Constants::kSettingsFileName);
    std::error_code lookup;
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
    const std::filesystem::path folder = file.parent_path();
    // Compared as paths: on Windows either slash separates.
    if (file == filePath(ApplicationFolder(appFolder) + std::string(Constants::kSettingsFileName)) || folder.empty())
        return;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
}
