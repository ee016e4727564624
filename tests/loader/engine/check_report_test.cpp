// How quellmark-cli words the pre-flight check: finding lines, the summary
// per mode, durations, and files it cannot read.

#include "check_report.h"
#include "device_path.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Feeds the text to checkHexFile through a string stream, so the tests below need no file on disk.
// The result goes straight into findingLines or checkSummary, which only word what the check has
// found. keep limits how many findings are kept, while findingCount still covers the dropped ones.
HexCheck check(const std::string& text, CheckMode mode, std::size_t keep = kFindingsKept)
{
    std::istringstream in(text);
    return checkHexFile(in, mode, keep);
}

// Two data records of 16 bytes each, at F600 and F610. They join into the one range F600-F61F and
// hold the bytes 00 to 1F, so each use adds 32 data bytes. There is no end-of-file record; a test
// that wants one appends it.
const std::string kTwoRecords = ":10F60000000102030405060708090A0B0C0D0E0F82\r\n"
                                ":10F61000101112131415161718191A1B1C1D1E1F72\r\n";

TEST(CheckReport, FindingsAreFileLineTextAndTheRestAreCounted)
{
    // Four lines without a record mark, and no end-of-file record.
    const HexCheck c = check("\r\n\r\n\r\n\r\n", CheckMode::AnywhereInRam, 2);
    // The check finds five things: four empty lines and the lack of an end-of-file record. With
    // keep at 2 it holds the first two by line plus the one that concerns the whole file, so 5 - 3
    // = 2 are left to count.
    EXPECT_EQ(findingLines("app.hex", c),
              (std::vector<std::string>{
                  "app.hex:1: empty line: the loader sends it as a data record of no bytes",
                  "app.hex:2: empty line: the loader sends it as a data record of no bytes",
                  "app.hex: no end-of-file record: after the last line (4) the transfer stops with "
                  "\"There is an error in the Hex-File !\", and the loader never starts the program",
                  "app.hex: and 2 more findings",
              }));
    // A shorter list (the window's box) counts the rest the same way.
    EXPECT_EQ(findingLines("app.hex", c, 1),
              (std::vector<std::string>{
                  "app.hex:1: empty line: the loader sends it as a data record of no bytes",
                  "app.hex: and 4 more findings",
              }));
    // Three findings were kept, so a limit of 3 cuts nothing. A limit of 0 shows none, and the
    // closing line then counts all five.
    EXPECT_EQ(findingLines("app.hex", c, 3), findingLines("app.hex", c));
    EXPECT_EQ(findingLines("app.hex", c, 0), (std::vector<std::string>{"app.hex: and 5 more findings"}));
}

TEST(CheckReport, AnywhereSummary)
{
    const std::string text = ":020000021000EC\r\n" + kTwoRecords + ":0400000300008000 79\r\n:00000001FF\r\n";
    EXPECT_EQ(checkSummary("app.hex", "anywhere", CheckMode::AnywhereInRam,
                           check(text, CheckMode::AnywhereInRam), 9600),
              "app.hex: anywhere: 2 findings\n"
              "  lines         5; the transfer stops at line 4\n"
              "  records sent  2 data, 1 extended segment address\n"
              "  data bytes    32\n"
              "  addresses     01F600-01F61F on the target\n"
              "  on the wire   247 bytes from the host, 6 from the target\n"
              "  wire time     264 ms at 9600 baud (the line alone, 10 bits a byte)\n");
}

TEST(CheckReport, InternalSummary)
{
    // The host sends the zero byte, the 32-byte first loader and the 32 image bytes, 65 in all.
    // With 2 bytes back, 67 * 10 / 115200 gives 5.8 ms, shown as 6.
    const std::string text = kTwoRecords + ":00000001FF\r\n";
    EXPECT_EQ(checkSummary("app.hex", "internal", CheckMode::InternalRam,
                           check(text, CheckMode::InternalRam), 115200),
              "app.hex: internal: no findings\n"
              "  lines         3\n"
              "  records read  2 data, 1 end of file\n"
              "  image         32 bytes, the data in file order\n"
              "  addresses     F600-F61F in the file (the image ignores them)\n"
              "  on the wire   65 bytes from the host, 2 from the target\n"
              "  wire time     6 ms at 115200 baud (the line alone, 10 bits a byte)\n");

    // Without data bytes the download does not start, so the summary says so in place of the byte
    // counts and leaves out the wire time.
    EXPECT_EQ(checkSummary("e.hex", "internal", CheckMode::InternalRam,
                           check(":00000001FF\r\n", CheckMode::InternalRam), 9600),
              "e.hex: internal: 1 finding\n"
              "  lines         1\n"
              "  records read  1 end of file\n"
              "  image         0 bytes, the data in file order: nothing to load\n"
              "  addresses     none\n"
              "  on the wire   nothing: the download will not start\n");
}

