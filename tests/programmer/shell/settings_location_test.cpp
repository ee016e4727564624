#include "file_access.h"
#include "settings_location.h"
#include "shell_fakes.h"
#include "temp_folder.h"
#include "variables.h"
#include "variables_init.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kIni = "[CONFIGURATION]\nSerial Port=3\nBaud Rate=19200\nLast File=\n";

// The rule with the folder's writability given, so each case is decided by
// the rule alone, whoever runs the test.
struct LocationCase {
    const char* name;
    bool writable;
    bool fileBesideProgram;
    bool userFolderKnown;
    bool besideProgramExpected;
};
void PrintTo(const LocationCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsLocation : public testing::TestWithParam<LocationCase> {};

TEST_P(SettingsLocation, Rule)
{
    const LocationCase& c = GetParam();
    TempFolder program;
    TempFolder user;
    if (c.fileBesideProgram)
        program.write("Marlisk.ini", kIni);
    const std::string userFolder = c.userFolderKnown ? (user.path() / "Marlisk").string() : "";
    std::vector<std::string> asked;
    const auto writable = [&](const std::string& folder) {
        asked.push_back(folder);
        return c.writable;
    };

    const std::string path = SettingsFilePath(program.folder(), userFolder, writable);

    EXPECT_EQ(path, c.besideProgramExpected ? program.file("Marlisk.ini") : (fs::path(userFolder) / "Marlisk.ini").string());
    for (const std::string& folder : asked)
        EXPECT_EQ(folder, program.folder()) << "only the program's folder is looked at";
    EXPECT_FALSE(fs::exists(user.path() / "Marlisk")) << "finding the place makes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Folders, SettingsLocation,
    testing::Values(LocationCase{"writable_folder_portable_copy", true, false, true, true},
                    LocationCase{"writable_folder_with_file", true, true, true, true},
                    LocationCase{"read_only_folder_with_file", false, true, true, true},
                    LocationCase{"read_only_folder_without_file_installed_copy", false, false, true, false},
                    LocationCase{"read_only_folder_no_user_folder_known", false, false, false, true}),
    [](const testing::TestParamInfo<LocationCase>& info) { return std::string(info.param.name); });

// What a program that only reads the settings takes: the file the window
// program uses when it is there, else the user's, else the window program's
// place (which holds nothing, so the defaults apply).
struct ReadCase {
    const char* name;
    bool keepsSettings;
    bool fileBesideProgram;
    bool fileOfTheUser;
    bool besideProgramExpected;
};
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsFileToReadRule : public testing::TestWithParam<ReadCase> {};

TEST_P(SettingsFileToReadRule, Rule)
{
    const ReadCase& c = GetParam();
    TempFolder program;
    TempFolder user;
    if (c.fileBesideProgram)
        program.write("Marlisk.ini", kIni);
    const std::string userFolder = (user.path() / "Marlisk").string();
    if (c.fileOfTheUser) {
        fs::create_directory(userFolder);
        std::ofstream(fs::path(userFolder) / "Marlisk.ini") << kIni;
    }
    const auto keepsSettings = [&](const std::string&) { return c.keepsSettings; };

    EXPECT_EQ(SettingsFileToRead(program.folder(), userFolder, keepsSettings),
              c.besideProgramExpected ? program.file("Marlisk.ini") : (fs::path(userFolder) / "Marlisk.ini").string());
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsFileToReadRule,
    testing::Values(ReadCase{"portable_copy_with_its_file", true, true, true, true},
                    ReadCase{"portable_copy_without_a_file_reads_the_users", true, false, true, false},
                    ReadCase{"portable_copy_without_any_file", true, false, false, true},
                    ReadCase{"installed_copy_reads_the_users", false, false, true, false},
                    ReadCase{"installed_copy_with_a_file_beside_it", false, true, true, true}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// The Windows installer's uninstaller beside the program marks an installed
// copy, which keeps its settings per user although its folder takes files.
TEST(FolderKeepsSettings, AnInstalledCopyKeepsThemPerUser)
{
    TempFolder folder;
    EXPECT_FALSE(IsInstalledCopy(folder.folder()));
    EXPECT_TRUE(FolderKeepsSettings(folder.folder()));
    folder.write("Uninstall.exe", "MZ");
#ifdef _WIN32
    EXPECT_TRUE(IsInstalledCopy(folder.folder()));
    EXPECT_FALSE(FolderKeepsSettings(folder.folder()));
    EXPECT_EQ(SettingsFilePath(folder.folder(), folder.file("user")), (folder.path() / "user" / "Marlisk.ini").string());
#else
    EXPECT_FALSE(IsInstalledCopy(folder.folder()));
    EXPECT_TRUE(FolderKeepsSettings(folder.folder()));
#endif
}

// The real check on folders anyone may write to, or that do not exist; it
// leaves nothing behind.
TEST(FolderIsWritable, TellsAFolderThatTakesFilesFromOneThatIsNotThere)
{
    TempFolder folder;
    EXPECT_TRUE(FolderIsWritable(folder.folder()));
    EXPECT_TRUE(FolderIsWritable(pathText(folder.path())));
    EXPECT_FALSE(FolderIsWritable(folder.file("missing")));
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

// Folder permission bits and users to give up root's rights to are POSIX;
// on Windows the check asks the file system (the case above).
#ifndef _WIN32

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// For the real writability check: root may write anywhere, so while it runs
// the tests it acts as the unprivileged user "nobody" until the guard ends.
class ActAsNobody {
public:
    ActAsNobody()
    {
        if (::geteuid() != 0) {
            active_ = true;
            return;
        }
        active_ = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
    }
    ActAsNobody(const ActAsNobody&) = delete;
    ActAsNobody& operator=(const ActAsNobody&) = delete;
    ~ActAsNobody()
    {
        if (::getuid() == 0) {
            [[maybe_unused]] const int user = ::seteuid(0);
            [[maybe_unused]] const int group = ::setegid(0);
        }
    }
    bool active() const { return active_; }

private:
    static constexpr uid_t kNobody = 65534;
    bool active_ = false;
};

// A copy installed into a folder its user cannot write: start-up reads the
// per-user file, which does not exist yet, and the first save makes the
// folder and the file there. A portable copy keeps its file beside itself.
TEST(SettingsLocationOnDisk, InstalledCopyWritesToTheUserFolderAtTheFirstSave)
{
    TempFolder root;
    const fs::path program = root.path() / "bin";
    const fs::path portable = root.path() / "portable";
    const fs::path withFile = root.path() / "bin-with-file";
    const fs::path config = root.path() / "config";
    for (const fs::path& folder : {program, portable, withFile, config})
        fs::create_directory(folder);
    std::ofstream(withFile / "Marlisk.ini") << kIni;
    // Everyone may pass through; only the portable and configuration
    // folders take new files.
    ::chmod(root.path().c_str(), 0755);
    ::chmod(program.c_str(), 0555);
    ::chmod(withFile.c_str(), 0555);
    ::chmod(portable.c_str(), 0777);
    ::chmod(config.c_str(), 0777);
    const std::string userFolder = (config / "Marlisk").string();

    Variables variables;
    FakePlacement window;
    RecordingPanels panels;
    RecordingReporter reporter;
    std::optional<std::string> portablePath;
    std::optional<std::string> withFilePath;
    bool programWritable = true;
    bool userFolderMadeAtStart = true;
    {
        ActAsNobody nobody;
        if (!nobody.active())
            GTEST_SKIP() << "cannot give up root's rights to see a read-only folder as its user does";
        programWritable = FolderIsWritable(program.string());
        portablePath = SettingsFilePath(portable.string(), userFolder);
        withFilePath = SettingsFilePath(withFile.string(), userFolder);
        EXPECT_FALSE(InitialiseVariables(variables, program.string(), window, panels, reporter, userFolder));
        userFolderMadeAtStart = fs::exists(userFolder);
        variables.BaudRate = "38400";
        MakeUserSettingsFolder(variables.SettingsFile, variables.AppFolder);
        WriteSettings(variables.SettingsFile, variables, window, reporter);
    }

    EXPECT_FALSE(programWritable);
    EXPECT_EQ(*portablePath, (portable / "Marlisk.ini").string());
    EXPECT_EQ(*withFilePath, (withFile / "Marlisk.ini").string());
    EXPECT_EQ(variables.SettingsFile, userFolder + "/Marlisk.ini");
    EXPECT_FALSE(userFolderMadeAtStart) << "start-up only reads";
    EXPECT_TRUE(reporter.messages.empty()) << reporter.messages[0].text;
    EXPECT_NE(readAll(userFolder + "/Marlisk.ini").find("Baud Rate=38400"), std::string::npos);
    EXPECT_FALSE(fs::exists(program / "Marlisk.ini"));
}

#endif

// The save of a portable copy stays as it was: a program folder that has
// gone is not made again, and the save reports the failure.
TEST(SettingsLocationOnDisk, OnlyTheUserFolderIsMadeBeforeASave)
{
    TempFolder folder;
    const std::string gone = folder.file("gone");
    const std::string user = folder.file("config") + "/Marlisk";

    MakeUserSettingsFolder(gone + "/Marlisk.ini", gone);
    MakeUserSettingsFolder(user + "/Marlisk.ini", gone);

    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::is_directory(user));
    Variables variables;
    variables.SerialPortNumber = 2;
    variables.BaudRate = "9600";
    FakePlacement window;
    RecordingReporter reporter;
    WriteSettings(gone + "/Marlisk.ini", variables, window, reporter);
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].text.rfind("Error Writinging Marlisk.ini file\r\rError #  1004 - cannot write ", 0),
              0u)
        << reporter.messages[0].text;
}

}  // namespace
