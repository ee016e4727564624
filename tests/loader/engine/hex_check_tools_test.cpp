// The check on hex files made by the tools production lines use: srec_cat
// (Debian package srecord) at 16, 32 and 255 bytes a line with segment and
// linear addresses, and objcopy (binutils), whose files end with a
// start-address record. Files that load right must check clean, with the
// data ranges srec_info reads from them; a start record must be found where
// the record-by-record transfer stops, and a line that runs past the end of
// a 64 KiB window (srec_cat's 255-byte lines with linear addresses) where
// the loader's 16-bit address does not follow it.

#include "child_process.h"
#include "hex_check.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kProgramSize = 40000;

// Bytes that are neither counting nor constant, the same on every run.
Bytes programBytes()
{
    Bytes bytes(kProgramSize);
    std::uint32_t state = 12345;
    for (auto& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

struct ToolCase {
    const char* name;
    const char* tool;
    // How to make out.hex from program.bin (and, for objcopy from an ELF
    // file, the step before).
    std::vector<std::vector<std::string>> steps;
    std::size_t lineBytes;  // data bytes on the longest line
    unsigned addressType;   // 02 segment, 04 linear
    unsigned startType;     // the start-address record at the end; 0 for none
    std::size_t hole = 0;   // bytes left out of the program
    // A line runs on past 0x10000, as linear addresses allow; the loader
    // counts the address in 16 bits and puts the rest at the window's start.
    bool crossesWindow = false;

    friend void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }
};

// 256 bytes left out just past the 64 KiB boundary, where the addresses go
// on in a new segment.
constexpr std::size_t kHole = 256;

std::vector<std::string> srecCat(std::size_t lineBytes, bool segments, bool hole = false)
{
    std::vector<std::string> args{"program.bin", "-binary", "-offset", "0xC000"};
    if (hole)
        args.insert(args.end(), {"-exclude", "0x10000", "0x10100"});
    args.insert(args.end(), {"-o", "out.hex", "-intel", "-Output_Block_Size=" + std::to_string(lineBytes)});
    if (segments)
        args.push_back("-address-length=3");
    return args;
}

std::vector<ToolCase> toolCases()
{
    std::vector<ToolCase> cases;
    static const char* const names[2][3] = {
        {"srec_cat_linear_16", "srec_cat_linear_32", "srec_cat_linear_255"},
        {"srec_cat_segment_16", "srec_cat_segment_32", "srec_cat_segment_255"}};
    const std::size_t sizes[] = {16, 32, 255};
    for (int segments = 0; segments < 2; ++segments)
        for (int i = 0; i < 3; ++i)
            cases.push_back({names[segments][i], "srec_cat", {srecCat(sizes[i], segments == 1)}, sizes[i],
                             segments == 1 ? 0x02u : 0x04u, 0, 0, segments == 0 && sizes[i] == 255});
    cases.push_back(
        {"srec_cat_linear_with_a_hole", "srec_cat", {srecCat(32, false, true)}, 32, 0x04, 0, kHole});
    cases.push_back({"objcopy_segment_start",
                     "objcopy",
                     {{"-I", "binary", "-O", "ihex", "--change-addresses=0xC000", "program.bin", "out.hex"}},
                     16,
                     0x02,
                     0x03});
    cases.push_back({"objcopy_elf_linear_start",
                     "objcopy",
                     {{"-I", "binary", "-O", "elf32-little", "--change-addresses=0x120000",
                       "--set-start=0x120010", "program.bin", "program.elf"},
                      {"-O", "ihex", "program.elf", "out.hex"}},
                     16,
                     0x04,
                     0x05});
    return cases;
}

// What srec_info reads as the data ranges of a file.
std::vector<AddressRange> srecInfoRanges(const std::string& program, const std::string& file)
{
    const ProgramRun info = runToEnd(program, {file, "-intel"}, 30s);
    EXPECT_TRUE(info.exit.exitedWith(0)) << info.err;
    // "Data:   00C000 - 015C3F", further ranges on the lines below.
    std::vector<AddressRange> ranges;
    const std::size_t data = info.out.find("Data:");
    EXPECT_NE(data, std::string::npos) << info.out;
    std::istringstream lines(info.out.substr(data == std::string::npos ? 0 : data + 5));
    std::string line;
    while (std::getline(lines, line)) {
        unsigned long long first = 0;
        unsigned long long last = 0;
        if (std::sscanf(line.c_str(), " %llx - %llx", &first, &last) == 2)
            ranges.push_back({first, last});
    }
    return ranges;
}

HexCheck checkPath(const std::string& path, CheckMode mode, std::uint16_t iramStart = kDefaultIramStart)
{
    std::ifstream in(path, std::ios::binary);
    return checkHexFile(in, mode, kFindingsKept, iramStart);
}

std::string texts(const HexCheck& c)
{
    std::string text;
    for (const HexFinding& f : c.findings)
        text += std::to_string(f.line) + ": " + f.text + "\n";
    return text;
}

class HexToolFiles : public ::testing::TestWithParam<ToolCase> {};

TEST_P(HexToolFiles, CheckTellsWhatTheDownloadWillDo)
{
    const ToolCase& c = GetParam();
    const std::optional<std::string> tool = installedProgram(c.tool);
    const std::optional<std::string> srecInfo = installedProgram("srec_info");
    if (!tool || !srecInfo)
        GTEST_SKIP() << c.tool << " or srec_info is not installed: install the Debian packages srecord and "
                        "binutils (scripts/install-deps.sh does)";

    TempFolder dir;
    dir.writeBytes("program.bin", programBytes());
    for (std::vector<std::string> step : c.steps) {
        for (std::string& arg : step)
            if (arg == "program.bin" || arg == "program.elf" || arg == "out.hex")
                arg = dir.file(arg);
        const ProgramRun made = runToEnd(*tool, step, 60s);
        ASSERT_TRUE(made.exit.exitedWith(0)) << c.tool << " failed:\n" << made.err;
    }
    const std::string hex = dir.file("out.hex");
    const std::uint64_t dataBytes = kProgramSize - c.hole;

    // The lines are as long as asked, and the file uses the addressing meant.
    {
        const HexSummary s = checkPath(hex, CheckMode::InternalRam).summary;
        EXPECT_GT(s.records[c.addressType], 0) << "no type " << c.addressType << " records";
        EXPECT_EQ(s.records[c.addressType == 0x02 ? 0x04 : 0x02], 0);
        EXPECT_EQ(s.records[c.startType == 0x03 ? 0x05 : 0x03], 0);
        std::ifstream in(hex);
        std::string line;
        std::size_t longest = 0;
        while (std::getline(in, line))
            if (line.size() > 9 && line.substr(7, 2) == "00")
                longest = std::max<std::size_t>(longest, std::stoul(line.substr(1, 2), nullptr, 16));
        EXPECT_EQ(longest, c.lineBytes);
    }

    const HexCheck anywhere = checkPath(hex, CheckMode::AnywhereInRam);
    EXPECT_FALSE(anywhere.readError);
    EXPECT_EQ(anywhere.summary.dataBytes, dataBytes);
    if (c.crossesWindow) {
        ASSERT_EQ(anywhere.findingCount, 1) << texts(anywhere);
        EXPECT_EQ(anywhere.findings.front().kind, HexFinding::Kind::WindowCrossed);
        EXPECT_NE(anywhere.summary.addresses, srecInfoRanges(*srecInfo, hex));
    } else if (c.startType == 0) {
        EXPECT_EQ(anywhere.summary.addresses, srecInfoRanges(*srecInfo, hex));
        EXPECT_TRUE(anywhere.clean()) << texts(anywhere);
        EXPECT_EQ(anywhere.summary.endOfFileLine, anywhere.summary.lines);
    } else {
        EXPECT_EQ(anywhere.summary.addresses, srecInfoRanges(*srecInfo, hex));
        // The start record comes just before the end-of-file record: every
        // data byte is sent, then the transfer stops.
        ASSERT_EQ(anywhere.findingCount, 1) << texts(anywhere);
        const HexFinding& f = anywhere.findings.front();
        EXPECT_EQ(f.kind, HexFinding::Kind::UnsupportedType);
        EXPECT_EQ(f.line, anywhere.summary.lines - 1);
        EXPECT_NE(f.text.find(c.startType == 0x03 ? "record type 03 (start segment address)"
                                                  : "record type 05 (start linear address)"),
                  std::string::npos)
            << f.text;
        EXPECT_NE(f.text.find("the line after it, the end-of-file record, is never sent"), std::string::npos);
    }

    // The internal RAM takes the same file whole, its start address unused,
    // at an IRAM start of C000, where the files begin; only a hole in the
    // addresses, or a file that begins beyond the first 64 KiB, makes the
    // image differ from the file.
    const HexCheck internal = checkPath(hex, CheckMode::InternalRam, 0xC000);
    EXPECT_EQ(internal.summary.dataBytes, dataBytes);
    std::vector<HexFinding::Kind> expected;
    if (internal.summary.addresses.front().first != 0xC000)
        expected.push_back(HexFinding::Kind::NotAtIramStart);
    if (c.hole > 0)
        expected.push_back(HexFinding::Kind::NotContiguous);
    std::vector<HexFinding::Kind> found;
    for (const HexFinding& f : internal.findings)
        found.push_back(f.kind);
    EXPECT_EQ(found, expected) << texts(internal);
}

std::string caseName(const ::testing::TestParamInfo<ToolCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Tools, HexToolFiles, ::testing::ValuesIn(toolCases()), caseName);

}  // namespace
