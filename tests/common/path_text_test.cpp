/*
 * Checks two helpers for file names: the conversion between UTF-8 text and a filesystem path, and
 * the test for names that Windows reserves for devices. The first is tried on a real file in a
 * temporary folder, written through the path and then looked up by its listing and by its text.
 * The second runs over a table whose expected values count on Windows alone.
 */
#include "atomic_file.h"
#include "path_text.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// "Prüfstand µC → 3.cfg" in UTF-8: Latin, Greek and a letter outside every
// ANSI code page.
const std::string kName = "Pr\xC3\xBC" "fstand \xC2\xB5" "C \xE2\x86\x92 3.cfg";

TEST(PathText, NameBeyondAsciiReachesTheSameFileBothWays)
{
    TempFolder folder;
    const std::filesystem::path path = folder.path() / filePath(kName);
    ASSERT_TRUE(writeFileAtomically(path, "contents").ok());

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(pathText(entry.path().filename()));
    // Comparing the whole listing also shows that the atomic write left no other file in the
    // folder.
    EXPECT_EQ(names, std::vector<std::string>{kName});
    EXPECT_EQ(folder.read(kName), "contents");
#ifdef _WIN32
    // The round trip alone would pass if both conversions were wrong in the same way, so the wide
    // name is compared with the real characters.
    EXPECT_EQ(path.filename().wstring(), L"Pr\u00FCfstand \u00B5C \u2192 3.cfg");
#endif
}

struct DeviceNameCase {
    const char* text;
    bool reservedOnWindows;
};
void PrintTo(const DeviceNameCase& c, std::ostream* os)
{
    *os << c.text;
}

class ReservedDeviceName : public testing::TestWithParam<DeviceNameCase> {};

// Windows keeps these names for devices in every folder; elsewhere a device
// is a file in /dev and no name is reserved.
TEST_P(ReservedDeviceName, IsKnownOnWindowsOnly)
{
#ifdef _WIN32
    EXPECT_EQ(isReservedDeviceName(GetParam().text), GetParam().reservedOnWindows);
#else
    EXPECT_FALSE(isReservedDeviceName(GetParam().text));
#endif
}

INSTANTIATE_TEST_SUITE_P(Names, ReservedDeviceName,
                         testing::Values(DeviceNameCase{"NUL", true}, DeviceNameCase{"con", true},
                                         DeviceNameCase{"COM3", true}, DeviceNameCase{"lpt9.hex", true},
                                         DeviceNameCase{"C:\\work\\Aux.hex", true},
                                         DeviceNameCase{"C:/work/nul .txt", true}, DeviceNameCase{"NUL:", true},
                                         DeviceNameCase{"\\\\.\\COM12", true}, DeviceNameCase{"CONOUT$", true},
                                         DeviceNameCase{"COM10", false}, DeviceNameCase{"com0", false},
                                         DeviceNameCase{"CONSOLE.hex", false}, DeviceNameCase{"nul\\x.hex", false},
                                         DeviceNameCase{"program.hex", false}, DeviceNameCase{"", false}));

}  // namespace