TEST(CheckReport, BootstrapSummaryTellsPaddingAndCutting)
{
    // A bootstrap file is filled up with 00 to 32 bytes, here 10 + 22. The wire carries those 32
    // and the zero byte from the host and one byte from the target: 34 * 10 / 9600 = 35 ms.
    const std::string ten = ":0AFA4000000102030405060708098F\r\n:00000001FF\r\n";
    EXPECT_EQ(checkSummary("b.hex", "bootstrap", CheckMode::ProperBootstrapFile,
                           check(ten, CheckMode::ProperBootstrapFile), 9600),
              "b.hex: bootstrap: 1 finding\n"
              "  lines         2\n"
              "  records read  1 data, 1 end of file\n"
              "  image         32 bytes: 10 from the file, 22 bytes 00 added\n"
              "  addresses     FA40-FA49 in the file (the image ignores them)\n"
              "  on the wire   33 bytes from the host, 1 from the target\n"
              "  wire time     35 ms at 9600 baud (the line alone, 10 bits a byte)\n");

    // Reading ends as soon as 32 bytes are there, which is after two of the four lines. The image
    // line then mentions no added bytes.
    const std::string summary = checkSummary("b.hex", "bootstrap", CheckMode::ProperBootstrapFile,
                                             check(kTwoRecords + kTwoRecords, CheckMode::ProperBootstrapFile),
                                             9600);
    EXPECT_NE(summary.find("  lines         4, 2 read\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("  image         32 bytes\n"), std::string::npos) << summary;
}

TEST(CheckReport, ManyAddressRangesAreSummedUp)
{
    // Ten records of one byte, 0x100 apart, so no two of them join into a range. The summary lists
    // the first eight and counts the other two.
    std::string text;
    for (unsigned i = 0; i < 10; ++i) {
        char line[64];
        // The checksum makes all bytes of the line sum to 0 modulo 256. The low address byte is
        // 00, so only count, high address byte i and AA matter: for i = 9 the sum is B4 and the
        // field 4C.
        const unsigned checksum = (0x100 - ((1 + i + 0xAA) & 0xFF)) & 0xFF;
        std::snprintf(line, sizeof line, ":01%04X00AA%02X\r\n", i * 0x100, checksum);
        text += line;
    }
    const std::string summary = checkSummary("r.hex", "anywhere", CheckMode::AnywhereInRam,
                                             check(text, CheckMode::AnywhereInRam), 9600);
    EXPECT_NE(summary.find("  addresses     0000-0000, 0100-0100, 0200-0200, 0300-0300, 0400-0400, "
                           "0500-0500, 0600-0600, 0700-0700 and 2 more ranges on the target\n"),
              std::string::npos)
        << summary;
}

TEST(CheckReport, Durations)
{
    EXPECT_EQ(durationText(0.0029514), "3 ms");
    // The unit is chosen by the rounded value: 0.9996 s would round to 1000 ms, so it is shown in
    // seconds. In the same way 59.999 becomes 1 min 0.0 s and not 60.00 s.
    EXPECT_EQ(durationText(0.9996), "1.00 s");
    EXPECT_EQ(durationText(2.7), "2.70 s");
    EXPECT_EQ(durationText(59.999), "1 min 0.0 s");
    EXPECT_EQ(durationText(86.24), "1 min 26.2 s");
    EXPECT_EQ(durationText(3725.0), "1 h 02 min 05 s");
}

TEST(CheckReport, FilesThatCannotBeRead)
{
    TempFolder dir;
    const CheckedFile missing = checkFile(dir.file("none.hex"), CheckMode::AnywhereInRam);
    EXPECT_FALSE(missing.check);
    EXPECT_EQ(missing.error, "cannot open " + dir.file("none.hex") + ": No such file or directory");

    const CheckedFile folder = checkFile(dir.path().string(), CheckMode::InternalRam);
    EXPECT_FALSE(folder.check);
    EXPECT_EQ(folder.error, "cannot read " + dir.path().string() + ": a folder, not a file");

    const CheckedFile device = checkFile(kDevicePath, CheckMode::ProperBootstrapFile);
    EXPECT_FALSE(device.check);
    EXPECT_EQ(device.error, std::string("cannot read ") + kDevicePath + ": a device, not a file");

    const CheckedFile good =
        checkFile(dir.write("good.hex", kTwoRecords + ":00000001FF\r\n"), CheckMode::InternalRam);
    // Asserted, not just expected, because the next line reads through check, which is empty when
    // the file could not be read.
    ASSERT_TRUE(good.check) << good.error;
    EXPECT_TRUE(good.check->clean());
}

// Names reach the check as UTF-8, as the command line hands them over; on
// Windows they must still name the file, not its ANSI code page misreading.
TEST(CheckReport, FileNamedBeyondAscii)
{
    TempFolder dir;
    // The literals are split after \xBC and \xB5 because a hex escape takes in every hex digit
    // that follows: without the break, the f of "fstand" and the C would become part of the
    // escape.
    const std::string path = dir.write("Pr\xC3\xBC" "fstand \xC2\xB5" "C \xE2\x86\x92 Linie 3.hex",
                                       kTwoRecords + ":00000001FF\r\n");
    const CheckedFile file = checkFile(path, CheckMode::AnywhereInRam);
    ASSERT_TRUE(file.check) << file.error;
    EXPECT_TRUE(file.check->clean());
}

}  // namespace
