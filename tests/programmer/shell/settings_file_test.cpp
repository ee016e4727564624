/*
 * Exercises the settings file from start-up to save, and the choice of a program file, against
 * real files in a temporary folder. The window, status panels, message reporter and file dialog
 * are fakes, so a test sets up their state, calls one function and then compares what they
 * recorded. InitialiseVariables covers the whole start-up with corrected values and panel texts,
 * while ReadSettings and WriteSettings are also called alone to see where they stop and what they
 * report. Values that could be mistaken for defaults are preset to something else, so an untouched
 * field can be told from a written one.
 */
#include "file_access.h"
#include "scripted_file_dialog.h"
#include "shell_fakes.h"
#include "temp_folder.h"
#include "variables.h"
#include "variables_init.h"

#include <gtest/gtest.h>

#include <ostream>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace {

// The file takes the system's line ends, as other programs there write it.
std::string systemLines(const std::string& text)
{
#ifdef _WIN32
    // Each "\n" becomes "\r\n", so "a\nb" is expected as "a\r\nb"; the text passed in must not
    // hold "\r" already, or it would be doubled.
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
#else
    return text;
#endif
}

// The values go in exactly as given, blanks included, so " 3 x" reaches the reader as "Serial
// Port= 3 x". The left of 100 and width of 9000 are checked again in ReadAndValidated and must
// change together with it.
std::string iniWith(const std::string& port, const std::string& rate, const std::string& lastFile = "")
{
    return "[SCREEN INFO]\nMain Left=100\nMain Top=200\nMain Width=9000\nMain Height=6000\n"
           "[CONFIGURATION]\nSerial Port="
        + port + "\nBaud Rate=" + rate + "\nLast File=" + lastFile + "\n";
}

// One start-up: a settings file (or none) in, the values and messages out.
struct StartCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    // nullopt means that no file is written at all, which is a different case from a file with
    // empty values.
    std::optional<std::string> file;
    // The port and rate expected after validation, not the ones in the file.
    int port;
    std::string rate;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StartCase; without it a failing case would be printed as raw bytes.
void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartUpSettings : public testing::TestWithParam<StartCase> {};

