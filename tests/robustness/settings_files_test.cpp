// The two files the programs read and write for the user, the loader's .cfg
// and the programmer's Marlisk.ini: binary junk and 10 MB lines are read by
// the rules without a crash; a save that cannot complete (read-only folder,
// full disk) keeps the old file as it was.

#include "config_file.h"
#include "file_access.h"
#include "settings_form.h"
#include "temp_folder.h"
#include "variables.h"
#include "variables_init.h"

#include <gtest/gtest.h>

#include <ostream>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#ifndef _WIN32
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr std::size_t k10MB = 10u * 1024 * 1024;

// Linear congruential generator: the same seed gives the same bytes, so a failure can be repeated.
// The state wraps at 32 bits and bits 16 to 23 become the output; seed 1 gives state 1103527590
// and the first byte 0xC6. The bytes can include CR, LF, NUL and quotes.
std::string junk(std::size_t size, std::uint32_t seed)
{
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return bytes;
}

// Binary mode keeps CR and LF as stored, so contents can be compared byte for byte. A file that
// cannot be opened reads as an empty string.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Keeps each message text in order and drops title and icon, so an empty list means that nothing
// was reported.
class Reporter final : public MessageReporter {
public:
    void showMessage(const std::string&, const std::string& text, MessageIcon) override
    {
        texts.push_back(text);
    }
    std::vector<std::string> texts;
};

class Placement final : public WindowPlacement {
public:
    bool setLeft(float v) override { return set(0, v); }
    bool setTop(float v) override { return set(1, v); }
    bool setWidth(float v) override { return v >= 0 && set(2, v); }
    bool setHeight(float v) override { return v >= 0 && set(3, v); }
    float left() const override { return values[0]; }
    float top() const override { return values[1]; }
    float width() const override { return values[2]; }
    float height() const override { return values[3]; }
    bool isMinimised() const override { return false; }
    float values[4] = { 1500, 750, 11280, 8115 };

private:
    bool set(int i, float v)
    {
        values[i] = v;
        return true;
    }
};

class Panels final : public StatusPanels {
public:
    void setPanelText(int, const std::string&) override { }
};

