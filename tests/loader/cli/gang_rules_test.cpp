/*
 * Checks the rules of a run with several boards through direct calls, with no board and no child
 * process. Exit statuses are reduced to one, port names turned into log file names, and a log
 * boiled down to a verdict; verdict, record count and time make up a row of the table. The table
 * is compared as one exact string, so a change of spacing or rounding shows here. StatusLines
 * remembers what it drew last, so the calls in its test depend on their order.
 */
#include "captured_stream.h"
#include "gang_rules.h"
#include "status_lines.h"

#include <gtest/gtest.h>


namespace {

// The rank is not the numeric order: a plain maximum of {5, 1} would give 5, but 1 is expected.
// The signal statuses 130 and 143 stand above 2 and 1, and an empty list gives 0.
TEST(GangRules, WorstExitStatusRanksNotStartedThenFailedThenIncompleteLogThenUnknownIdThenSuccess)
{
    struct Case {
        std::vector<int> statuses;
        int worst;
    };
    const std::vector<Case> cases{
        {{}, 0},           {{0, 0, 0}, 0},    {{0, 3, 0}, 3},     {{3, 1, 0}, 1},
        {{1, 2, 3, 0}, 2}, {{2, 1}, 2},       {{0, 130, 2}, 130}, {{143, 1}, 143},
        // A success whose log file could not be written completely.
        {{0, 5, 3}, 5},    {{5, 1}, 1},       {{2, 5}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(worstExitStatus(c.statuses), c.worst) << ::testing::PrintToString(c.statuses);
        std::vector<int> reversed(c.statuses.rbegin(), c.statuses.rend());
        EXPECT_EQ(worstExitStatus(reversed), c.worst) << "in any order";
    }
}

// Windows keeps COM1.log to COM9.log for the ports themselves.
#ifdef _WIN32
const std::string kCom3Log = "COM3-port";
const std::string kLowerCom3Log = "com3-port";
const std::string kCom7Log = "COM7-port";
const std::string kLowerCom8Log = "com8-port";
#else
const std::string kCom3Log = "COM3";
const std::string kLowerCom3Log = "com3";
const std::string kCom7Log = "COM7";
const std::string kLowerCom8Log = "com8";
#endif

// /dev/ is cut and the slashes left become dashes, while of a path elsewhere only the last part
// stays, so /tmp/ttyUSB0 clashes with /dev/ttyUSB0. Clashes are settled in list order: the first
// keeps the plain name, later ones get -2, -3. Case is ignored in the comparison but kept in the
// name, since some file systems do not tell com3.log from COM3.log. When nothing usable is left,
// the name becomes port.
TEST(GangRules, LogFileNamesAreSafeAndNeverShared)
{
    EXPECT_EQ(logFileNames({"/dev/ttyUSB0", "/dev/pts/3", "/dev/serial/by-id/usb-X_Y-if00", "COM3",
                            "\\\\.\\COM10", "/tmp/vport0"}),
              (std::vector<std::string>{"ttyUSB0.log", "pts-3.log", "serial-by-id-usb-X_Y-if00.log", kCom3Log + ".log",
                                        "COM10.log", "vport0.log"}));
    EXPECT_EQ(logFileNames({"rfc2217://bench-7:4000", "socket://10.0.0.5:4001", "rfc2217://[fe80::1]:4000"}),
              (std::vector<std::string>{"rfc2217-bench-7-4000.log", "socket-10.0.0.5-4001.log",
                                        "rfc2217-fe80-1-4000.log"}));
    // The same device name under two folders, the same port twice, and names
    // that differ only in case.
    EXPECT_EQ(logFileNames({"/dev/ttyUSB0", "/tmp/ttyUSB0", "/dev/ttyUSB0", "com3", "COM3"}),
              (std::vector<std::string>{"ttyUSB0.log", "ttyUSB0-2.log", "ttyUSB0-3.log", kLowerCom3Log + ".log",
                                        kCom3Log + "-2.log"}));
    // Nothing that leaves the folder or hides the file.
    EXPECT_EQ(logFileNames({"..", "/dev/", ".hidden", "a b*c?"}),
              (std::vector<std::string>{"port.log", "port-2.log", "hidden.log", "a-b-c.log"}));
    // A trailing dot or blank, which Windows drops from a name: COM7. is COM7.
    EXPECT_EQ(logFileNames({"COM7.", "com8 ", "/dev/ttyUSB1."}),
              (std::vector<std::string>{kCom7Log + ".log", kLowerCom8Log + ".log", "ttyUSB1.log"}));
}

TEST(GangRules, VerdictIsTheLastBlockOfTheLogInWords)
{
    const std::string opening = "\r\n     Select the Main Program to be downloaded anywhere in the RAM !\r\n\r\n"
                                "     Sending the zero byte to the uC... \r\n";
    const std::string rule = "*************************************";
    struct Case {
        std::string logEnd;
        std::string verdict;
    };
    const std::vector<Case> cases{
        {"Line 3   ok\r\n     The whole file has been successfully transmitted \r\n\r\n"
         "     The transmission was successful !\r\n",
         "The transmission was successful !"},
        {"\r\n" + rule + "\r\n     The transmission can be successful.\r\n"
                         "     But the received identification bit was unknown !\r\n" + rule + "\r\n",
         "The transmission can be successful. But the received identification bit was unknown !"},
        {"Line 4   ok\r\n\r\n" + rule + "\r\n A CheckSum Error occurred once again !   I'll stop. \r\n" + rule + "\r\n",
         "A CheckSum Error occurred once again !   I'll stop."},
        {"\r\n" + rule + "\r\n     There was a transmission error ! \r\n      No identification byte received\r\n" + rule
             + "\r\n",
         "There was a transmission error ! No identification byte received"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(verdictOfLog(opening + c.logEnd), c.verdict);
    // Unlike verdictOfLog, this joins the texts on both sides of an empty line.
    EXPECT_EQ(messagesOf(" Operation cancelled !\r\n\r\n or Serial Port used by another application "),
              "Operation cancelled ! or Serial Port used by another application");
}

TEST(GangRules, TableColumnsFitTheirLongestEntry)
{
    // Names and verdicts are set to the left, counts and times to the right. 38.25 is exact in
    // binary and is expected as 38.2, the tie going to the even digit. A false first argument to
    // recordsText gives a dash, which keeps it apart from a count of 0.
    const std::string table = formatBoardTable({
        {"/dev/ttyUSB0", "The transmission was successful !", recordsText(true, 4098, 0), 38.25},
        {"/dev/ttyUSB1", "A CheckSum Error occurred once again !   I'll stop.", recordsText(true, 13, 2), 2.04},
        {"/dev/ttyS0", "The transmission was successful !", recordsText(false, 0, 0), 102.0},
    }, kRecordsColumn);
    EXPECT_EQ(table,
              "port          verdict                                                     records     time\n"
              "/dev/ttyUSB0  The transmission was successful !                              4098   38.2 s\n"
              "/dev/ttyUSB1  A CheckSum Error occurred once again !   I'll stop.  13 (2 retried)    2.0 s\n"
              "/dev/ttyS0    The transmission was successful !                                 -  102.0 s\n");
    // 12 * 100 / 40 = 30. With a total of 0 there is nothing to divide by, so the share is left
    // out.
    EXPECT_EQ(progressText(12, 40), "  line 12 of 40 (30%)");
    EXPECT_EQ(progressText(12, 0), "  line 12");
}

// A port named with a line break or an escape sequence, and the verdict
// that quotes it, are shown escaped: the table keeps one line per board and
// nothing reaches the terminal raw.
TEST(GangRules, ANameWithControlCharactersIsShownEscaped)
{
    // Widths are taken after escaping: the first name has 12 characters raw but 18 escaped, and
    // the port column is set to the 18.
    const std::string table = formatBoardTable({
        {"/tmp/a\nb\x1b[2J", "not started: cannot open /tmp/a\nb\x1b[2J: No such file or directory", "-", 0.0},
        {"/dev/ttyUSB1", "The transmission was successful !", "-", 1.0},
    }, kRecordsColumn);
    EXPECT_EQ(table,
              "port                verdict                                                                 records   time\n"
              "/tmp/a\\x0ab\\x1b[2J  not started: cannot open /tmp/a\\x0ab\\x1b[2J: No such file or directory        -"
              "  0.0 s\n"
              "/dev/ttyUSB1        The transmission was successful !                                             -"
              "  1.0 s\n");
}

TEST(StatusLines, RedrawsTheBlockInPlaceOnlyWhenALineChanged)
{
    CapturedStream term;
    const auto take = [&] { return term.take(); };
    {
        // Of a width of 12 only 11 columns are used, which cuts the second line to "b  a long l".
        // A line filling the last column could wrap, and moving up by the number of lines would
        // then miss the start of the block.
        StatusLines lines(term.file(), 12);
        lines.draw({"a  line 1", "b  a long line that is cut"});
        EXPECT_EQ(take(), "\ra  line 1\x1b[K\n\rb  a long l\x1b[K\n");
        lines.draw({"a  line 1", "b  a long line that is cut off elsewhere"});
        EXPECT_EQ(take(), "") << "the same after the cut";
        lines.draw({"a  line 2", "b  done"});
        EXPECT_EQ(take(), "\x1b[2A\ra  line 2\x1b[K\n\rb  done\x1b[K\n");
        lines.erase();
        EXPECT_EQ(take(), "\x1b[2A\r\x1b[J");
        // After an erase no block is left, so a second one must not move up into lines that are
        // not its own.
        lines.erase();
        EXPECT_EQ(take(), "");
    }
}

}  // namespace