TEST_P(StartUpSettings, ReadAndValidated)
{
    const StartCase& c = GetParam();
    TempFolder folder;
    if (c.file)
        folder.write("Marlisk.ini", *c.file);
    Variables variables;
    FakePlacement window;
    RecordingPanels panels;
    RecordingReporter reporter;

    // The result is false and no message appears even for values that had to be corrected: a rate
    // of 1000 turns into 9600 silently.
    EXPECT_FALSE(InitialiseVariables(variables, folder.folder(), window, panels, reporter));

    EXPECT_EQ(variables.SerialPortNumber, c.port);
    EXPECT_EQ(variables.BaudRate, c.rate);
    EXPECT_TRUE(reporter.messages.empty());
    // The rate is shown as the text that is kept, not as a number formatted again, so "09600"
    // gives " COM1  (09600 - 8N1 ) ".
    EXPECT_EQ(panels.texts[3], " COM" + std::to_string(c.port) + "  (" + c.rate + " - 8N1 ) ");
    // Only left and width are compared, because the table's last case has a file without top and
    // height.
    if (c.file) {
        EXPECT_EQ(window.left(), 100);
        EXPECT_EQ(window.width(), 9000);
    } else {
        // 1500 is the value FakePlacement starts with, so this shows that setLeft was not called
        // with anything else.
        EXPECT_EQ(window.left(), 1500) << "no file keeps the built-in placement";
        EXPECT_EQ(variables.ProgramFile, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartUpSettings,
    testing::Values(StartCase{"missing_file", std::nullopt, 2, "9600"},
                    StartCase{"port_7", iniWith("7", "9600"), 2, "9600"},
                    StartCase{"port_0", iniWith("0", "9600"), 2, "9600"},
                    StartCase{"port_empty", iniWith("", "9600"), 2, "9600"},
                    StartCase{"port_3_5_rounds_to_even_4", iniWith("3.5", "9600"), 4, "9600"},
                    StartCase{"port_2_5_rounds_to_even_2", iniWith("2.5", "9600"), 2, "9600"},
                    StartCase{"port_with_blanks_and_tail", iniWith(" 3 x", "9600"), 3, "9600"},
                    StartCase{"rate_19200_stays", iniWith("3", "19200"), 3, "19200"},
                    StartCase{"rate_1000_not_multiple", iniWith("1", "1000"), 1, "9600"},
                    StartCase{"rate_240000_capped", iniWith("1", "240000"), 1, "115200"},
                    StartCase{"rate_230400_capped", iniWith("1", "230400"), 1, "115200"},
                    StartCase{"rate_0_raised", iniWith("1", "0"), 1, "1200"},
                    StartCase{"rate_minus_2400_raised", iniWith("1", "-2400"), 1, "1200"},
                    StartCase{"rate_leading_zero_kept", iniWith("1", "09600"), 1, "09600"},
                    StartCase{"rate_300_not_multiple", iniWith("1", "300"), 1, "9600"},
                    StartCase{"rate_empty", iniWith("1", ""), 1, "9600"},
                    StartCase{"rate_not_a_number", iniWith("1", "abc"), 1, "9600"},
                    StartCase{"rate_with_inner_blank", iniWith("1", "96 00"), 1, "9600"},
                    StartCase{"section_and_key_case_ignored",
                              std::string("[screen info]\nMAIN LEFT=100\nmain width=9000\n[Configuration]\n"
                                          "serial port=4\nBAUD RATE=57600\n"),
                              4, "57600"}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST(ReadSettings, LenientNumbersForTheWindow)
{
    TempFolder folder;
    // Blanks between digits are skipped and the first other character ends the number, so " 1 2
    // 3x" is 123 and "-45.5abc" is -45.5. An empty height counts as 0, which the fake window
    // accepts because only sizes below zero are refused.
    folder.write("Marlisk.ini",
                 "[SCREEN INFO]\nMain Left= 1 2 3x\nMain Top=-45.5abc\nMain Width=100\nMain Height=\n"
                 "[CONFIGURATION]\nSerial Port=1\nBaud Rate=9600\nLast File=/x/y.bin\n");
    Variables variables;
    FakePlacement window;
    RecordingReporter reporter;

    EXPECT_TRUE(ReadSettings(folder.file("Marlisk.ini"), variables, window, reporter));

    EXPECT_EQ(window.left(), 123);
    EXPECT_EQ(window.top(), -45.5f);
    EXPECT_EQ(window.width(), 100) << "the window's minimum-size rule widens it later";
    EXPECT_EQ(window.height(), 0);
    EXPECT_EQ(variables.ProgramFile, "/x/y.bin");
    EXPECT_TRUE(reporter.messages.empty());
}

TEST(ReadSettings, PortOutOfRangeStopsReadingWithMessage)
{
    TempFolder folder;
    folder.write("Marlisk.ini", "[SCREEN INFO]\nMain Left=300\nMain Top=400\nMain Width=7000\nMain Height=5000\n"
                                "[CONFIGURATION]\nSerial Port=99999\nBaud Rate=19200\nLast File=/a.bin\n");
    Variables variables;
    // Differs from the 19200 in the file, so a reader that went on after the bad port would be
    // noticed.
    variables.BaudRate = "4800";
    FakePlacement window;
    RecordingReporter reporter;

    EXPECT_FALSE(ReadSettings(folder.file("Marlisk.ini"), variables, window, reporter));

    // ASSERT rather than EXPECT, since the lines below index messages[0] and must not run on an
    // empty vector.
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].title, "File Error");
    EXPECT_EQ(reporter.messages[0].text,
              "Error Reading Marlisk.ini file\r\rError #  1001 - Serial Port=99999 is out of range");
    EXPECT_EQ(reporter.messages[0].icon, MessageIcon::Stop);
    // Values read before the failing key stay applied; nothing is rolled back.
    EXPECT_EQ(window.left(), 300);
    EXPECT_EQ(window.height(), 5000);
    // The refused number is not stored, not even in a corrected form, unlike port 7 in the
    // start-up table.
    EXPECT_EQ(variables.SerialPortNumber, 0);
    EXPECT_EQ(variables.BaudRate, "4800") << "keys after the failing one keep their values";
    EXPECT_EQ(variables.ProgramFile, "");
}

TEST(ReadSettings, WindowRejectingAValueStopsReading)
{
    TempFolder folder;
    // Width -5 is refused by FakePlacement::set, which returns false for a negative size;
    // ReadSettings has to turn that into a message and stop.
    folder.write("Marlisk.ini", "[SCREEN INFO]\nMain Left=300\nMain Top=400\nMain Width=-5\nMain Height=5000\n"
                                "[CONFIGURATION]\nSerial Port=3\n");
    Variables variables;
    FakePlacement window;
    RecordingReporter reporter;

    EXPECT_FALSE(ReadSettings(folder.file("Marlisk.ini"), variables, window, reporter));

    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].text,
              "Error Reading Marlisk.ini file\r\rError #  1002 - the window does not accept Main Width=-5");
    EXPECT_EQ(window.top(), 400);
    // Still the fake's starting height and not the 5000 of the file, because Main Height comes
    // after the refused key.
    EXPECT_EQ(window.height(), 8115);
    EXPECT_EQ(variables.SerialPortNumber, 0);
}

