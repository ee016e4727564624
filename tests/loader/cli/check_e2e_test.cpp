// quellmark-cli check, and the same check before every download: warnings
// on stderr that leave the session as it was, and --strict, which keeps a
// download with findings from starting. Against virtual-target over a pty.

#include "child_process.h"
#include "quellmark_cli_e2e.h"
#include "temp_folder.h"
#include "virtual_target_run.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Checks and downloads both go through here, so the 60 s given to runToEnd has to suit the slower
// of the two.
ProgramRun runCli(const std::vector<std::string>& arguments)
{
    return runToEnd(builtProgram(QUELLMARK_CLI_PATH), arguments, 60s);
}

// One download through a fresh simulator at 115200 baud.
struct Download {
    // The simulator starts in the initialiser list because the body needs target.device() for
    // --port. The program then runs to its end before finish() is called, so the report covers the
    // whole session.
    explicit Download(const std::vector<std::string>& cliArguments)
        : target(builtProgram(VIRTUAL_TARGET_PATH), {"--mode", "bootstrap", "--baud", "115200"})
    {
        // Port and speed go first, so a test passes only the mode, the file and further options.
        // The speed must match the simulator's, and a second --port from a caller would ask for a
        // download to several ports.
        std::vector<std::string> args{"--port", target.device(), "--baud", "115200"};
        args.insert(args.end(), cliArguments.begin(), cliArguments.end());
        cli = runCli(args);
        report = target.finish();
    }

    VirtualTargetRun target;
    ProgramRun cli;
    // Filled by finish() once the program has ended; the tests set it against what the program
    // printed.
    QJsonObject report;
};

// A record line with a correct checksum.
std::string rec(unsigned type, unsigned address, std::vector<unsigned> data)
{
    // The longest text printed here is four address digits and two type digits, six characters and
    // the closing null. That holds while address is at most FFFF and type at most FF; larger
    // values would widen the fields and spoil the line.
    char buf[8];
    // The checksum covers the count, both address bytes, the type and the data. For rec(0, 0xF610,
    // counting(16, 16)) this starts at 10 + F6 + 10 + 00 = 116 hex, and the data 10 to 1F add 178,
    // which makes 28E.
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(data.size()));
    std::string line = std::string(":") + buf;
    std::snprintf(buf, sizeof buf, "%04X%02X", address, type);
    line += buf;
    for (unsigned b : data) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        line += buf;
        sum += b;
    }
    // Two's complement of the sum's low byte: 28E leaves 8E, and 100 - 8E = 72 hex. The outer mask
    // matters when the low byte is 00, where 100 would otherwise print as three digits.
    std::snprintf(buf, sizeof buf, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + buf + "\r\n";
}

// Gives n bytes that rise by one from first and wrap from FF to 00, so counting(16, 16) is 10 to
// 1F hex.
std::vector<unsigned> counting(unsigned first, unsigned n)
{
    std::vector<unsigned> bytes;
    for (unsigned i = 0; i < n; ++i)
        bytes.push_back((first + i) & 0xFF);
    return bytes;
}

const std::string kEof = ":00000001FF\r\n";
// Type 03 with the four data bytes 00 00 80 00. The sum is 04 + 03 + 80 = 87 hex, so the checksum
// 79 is right and only the type is left for the check to report.
const std::string kStartSegment = ":040000030000800079\r\n";

// --- the check command --------------------------------------------------------