// Looks for an exact match of field and text; assignments of other kinds are passed over.
bool hasText(const ConfigReadResult& read, FormField field, const std::string& text)
{
    for (const ConfigAssignment& a : read.assignments)
        if (const auto* set = std::get_if<SetText>(&a); set && set->field == field && set->text == text)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Download Configuration File

TEST(HostileConfigFile, BinaryJunkAroundGoodLinesLeavesTheGoodLinesInForce)
{
    // The line breaks around each good line cut it off from the junk. The junk may hold line
    // breaks of its own, so the number of bad lines is not checked.
    const std::string text = junk(64 * 1024, 7) + "\r\n\"SY1234    \"\r\n" + junk(64 * 1024, 8)
        + "\r\n\"C31\"\r\n\"SS7F  \"\r\n" + junk(4096, 9);

    const ConfigReadResult read = readConfigText(text);

    EXPECT_FALSE(read.readFailed);
    EXPECT_TRUE(read.formatError());
    EXPECT_TRUE(hasText(read, FormField::Syscon, "1234"));
    EXPECT_TRUE(hasText(read, FormField::StartSeg, "7F"));
    SettingsForm form = formFromSettings(DownloadSettings {});
    for (const ConfigAssignment& a : read.assignments)
        applyAssignment(form, a);
    // The junk sets nothing else, so the form commits with the good lines'
    // values and the defaults everywhere else.
    DownloadSettings settings;
    const CommitResult commit = commitForm(form, settings);
    EXPECT_TRUE(commit.ok());
    // Comparing the whole structure also catches a field that the junk changed by accident. The
    // three good lines account for the three differences from the defaults: SY1234 for syscon, C31
    // for chip select 3 and SS7F for the start segment.
    DownloadSettings expected;
    expected.syscon = Word::fromValue(0x1234);
    expected.chipSelect3 = true;
    expected.startSegment = 0x7F;
    EXPECT_EQ(settings, expected);
}

TEST(HostileConfigFile, TenMegabyteLineGivesItsValueAndTheNextLinesStillCount)
{
    TempFolder folder;
    const std::string path = folder.write("long.cfg",
        "\"SY1234" + std::string(k10MB, 'A') + "\"\r\n\"B1ABCD    \"\r\n\"DR\"\r\n" + std::string(k10MB, 'x')
            + "\r\n\"SA0042    \"\r\n");

    const ConfigReadResult read = readConfigFile(path);

    ASSERT_TRUE(read.opened);
    EXPECT_FALSE(read.readFailed);
    EXPECT_EQ(read.badLines, std::vector<int> { 4 });
    EXPECT_TRUE(hasText(read, FormField::Syscon, "1234"));
    EXPECT_TRUE(hasText(read, FormField::Buscon1, "ABCD"));
    EXPECT_TRUE(hasText(read, FormField::StartAdd, "0042"));
}

TEST(HostileConfigFile, TenMegabytesWithoutALineBreakAreOneBadLine)
{
    // Replacing CR and LF makes the whole text a single line, so exactly one bad line, number 1,
    // is expected.
    std::string text = "\"Q" + junk(k10MB, 3);
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = '.';
    const ConfigReadResult read = readConfigText(text);
    EXPECT_TRUE(read.assignments.empty());
    EXPECT_EQ(read.badLines, std::vector<int> { 1 });
    EXPECT_FALSE(read.readFailed);
}

// ---------------------------------------------------------------------------
// Marlisk.ini

struct StartUp {
    Variables variables;
    Placement window;
    Reporter reporter;
    Panels panels;
};

TEST(HostileSettingsFile, BinaryJunkEndsWithValidPortAndRate)
{
    for (std::uint32_t seed : { 1u, 2u, 3u, 4u }) {
        TempFolder folder;
        folder.write("Marlisk.ini", junk(256 * 1024, seed));
        StartUp s;
        // The outcome of the start is left open, since junk may or may not cause a failure. What
        // must hold either way is a port from 1 to 4 and the rate 9600.
        const auto failure
            = InitialiseVariables(s.variables, folder.path().string(), s.window, s.panels, s.reporter);
        (void)failure;
        EXPECT_GE(s.variables.SerialPortNumber, 1) << "seed " << seed;
        EXPECT_LE(s.variables.SerialPortNumber, 4) << "seed " << seed;
        EXPECT_EQ(s.variables.BaudRate, "9600") << "seed " << seed;
    }
}

TEST(HostileSettingsFile, TenMegabyteRateIsNoRate)
{
    TempFolder folder;
    // The 10 MB of blanks before 12 must be skipped as leading space. The rate is kept as text, so
    // its 10 MB of digits cause no reading error and the last entry is still reached.
    const std::string path = folder.write("Marlisk.ini",
        "[SCREEN INFO]\nMain Left=" + std::string(k10MB, ' ')
            + "12\n[CONFIGURATION]\nSerial Port=3\nBaud Rate=" + std::string(k10MB, '9') + "\nLast File=x\n");
    StartUp s;

    EXPECT_TRUE(ReadSettings(path, s.variables, s.window, s.reporter));
    // ReadSettings accepts the rate as it stands; this separate step replaces an unusable one with
    // 9600 and leaves the valid port 3 alone.
    ValidateSerialValues(s.variables);

    EXPECT_TRUE(s.reporter.texts.empty());
    EXPECT_EQ(s.window.left(), 12.0f);
    EXPECT_EQ(s.variables.SerialPortNumber, 3);
    EXPECT_EQ(s.variables.BaudRate, "9600");
    EXPECT_EQ(s.variables.ProgramFile, "x");
}

TEST(HostileSettingsFile, TenMegabytePortStopsTheReadingWithTheReadError)
{
    TempFolder folder;
    const std::string path = folder.write("Marlisk.ini",
        "[CONFIGURATION]\nSerial Port=" + std::string(k10MB, '1') + "\nBaud Rate=4800\nLast File=x\n");
    StartUp s;

    // The port is read as a number, so unlike the rate it fails when it has too many digits.
    // Reading stops there, which is why the rate and file name after it stay empty until
    // validation supplies port 2 and 9600.
    EXPECT_FALSE(ReadSettings(path, s.variables, s.window, s.reporter));

    ASSERT_EQ(s.reporter.texts.size(), 1u);
    // rfind with position 0 tests only the start of the text, so the system-dependent rest of the
    // message is left open.
    EXPECT_EQ(s.reporter.texts[0].rfind("Error Reading Marlisk.ini file\r\rError #  1001 - ", 0), 0u);
    EXPECT_TRUE(s.variables.BaudRate.empty());
    EXPECT_TRUE(s.variables.ProgramFile.empty());
    ValidateSerialValues(s.variables);
    EXPECT_EQ(s.variables.SerialPortNumber, 2);
    EXPECT_EQ(s.variables.BaudRate, "9600");
}

TEST(HostileSettingsFile, TenMegabyteProgramFileNameFailsTheLookUpNotTheProgram)
{
    TempFolder folder;
    folder.write("Marlisk.ini",
        "[CONFIGURATION]\nSerial Port=3\nBaud Rate=19200\nLast File=/" + std::string(k10MB, 'f') + "\n");
    StartUp s;

    const auto failure
        = InitialiseVariables(s.variables, folder.path().string(), s.window, s.panels, s.reporter);

    EXPECT_TRUE(s.reporter.texts.empty());
    EXPECT_EQ(s.variables.SerialPortNumber, 3);
    EXPECT_EQ(s.variables.BaudRate, "19200");
#ifdef _WIN32
    // Windows answers such a name as one that names no file.
    EXPECT_FALSE(failure);
    EXPECT_EQ(s.variables.ProgramFileLength, 0);
#else
    // The failed look-up comes back as the return value and not through the reporter, after port
    // and rate have already been taken from the file.
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->description.find("File name too long"), std::string::npos);
#endif
}