TEST(ReadSettings, UnreadableFileIsAReadFailure)
{
    TempFolder folder;
    // A directory under the file's name exists but cannot be read as a file. This fails for root
    // as well, which a test built on permission bits would not.
    std::filesystem::create_directory(folder.file("Marlisk.ini"));
    Variables variables;
    FakePlacement window;
    RecordingReporter reporter;

    EXPECT_FALSE(ReadSettings(folder.file("Marlisk.ini"), variables, window, reporter));
    ASSERT_EQ(reporter.messages.size(), 1u);
    // rfind with position 0 looks only at the start, so this is a "starts with" check that leaves
    // the path and the reason open.
    EXPECT_EQ(reporter.messages[0].text.rfind("Error Reading Marlisk.ini file\r\rError #  1003 - cannot read ", 0), 0u)
        << reporter.messages[0].text;
}

#ifndef _WIN32
// Settings files are read as inputs are: regular files only, within a bound.
// A link to /dev/zero never ends and a FIFO waits for a writer; each is
// refused with its reason, at start-up and at shut-down, and stays as it was.
TEST(ReadSettings, AFileThatNeverEndsOrIsNoRegularFileIsRefusedWithItsReason)
{
    const struct {
        const char* name;
        // An ASSERT that fails in one of these lambdas leaves only the lambda; the loop body still
        // goes on with that case.
        std::function<void(const std::string&)> make;
        const char* reason;
    } cases[] = {
        {"link to /dev/zero", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
         "not a regular file"},
        {"FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
        {"65 MiB file",
         [](const std::string& path) {
             // The content is valid settings text, so only the size can be the reason for the
             // refusal. The temporary stream closes at the end of the statement, before the file
             // is resized.
             std::ofstream(path, std::ios::binary) << "[CONFIGURATION]\nBaud Rate=19200\n";
             std::filesystem::resize_file(path, 65 * 1024 * 1024);  // sparse: no disk taken
         },
         "larger than 64 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.file("Marlisk.ini");
        c.make(path);
        // symlink_status looks at the link itself and does not follow it. With status, the link
        // would count as the device it points to, and the comparison after the save could not tell
        // whether the link was still there.
        const auto kind = std::filesystem::symlink_status(path).type();
        Variables variables;
        FakePlacement window;
        RecordingReporter reporter;

        EXPECT_FALSE(ReadSettings(path, variables, window, reporter));
        ASSERT_EQ(reporter.messages.size(), 1u);
        EXPECT_EQ(reporter.messages[0].text,
                  "Error Reading Marlisk.ini file\r\rError #  1003 - cannot read " + path + ": " + c.reason);

        // Saving reads the existing file first, so the same reason comes back, now under the
        // writing title and number 1004 instead of 1003. The reporter is shared, which makes this
        // the second message.
        WriteSettings(path, variables, window, reporter);
        ASSERT_EQ(reporter.messages.size(), 2u);
        EXPECT_EQ(reporter.messages[1].text,
                  "Error Writinging Marlisk.ini file\r\rError #  1004 - cannot read " + path + ": " + c.reason);
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), kind) << "replaced";
    }
}
#endif