TEST(QuellmarkCliCheck, CleanFileExitsZeroWithTheSummary)
{
    const std::string demo = example("demo.hex");
    const ProgramRun r = runCli({"check", "anywhere", demo});
    EXPECT_TRUE(r.exit.exitedWith(kExitSuccess)) << r.exit.code << r.err;
    // The figures depend on each other: 36 + 2 + 1 records make the 39 lines, 200 + 40 hex
    // addresses hold the 576 bytes, and 930 + 42 bytes of 10 bits take 1.0125 s at 9600 baud. A
    // change to demo.hex changes these rows.
    EXPECT_EQ(r.out, demo + ": anywhere: no findings\n"
                            "  lines         39\n"
                            "  records sent  36 data, 2 extended segment address, 1 end of file\n"
                            "  data bytes    576\n"
                            "  addresses     000000-0001FF, 010200-01023F on the target\n"
                            "  on the wire   930 bytes from the host, 42 from the target\n"
                            "  wire time     1.01 s at 9600 baud (the line alone, 10 bits a byte)\n");
    EXPECT_EQ(r.err, "");

    // The same 9720 bits take 84.375 ms at 115200 baud, so this run also covers the change of unit
    // from seconds to milliseconds.
    const ProgramRun fast = runCli({"check", "anywhere", demo, "--baud", "115200"});
    EXPECT_NE(fast.out.find("  wire time     84 ms at 115200 baud"), std::string::npos) << fast.out;
}

TEST(QuellmarkCliCheck, FindingsExitOneWithTheirLines)
{
    TempFolder dir;
    const std::string hex = dir.write("app.hex", rec(0, 0xF600, counting(0, 16)) + kStartSegment + kEof);
    const ProgramRun r = runCli({"check", "anywhere", hex});
    EXPECT_TRUE(r.exit.exitedWith(kExitFailed)) << r.exit.code << r.err;
    const std::string expected =
        hex + ":2: record type 03 (start segment address) is not taken by the loader: the transfer will "
              "stop here with \"There is an error in the Hex-File !\"; the line after it, the end-of-file "
              "record, is never sent; the download settings, not the file, say where the program starts: "
              "delete this line\n" +
        hex + ": anywhere: 1 finding\n"
              "  lines         3; the transfer stops at line 2\n";
    EXPECT_TRUE(r.out.starts_with(expected))
        << r.out;

    // Read as the internal RAM reads it, the start record does no harm.
    const ProgramRun internal = runCli({"check", "internal", hex});
    EXPECT_TRUE(internal.exit.exitedWith(kExitSuccess)) << internal.out;
    EXPECT_TRUE(internal.out.starts_with(hex + ": internal: no findings\n")) << internal.out;
}