// Window values that are not whole twips come back from the file as they were
// written: the writer never uses an exponent the reader would stop at.
TEST(SettingsFileRoundTrip, FractionalAndHugeWindowValuesReadBackUnchanged)
{
    TempFolder folder;
    const std::string path = (folder.path() / "Marlisk.ini").string();
    Variables variables;
    variables.SerialPortNumber = 2;
    variables.BaudRate = "9600";
    Placement window;
    // The values cover a small fraction, a negative number beyond the integer range, one near the
    // top of the float range and a plain quarter step. Written without an exponent, 3.0e38f needs
    // 39 digits before the point. The negative value goes to top because Placement refuses it as a
    // width or height.
    window.values[0] = 0.0001f;
    window.values[1] = -12345678901.0f;
    window.values[2] = 3.0e38f;
    window.values[3] = 8115.75f;
    Reporter reporter;
    WriteSettings(path, variables, window, reporter);
    ASSERT_TRUE(reporter.texts.empty());

    Variables again;
    Placement read;
    ASSERT_TRUE(ReadSettings(path, again, read, reporter));
    // Exact comparison is intended: the text must carry enough digits to give back the same float,
    // not merely a close one.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(read.values[i], window.values[i]) << "value " << i << " in\n" << readAll(path);
}

// ---------------------------------------------------------------------------
// Saving where it cannot complete

// POSIX only: the faults are made with fork, a file-size limit and folder
// modes. On Windows the atomic writer's own tests refuse a read-only file.
#ifndef _WIN32

enum class Fault { ReadOnlyFolder, FullDisk };

const char* faultName(Fault fault)
{
    return fault == Fault::ReadOnlyFolder ? "ReadOnlyFolder" : "FullDisk";
}