TEST(LeadingNumber, ReadsTheLongestLeadingDecimal)
{
    // Blanks and tabs are dropped anywhere, so " - 1 2 . 5 " reads as -12.5. A second point ends
    // the number, as in "1.2.3", and so does an exponent letter: "3e5" is 3. A second sign leaves
    // no number at all, which gives 0.
    const struct {
        const char* text;
        double value;
    } cases[] = {{"", 0},       {"abc", 0},       {"12abc", 12},  {" - 1 2 . 5 ", -12.5}, {"+7", 7},
                 {".5", 0.5},   {"5.", 5},        {"1.2.3", 1.2}, {"--1", 0},             {"3e5", 3},
                 {"0009", 9},   {"\t42\t", 42}};
    for (const auto& c : cases)
        EXPECT_EQ(LeadingNumber(c.text), c.value) << '"' << c.text << '"';
    // 400 nines are far above the largest double, about 1.8e308, so the result must be infinity
    // rather than an exception or 0.
    EXPECT_TRUE(std::isinf(LeadingNumber(std::string(400, '9'))));
}

// --- writing ---------------------------------------------------------------

struct WriteFixture : testing::Test {
    // GoogleTest builds a new fixture for each test, so the folder starts without a settings file
    // and the reporter without messages.
    TempFolder folder;
    Variables variables;
    FakePlacement window;
    RecordingReporter reporter;

    WriteFixture()
    {
        // Neither value is the start-up default of 2 and 9600, so finding them in the file proves
        // that they came from the variables.
        variables.SerialPortNumber = 3;
        variables.BaudRate = "19200";
    }
    void write() { WriteSettings(folder.file("Marlisk.ini"), variables, window, reporter); }
};

TEST_F(WriteFixture, NewFileHoldsTheSevenKeysInOrder)
{
    write();
    EXPECT_TRUE(reporter.messages.empty());
    // The whole text is compared, so order and spelling count: whole twips are written without a
    // decimal point, and Last File is written even when it is empty.
    EXPECT_EQ(folder.read("Marlisk.ini"),
              systemLines("[SCREEN INFO]\nMain Left=1500\nMain Top=750\nMain Width=11280\nMain Height=8115\n"
                          "[CONFIGURATION]\nSerial Port=3\nBaud Rate=19200\nLast File=\n"));
}

TEST_F(WriteFixture, WhatIsWrittenReadsBack)
{
    // Halves and quarters are exact in a float, so the values can be compared for equality after
    // the trip through text.
    window.leftTwips = -1234.5f;
    window.widthTwips = 7777.25f;
    variables.ProgramFile = "/home/user/my files/prog.bin";
    write();

    // Fresh objects, so that matching values can only have come from the file.
    Variables readBack;
    FakePlacement other;
    EXPECT_TRUE(ReadSettings(folder.file("Marlisk.ini"), readBack, other, reporter));
    EXPECT_EQ(other.left(), -1234.5f);
    EXPECT_EQ(other.width(), 7777.25f);
    EXPECT_EQ(readBack.SerialPortNumber, 3);
    EXPECT_EQ(readBack.BaudRate, "19200");
    EXPECT_EQ(readBack.ProgramFile, "/home/user/my files/prog.bin");
    EXPECT_FALSE(readBack.SerialDeviceRead);
    EXPECT_TRUE(reporter.messages.empty());
}