TEST(QuellmarkCliCheck, HugeBrokenFileShowsFiftyFindingsAndCountsTheRest)
{
    TempFolder dir;
    std::string text;
    for (int i = 0; i < 80; ++i)
        text += "\r\n";
    // 80 empty lines and the end-of-file record: one finding for each empty line and one for the
    // file as a whole make 81. Fifty of the line findings are printed, which leaves 80 - 50 = 30
    // for the closing count.
    const std::string hex = dir.write("blank.hex", text + kEof);
    const ProgramRun r = runCli({"check", "anywhere", hex});
    EXPECT_TRUE(r.exit.exitedWith(kExitFailed));
    EXPECT_NE(r.out.find(hex + ":50: empty line"), std::string::npos);
    EXPECT_EQ(r.out.find(hex + ":51: "), std::string::npos);
    // The file as a whole gives no data: that finding is shown with the fifty.
    EXPECT_NE(r.out.find(hex + ": the file gives no data bytes"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(hex + ": and 30 more findings\n" + hex + ": anywhere: 81 findings\n"),
              std::string::npos)
        << r.out;
}

TEST(QuellmarkCliCheck, UnreadableFileExitsTwo)
{
    TempFolder dir;
    // file() only names a path in the folder, while write() also creates the file, so nothing
    // exists here.
    const std::string missing = dir.file("none.hex");
    const ProgramRun r = runCli({"check", "bootstrap", missing});
    EXPECT_TRUE(r.exit.exitedWith(kExitNotStarted)) << r.exit.code;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quellmark-cli: cannot open " + missing + ": No such file or directory\n");

    // Reading /dev/zero never comes to an end, so the refusal has to rest on the kind of file and
    // not on its contents.
    const ProgramRun device = runCli({"check", "anywhere", "/dev/zero"});
    EXPECT_TRUE(device.exit.exitedWith(kExitNotStarted));
    EXPECT_EQ(device.err, "quellmark-cli: cannot read /dev/zero: a device, not a file\n");
}

// A configuration whose fields are not what they seem: the check with
// --config says what each reads as, and the board gets just that; --strict
// refuses it before the port opens. The internal-RAM image is checked
// against the IRAM start the configuration sets.
TEST(QuellmarkCliCheck, ConfigurationFindingsAndTheIramStartItSets)
{
    TempFolder dir;
    const std::string demo = example("demo.hex");
    const std::string cfg = dir.write("board.cfg", "\"SYZZZZ\"\r\n\"B0G680    \"\r\n\"DR\"\r\n");
    const std::string findings
        = cfg + ":1: SYSCON \"ZZZZ\" is not a hexadecimal number: it reads as 0000\n" + cfg
        + ":2: BUSCON0 \"G680\" is not a hexadecimal number: it reads as 0000\n" + cfg
        + ": no line for BUSCON1, BUSCON2, BUSCON3, BUSCON4, ADDRSEL1, ADDRSEL2, ADDRSEL3, ADDRSEL4, Chip Select "
          "1, Chip Select 2, Chip Select 3, Chip Select 4, ram_Start, Start_SEG and Start_ADD: these keep their "
          "defaults\n";
    const ProgramRun r = runCli({"check", "anywhere", demo, "--config", cfg});
    // demo.hex itself has no findings, so the exit code comes from the configuration alone. Its
    // findings are printed before the hex file's summary, and their count closes the output.
    EXPECT_TRUE(r.exit.exitedWith(kExitFailed)) << r.exit.code << r.err;
    EXPECT_TRUE(r.out.starts_with(findings + demo + ": anywhere: no findings\n")) << r.out;
    EXPECT_TRUE(r.out.ends_with(cfg + ": configuration: 3 findings\n")) << r.out;

    // The port is one that does not exist, so an attempt to open it would show up as its name in
    // the error text, which the last check of this run searches for.
    const ProgramRun strict = runCli({"--strict", "--config", cfg, "--port", "/dev/does-not-exist", "anywhere", demo});
    EXPECT_TRUE(strict.exit.exitedWith(kExitNotStarted)) << strict.exit.code << strict.err;
    EXPECT_TRUE(strict.err.ends_with("quellmark-cli: --strict: 3 findings in " + cfg +
                                     ", so the download does not start\n"))
        << strict.err;
    EXPECT_EQ(strict.err.find("/dev/does-not-exist"), std::string::npos) << "the port is never tried";

    Download warned({"--config", cfg, "anywhere", demo});
    EXPECT_TRUE(warned.cli.exit.exitedWith(kExitSuccess)) << warned.cli.out << warned.cli.err;
    EXPECT_TRUE(warned.cli.err.starts_with("quellmark-cli: warning: " + cfg + ":1: SYSCON")) << warned.cli.err;
    // The check said that both fields read as 0000; the simulator's registers show that the board
    // was given the same.
    EXPECT_EQ(warned.report["registers"].toObject()["SYSCON"].toString(), "0000");
    EXPECT_EQ(warned.report["registers"].toObject()["BUSCON0"].toString(), "0000");
    EXPECT_TRUE(warned.report["afterLoad"].toObject()["softwareReset"].toBool());

    // An empty file can be read, so it counts as a finding and not as a file that cannot be
    // opened, which would give kExitNotStarted.
    const std::string empty = dir.write("empty.cfg", "");
    const ProgramRun nothing = runCli({"check", "anywhere", demo, "--config", empty});
    EXPECT_TRUE(nothing.exit.exitedWith(kExitFailed)) << nothing.out;
    EXPECT_TRUE(nothing.out.starts_with(empty + ": the file holds no lines: it sets nothing, so every setting "
                                                "keeps its default and the download ends with a jump to 00'0000\n"))
        << nothing.out;

    const std::string iram = example("iram.hex");
    // Without a configuration the image passes, so the finding below can only come from moved.cfg,
    // which puts the IRAM start at F700 while the data are meant for F600.
    EXPECT_TRUE(runCli({"check", "internal", iram}).exit.exitedWith(kExitSuccess));
    const std::string moved = dir.write("moved.cfg", "\"SRF700    \"\r\n");
    const ProgramRun elsewhere = runCli({"check", "internal", iram, "--config", moved});
    EXPECT_TRUE(elsewhere.exit.exitedWith(kExitFailed)) << elsewhere.out;
    EXPECT_TRUE(elsewhere.out.starts_with(iram + ":1: the image's first data are meant for F600, but this mode "
                                                 "ignores load addresses and places the image at the IRAM start "
                                                 "F700\n"))
        << elsewhere.out;
}

// What the check counts on the line is what the simulator sees.
TEST(QuellmarkCliCheck, BytesOnTheWireAreWhatTheTargetSees)
{
    const ProgramRun check = runCli({"check", "anywhere", example("demo.hex"), "--baud", "115200"});
    const std::size_t row = check.out.find("on the wire");
    ASSERT_NE(row, std::string::npos) << check.out;
    unsigned long host = 0;
    unsigned long target = 0;
    // The blanks in the format match any run of blanks, so the alignment of the row does not
    // matter. A result of 2 means both numbers were read and neither is still at its starting 0.
    ASSERT_EQ(std::sscanf(check.out.c_str() + row, "on the wire %lu bytes from the host, %lu from the target",
                          &host, &target),
              2)
        << check.out;
    const double bytes = static_cast<double>(host + target);

    Download d({"anywhere", example("demo.hex")});
    ASSERT_TRUE(d.cli.exit.exitedWith(kExitSuccess)) << d.cli.out << d.cli.err;
    // The 930 + 42 = 972 bytes take 84.375 ms at 10 bits a byte. One byte lasts about 0.087 ms, so
    // a tolerance of 0.001 ms catches a count that is off by a single byte.
    EXPECT_NEAR(d.report["wireTimeMs"].toDouble(), bytes * 10.0 / 115200.0 * 1000.0, 0.001);
    EXPECT_EQ(d.report["records"].toInt(), 39);
}

// --- the check before a download -------------------------------------------------

// For each mode a file and a variant with findings that leave the session
// unchanged: the same wire bytes, the same log; only stderr gains warnings.
struct WarningCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and consist of
    // letters, digits and underscores.
    const char* name;
    const char* mode;
    std::string clean;
    std::string withFindings;
    std::string warnings;  // stderr, PATH standing for the file's path
    // A key of the report, which differs by mode: memory, iramImage or userBootstrap.
    const char* loaded;    // what the report holds of the loaded data

    // googletest finds this function through the type of its argument; without it, a failure would
    // show the struct as raw bytes.
    friend void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }
};