// Runs `save` in a child process under the fault and returns its exit status:
// the save reports 0 when it failed as it should, 1 when it claimed success.
// A read-only folder stops root only when root is not root any more, so the
// child gives up its privileges; a full disk is a file-size limit with
// SIGXFSZ ignored, so write() fails with EFBIG.
int saveUnderFault(Fault fault, const std::function<bool()>& save)
{
    // The child keeps the lowered privileges and the file-size limit out of the test process,
    // which could not undo them. Only the exit status comes back; whatever else `save` changes in
    // memory is lost with the child.
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (fault == Fault::ReadOnlyFolder && ::geteuid() == 0) {
            // The order matters: once setuid has given up root, the process may no longer change
            // its groups. Status 3 marks a fault that could not be set up, so it is not mistaken
            // for a result of the save.
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
        }
        if (fault == Fault::FullDisk) {
            std::signal(SIGXFSZ, SIG_IGN);
            // The first 16 bytes can still be written and the next ones fail, so the save breaks
            // off in the middle of the file. The soft and hard limits are the same.
            const rlimit limit { 16, 16 };
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(3);
        }
        ::_exit(save() ? 0 : 1);
    }
    int status = 0;
    // A child that was killed by a signal gives -1, so a crash during the save fails the test as
    // well.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

struct SaveCase {
    Fault fault;
    bool ini; // Marlisk.ini, else a .cfg
};
void PrintTo(const SaveCase& c, std::ostream* os)
{
    *os << faultName(c.fault) << (c.ini ? " Marlisk.ini" : " .cfg");
}

class SaveUnderFault : public ::testing::TestWithParam<SaveCase> { };

// Writes a valid old file, lets a save fail on it in the child, then checks from the parent that
// content, folder listing and file mode are all as before.
TEST_P(SaveUnderFault, KeepsTheOldFileWhole)
{
    const SaveCase c = GetParam();
    TempFolder folder;
    const std::string name = c.ini ? "Marlisk.ini" : "bus.cfg";
    const std::string old = c.ini
        ? "[SCREEN INFO]\nMain Left=1\n[CONFIGURATION]\nSerial Port=3\nBaud Rate=4800\nLast File=/p.bin\n"
        : configFileText(formFromSettings(DownloadSettings {}));
    // The old file is written before the fault is in place. Its mode is then set explicitly, so
    // the check at the end does not depend on the umask.
    const std::string path = folder.write(name, old);
    ::chmod(path.c_str(), 0644);
    // Without write permission on the folder no temporary file can be created in it and nothing
    // can be renamed over the old file. The mode is put back once the child has ended.
    if (c.fault == Fault::ReadOnlyFolder)
        ::chmod(folder.path().c_str(), 0555);

    // The lambda returns true when the save failed as expected, which the child turns into exit
    // status 0.
    const int status = saveUnderFault(c.fault, [&] {
        if (!c.ini) {
            SettingsForm form = formFromSettings(DownloadSettings {});
            form.syscon = "BEEF";
            return !writeConfigFile(path, form).ok();
        }
        Variables variables;
        variables.SerialPortNumber = 1;
        variables.BaudRate = "115200";
        variables.ProgramFile = "/new/program/file/with/a/long/name.bin";
        Placement window;
        Reporter reporter;
        WriteSettings(path, variables, window, reporter);
        // WriteSettings shows its failure through the reporter, so exactly one message with the
        // expected beginning counts as a reported failure.
        return reporter.texts.size() == 1
            && reporter.texts[0].rfind(
                   "Error Writinging Marlisk.ini file\r\rError #  1004 - cannot write ", 0)
            == 0;
    });
    ::chmod(folder.path().c_str(), 0755);

    EXPECT_EQ(status, 0) << "the save did not report its failure";
    EXPECT_EQ(readAll(path), old);
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string> { name }) << "a temporary file was left behind";
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits. A replacement file left with
    // other permissions would show up here even if its content were equal.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

INSTANTIATE_TEST_SUITE_P(Saves, SaveUnderFault,
    ::testing::Values(SaveCase { Fault::ReadOnlyFolder, false }, SaveCase { Fault::FullDisk, false },
        SaveCase { Fault::ReadOnlyFolder, true }, SaveCase { Fault::FullDisk, true }),
    [](const ::testing::TestParamInfo<SaveCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so the text from
        // PrintTo, with its space and dot, cannot be used.
        return std::string(faultName(info.param.fault)) + (info.param.ini ? "_MarliskIni" : "_Cfg");
    });

#endif

} // namespace