TEST_F(WriteFixture, MinimisedWindowKeepsTheOldPlacement)
{
    folder.write("Marlisk.ini", "[SCREEN INFO]\nMain Left=10\nMain Top=20\nMain Width=6000\nMain Height=4000\n"
                                "[CONFIGURATION]\nSerial Port=1\nBaud Rate=9600\nLast File=\n");
    window.minimised = true;
    // A position that must not reach the file: with the window minimised, the old left of 10 stays
    // while the port, rate and last file are still updated.
    window.leftTwips = -48000;
    variables.ProgramFile = "/p.bin";
    write();
    EXPECT_EQ(folder.read("Marlisk.ini"),
              systemLines("[SCREEN INFO]\nMain Left=10\nMain Top=20\nMain Width=6000\nMain Height=4000\n"
                          "[CONFIGURATION]\nSerial Port=3\nBaud Rate=19200\nLast File=/p.bin\n"));
}

TEST_F(WriteFixture, UnknownKeysCommentsAndSerialDeviceKept)
{
    folder.write("Marlisk.ini", "; written by hand\n[CONFIGURATION]\nSerial Port=1\nBaud Rate=4800\nSerial Device=/dev/ttyUSB0\n"
                                "Extra Key=keep me\n\n[OTHER TOOL]\n; its own comment\nColour=blue\n");
    RecordingPanels panels;
    // Start-up runs first and replaces the fixture's port 3 and rate 19200 with the file's 1 and
    // 4800, which is why the save below is expected to hold those.
    ASSERT_FALSE(InitialiseVariables(variables, folder.folder(), window, panels, reporter));
    EXPECT_EQ(variables.SerialDevice, "/dev/ttyUSB0");
    // A named serial device takes the place of the COM number in the panel.
    EXPECT_EQ(panels.texts[3], " /dev/ttyUSB0  (4800 - 8N1 ) ");

    variables.SerialDevice = "/dev/ttyACM1";
    write();
    const std::string written = folder.read("Marlisk.ini");
    // Main Width was not in the file, so its presence shows that missing keys are added next to
    // the kept lines. Only presence is checked here, not the order.
    for (const char* kept : {"; written by hand", "Extra Key=keep me", "[OTHER TOOL]", "; its own comment",
                             "Colour=blue", "Serial Device=/dev/ttyACM1", "Serial Port=1", "Baud Rate=4800",
                             "Main Width=11280"})
        EXPECT_NE(written.find(kept), std::string::npos) << kept << " missing from:\n" << written;
    EXPECT_TRUE(reporter.messages.empty());
}

TEST_F(WriteFixture, MissingFolderGivesWriteMessage)
{
    WriteSettings(folder.file("no-such-folder/Marlisk.ini"), variables, window, reporter);
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].title, "File Error");
    EXPECT_EQ(reporter.messages[0].text.rfind("Error Writinging Marlisk.ini file\r\rError #  1004 - ", 0), 0u)
        << reporter.messages[0].text;
    // Some reason must follow the fixed prefix; its wording is left open.
    EXPECT_GT(reporter.messages[0].text.size(), std::string("Error Writinging Marlisk.ini file\r\rError #  1004 - ").size());
    // WriteSettings itself must not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(folder.file("no-such-folder")));
}