class QuellmarkCliPreflight : public ::testing::TestWithParam<WarningCase> {};

// The search goes on behind the inserted text, so a path that itself contains PATH is not expanded
// again and the loop comes to an end.
std::string withPath(std::string text, const std::string& path)
{
    for (std::size_t at = text.find("PATH"); at != std::string::npos;
         at = text.find("PATH", at + path.size()))
        text.replace(at, 4, path);
    return text;
}

TEST_P(QuellmarkCliPreflight, WarningsLeaveTheSessionAsItWas)
{
    const WarningCase& c = GetParam();
    TempFolder dir;
    // One path for both, since the log names it.
    const std::string hex = dir.write("app.hex", c.clean);
    // A clean file: not a line more than before, --strict or not.
    Download clean({"--strict", c.mode, hex});
    // Stops the test on failure, because everything after it compares the second run with this
    // one.
    ASSERT_TRUE(clean.cli.exit.exitedWith(kExitSuccess)) << clean.cli.out << clean.cli.err;
    EXPECT_EQ(clean.cli.err, "");

    // Replaces the contents under the same name. The first download is over by now, since
    // Download's constructor waits for the program to end.
    dir.write("app.hex", c.withFindings);
    Download warned({c.mode, hex});
    EXPECT_TRUE(warned.cli.exit.exitedWith(kExitSuccess)) << warned.cli.out << warned.cli.err;
    EXPECT_EQ(warned.cli.out, clean.cli.out);
    EXPECT_EQ(warned.cli.err, withPath(c.warnings, hex));
    for (const char* key : {c.loaded, "records", "wireTimeMs"})
        EXPECT_TRUE(warned.report.value(key) == clean.report.value(key)) << key;
}