#ifdef _WIN32
// Windows has no folder permission bits: a read-only file is its counterpart.
TEST_F(WriteFixture, ReadOnlyFileIsKept)
{
    const std::string old = "[CONFIGURATION]\nSerial Port=1\n";
    folder.write("Marlisk.ini", old);
    const std::wstring file = (folder.path() / "Marlisk.ini").wstring();
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    // The attribute is reset right after the save, before an ASSERT can leave the test with the
    // file still read-only.
    write();
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].text.rfind("Error Writinging Marlisk.ini file", 0), 0u);
    EXPECT_EQ(folder.read("Marlisk.ini"), old);
}
#else
TEST_F(WriteFixture, ReadOnlyFolderKeepsTheOldFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores folder permissions";
    const std::string old = "[CONFIGURATION]\nSerial Port=1\n";
    folder.write("Marlisk.ini", old);
    // Only the folder loses its write bit and the file keeps its own, so the save is expected to
    // fail rather than overwrite the file in place.
    std::filesystem::permissions(folder.folder(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    write();
    // Given back before the first ASSERT, which could otherwise leave the folder locked against
    // removing its files.
    std::filesystem::permissions(folder.folder(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].text.rfind("Error Writinging Marlisk.ini file", 0), 0u);
    EXPECT_EQ(folder.read("Marlisk.ini"), old);
}
#endif

TEST_F(WriteFixture, ExistingFileThatCannotBeReadIsNotReplaced)
{
    std::filesystem::create_directory(folder.file("Marlisk.ini"));
    write();
    ASSERT_EQ(reporter.messages.size(), 1u);
    // "cannot read" under the writing number shows that the save stopped at reading the old
    // content.
    EXPECT_EQ(reporter.messages[0].text.rfind("Error Writinging Marlisk.ini file\r\rError #  1004 - cannot read ", 0),
              0u)
        << reporter.messages[0].text;
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("Marlisk.ini")));
}

// --- program file and status bar --------------------------------------------

TEST(InitialiseVariables, PanelsForPortThreeWithoutFile)
{
    TempFolder folder;
    // Last File is empty here, so the first panel shows its placeholder and the length is 0.
    folder.write("Marlisk.ini", iniWith("3", "19200"));
    Variables variables;
    // Left over from an earlier session, so to speak: start-up has to reset both values and not
    // just rely on fresh variables.
    variables.CaptureActive = true;
    variables.FlashBytesReceived = 77;
    FakePlacement window;
    RecordingPanels panels;
    RecordingReporter reporter;

    // The last character, the separator, is cut off to see it added again.
    ASSERT_FALSE(InitialiseVariables(variables, folder.folder().substr(0, folder.folder().size() - 1), window,
                                     panels, reporter));

    EXPECT_EQ(variables.AppFolder, folder.folder()) << "a separator is appended to the start folder";
    EXPECT_FALSE(variables.CaptureActive);
    EXPECT_EQ(variables.FlashBytesReceived, 0);
    EXPECT_EQ(panels.texts[1], "No File Selected");
    EXPECT_EQ(panels.texts[2], "0Bytes ");
    EXPECT_EQ(panels.texts[3], " COM3  (19200 - 8N1 ) ");
}

TEST(InitialiseVariables, DeletedLastFileKeepsPathWithLengthZero)
{
    TempFolder folder;
    folder.write("prog.bin", std::string(10, 'x'));
    folder.write("Marlisk.ini", iniWith("2", "9600", folder.file("gone.bin")));
    Variables variables;
    FakePlacement window;
    RecordingPanels panels;
    RecordingReporter reporter;

    ASSERT_FALSE(InitialiseVariables(variables, folder.folder(), window, panels, reporter));
    // The path survives although the file is gone; only the length falls to 0, and no message is
    // raised.
    EXPECT_EQ(variables.ProgramFile, folder.file("gone.bin"));
    EXPECT_EQ(panels.texts[1], folder.file("gone.bin"));
    EXPECT_EQ(panels.texts[2], "0Bytes ");

    // The second start-up uses the same variables, so the length must be measured anew: the ten
    // bytes of prog.bin replace the earlier 0.
    folder.write("Marlisk.ini", iniWith("2", "9600", folder.file("prog.bin")));
    ASSERT_FALSE(InitialiseVariables(variables, folder.folder(), window, panels, reporter));
    EXPECT_EQ(panels.texts[2], "10Bytes ");
    EXPECT_TRUE(reporter.messages.empty());
}