// Two adjoining records, 00 to 0F at F600 and 10 to 1F at F610. Globals in one source file are
// built in the order they are defined, so one that uses another must stand below it.
const std::string kTwoRecords = rec(0, 0xF600, counting(0, 16)) + rec(0, 0xF610, counting(16, 16));
// The second of them with its checksum field 00 in place of 72.
const std::string kDamagedSecond = ":10F61000101112131415161718191A1B1C1D1E1F00\r\n";
// 31 bytes of a bootstrap file; a last byte 00 or none gives the same image.
const std::string kBoot31 = rec(0, 0xFA40, counting(1, 16)) + rec(0, 0xFA50, counting(17, 15));

// Both files of a case must load the same data, or the reports differ. The extra line is never
// sent, the damaged checksum stands behind intact data, and the 31 bytes from FA40 to FA5E are
// filled up with the same 00 that the clean file puts at FA5F.
INSTANTIATE_TEST_SUITE_P(
    Modes, QuellmarkCliPreflight,
    ::testing::Values(
        WarningCase{"anywhere_line_after_the_end", "anywhere", kTwoRecords + kEof,
                    kTwoRecords + kEof + rec(0, 0xF620, counting(32, 16)),
                    "quellmark-cli: warning: PATH:4: 1 line after the end-of-file record (line 3) "
                    "is never sent\n",
                    "memory"},
        WarningCase{"internal_damaged_checksum", "internal", kTwoRecords + kEof,
                    rec(0, 0xF600, counting(0, 16)) + kDamagedSecond + kEof,
                    "quellmark-cli: warning: PATH:2: checksum field is 00, but the line's bytes give 72: "
                    "the line may be damaged; this mode does not check checksums, so its data are loaded "
                    "as they stand\n",
                    "iramImage"},
        WarningCase{"bootstrap_31_bytes", "bootstrap",
                    kBoot31 + rec(0, 0xFA5F, {0}) + kEof, kBoot31 + kEof,
                    "quellmark-cli: warning: PATH: the file gives 31 data bytes, fewer than 32: 1 byte 00 is "
                    "added\n",
                    "userBootstrap"}),
    [](const ::testing::TestParamInfo<WarningCase>& info) { return std::string(info.param.name); });

TEST(QuellmarkCliPreflight, StrictRefusesBeforeThePortIsOpened)
{
    TempFolder dir;
    const std::string hex = dir.write("app.hex", kTwoRecords + kStartSegment + kEof);
    const ProgramRun r = runCli({"--strict", "--port", "/dev/does-not-exist", "anywhere", hex});
    EXPECT_TRUE(r.exit.exitedWith(kExitNotStarted)) << r.exit.code;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("quellmark-cli: warning: " + hex + ":3: record type 03")) << r.err;
    EXPECT_TRUE(r.err.ends_with("quellmark-cli: --strict: 1 finding in " + hex +
                                ", so the download does not start\n"))
        << r.err;
    EXPECT_EQ(r.err.find("/dev/does-not-exist"), std::string::npos) << "the port is never tried";

    // A file that cannot be read is a reason to refuse as well.
    const ProgramRun missing =
        runCli({"--strict", "--port", "/dev/does-not-exist", "anywhere", dir.file("none.hex")});
    EXPECT_TRUE(missing.exit.exitedWith(kExitNotStarted));
    EXPECT_EQ(missing.out, "");
    // The read error comes first and the refusal second. The refusal gives no number of findings,
    // as there was no file to check.
    EXPECT_EQ(missing.err, "quellmark-cli: cannot open " + dir.file("none.hex") +
                               ": No such file or directory\n"
                               "quellmark-cli: --strict: the download does not start\n");
}

// The case from the production line: objcopy ends its file with a start
// record. The check says beforehand where the download stops, and it does.
TEST(QuellmarkCliPreflight, ObjcopyStartRecordStopsWhereTheCheckSays)
{
    const std::optional<std::string> objcopy = installedProgram("objcopy");
    // GTEST_SKIP returns from the test, so the optional is dereferenced below only when it holds a
    // path.
    if (!objcopy)
        GTEST_SKIP() << "objcopy is not installed: install the Debian package binutils "
                        "(scripts/install-deps.sh does)";
    TempFolder dir;
    std::string program;
    // The cast keeps the low byte, so the last value, 99 * 7 = 693, becomes B5 hex.
    for (unsigned i = 0; i < 100; ++i)
        program.push_back(static_cast<char>(i * 7));
    const std::string bin = dir.write("app.bin", program);
    const std::string hex = dir.file("app.hex");
    // --change-addresses moves the start address along with the data, here to 8000, and a start
    // address other than 0 is what makes objcopy write the start record.
    const ProgramRun made =
        runToEnd(*objcopy, {"-I", "binary", "-O", "ihex", "--change-addresses=0x8000", bin, hex}, 30s);
    ASSERT_TRUE(made.exit.exitedWith(0)) << made.err;

    const ProgramRun check = runCli({"check", "anywhere", hex});
    EXPECT_TRUE(check.exit.exitedWith(kExitFailed));
    // "PATH:LINE: record type 03 ..."
    ASSERT_TRUE(check.out.starts_with(hex + ":")) << check.out;
    const long stopLine = std::stol(check.out.substr(hex.size() + 1));
    EXPECT_NE(check.out.find(hex + ":" + std::to_string(stopLine) + ": record type 03"), std::string::npos)
        << check.out;

    Download d({"anywhere", hex});
    EXPECT_TRUE(d.cli.exit.exitedWith(kExitFailed)) << d.cli.out << d.cli.err;
    EXPECT_TRUE(d.cli.err.starts_with("quellmark-cli: warning: " + hex + ":" + std::to_string(stopLine) +
                                      ": record type 03"))
        << d.cli.err;
    EXPECT_TRUE(d.cli.out.ends_with("Line " + std::to_string(stopLine - 1) +
                                    "   ok\n\n*************************************\n"
                                    "     There is an error in the Hex-File !\n"
                                    "*************************************\n"))
        << d.cli.out;
    EXPECT_FALSE(d.report["eofReceived"].toBool());
}

// An end-of-file record with an address (valid Intel-hex) is answered FF, not
// what its checksum field says; the target has started the program by then,
// so the second sending finds nobody. The check says so, and so it goes.
TEST(QuellmarkCliPreflight, EndOfFileRecordWithAnAddressEndsWithoutAnAnswerAsTheCheckSays)
{
    TempFolder dir;
    // 12 + 34 + 01 is 47 hex, so B9 is the correct checksum. With address 0000, as in kEof, the
    // field is FF and agrees with the target's answer; only the address makes the difference.
    const std::string hex = dir.write("app.hex", kTwoRecords + ":00123401B9\r\n");
    const std::string noAnswer = "No checksum byte received from the microcontroller !";

    const ProgramRun check = runCli({"check", "anywhere", hex});
    EXPECT_TRUE(check.exit.exitedWith(kExitFailed));
    EXPECT_TRUE(check.out.starts_with(hex + ":3: the end-of-file record's checksum field is B9, but the target "
                                            "answers FF: the loader sends the record again, but the target has "
                                            "already started the program and answers no more, so the download "
                                            "ends with \"" + noAnswer + "\"\n"))
        << check.out;

    Download d({"anywhere", hex});
    EXPECT_TRUE(d.cli.exit.exitedWith(kExitFailed)) << d.cli.out << d.cli.err;
    EXPECT_TRUE(d.cli.out.ends_with("I'll try that line again ! \n*************************************\n\n"
                                    "*************************************\n     " + noAnswer +
                                    "\n*************************************\n"))
        << d.cli.out;
    // The target took the record at the first sending, although the download is reported as
    // failed. The repeat adds nothing to its count: two data records and one end of file make 3.
    EXPECT_TRUE(d.report["eofReceived"].toBool());
    EXPECT_EQ(d.report["records"].toInt(), 3);
}

}  // namespace