struct SelectFixture : testing::Test {
    TempFolder folder;
    Variables variables;
    ScriptedFileDialog dialog;
    RecordingPanels panels;
    RecordingReporter reporter;

    SelectFixture()
    {
        // The state after an earlier choice, with variables and panels in agreement, so the tests
        // can tell what a new choice leaves alone.
        variables.ProgramFile = "/old/prog.bin";
        variables.ProgramFileLength = 12;
        panels.texts = {{1, "/old/prog.bin"}, {2, "12Bytes "}};
    }
};

TEST_F(SelectFixture, ChosenFileShowsPathAndLength)
{
    // 65536 is one more than 16 unsigned bits can hold, so a length kept in such a type would show
    // as 0.
    folder.write("big.bin", std::string(65536, '\xFF'));
    dialog.choose(folder.file("big.bin"));

    SelectProgramFile(variables, dialog, panels, reporter);

    EXPECT_EQ(dialog.openShows(), 1);
    EXPECT_EQ(dialog.title(), "Open Program File");
    EXPECT_EQ(dialog.namesSet(), std::vector<std::string>{"*.bin"});
    EXPECT_EQ(dialog.filter(), "(*.bin)|*.bin|(*.h86)|*.h86|(*.hex)|*.hex|(*.*)|*.*");
    // The dialog is handed the full path of the previous program file, name included, not just its
    // folder.
    EXPECT_EQ(dialog.initialDirectory(), "/old/prog.bin");
    EXPECT_EQ(variables.ProgramFile, folder.file("big.bin"));
    EXPECT_EQ(variables.ProgramFileLength, 65536);
    EXPECT_EQ(panels.texts[1], folder.file("big.bin"));
    EXPECT_EQ(panels.texts[2], "65536Bytes ");
    EXPECT_TRUE(reporter.messages.empty());
}

TEST_F(SelectFixture, CancelChangesNothing)
{
    dialog.cancel();
    SelectProgramFile(variables, dialog, panels, reporter);
    EXPECT_EQ(dialog.openShows(), 1);
    EXPECT_EQ(variables.ProgramFile, "/old/prog.bin");
    EXPECT_EQ(variables.ProgramFileLength, 12);
    EXPECT_EQ(panels.texts[1], "/old/prog.bin");
    EXPECT_TRUE(reporter.messages.empty());
}

TEST_F(SelectFixture, MissingFileIsRememberedButNotShown)
{
    // A name that does not exist and a folder are both refused. The second pass starts from what
    // the first left behind, so the messages are cleared to keep the count at one.
    for (const std::string& chosen : {folder.file("typed-name.bin"), folder.folder()}) {
        reporter.messages.clear();
        dialog.choose(chosen);
        SelectProgramFile(variables, dialog, panels, reporter);

        ASSERT_EQ(reporter.messages.size(), 1u) << chosen;
        EXPECT_EQ(reporter.messages[0].title, "File Error");
        EXPECT_EQ(reporter.messages[0].text, "Error Locating Or Reading Specified Download File\r\rError #  0 - ");
        // The chosen path is stored even though the file cannot be used, while the length and both
        // panels keep the values of the earlier file.
        EXPECT_EQ(variables.ProgramFile, chosen);
        EXPECT_EQ(variables.ProgramFileLength, 12);
        EXPECT_EQ(panels.texts[1], "/old/prog.bin");
        EXPECT_EQ(panels.texts[2], "12Bytes ");
    }
}

}  // namespace
