// quellmark-cli --merge-records against virtual-target: a file of about 70 KB
// in 16-byte lines, broken by gaps, address records and a 64 KiB window end,
// reaches the simulated memory whole, in the records the merging rule gives.

#include "child_process.h"
#include "quellmark_cli_e2e.h"
#include "temp_folder.h"
#include "virtual_target_run.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string hex2(unsigned v)
{
    static const char* digits = "0123456789ABCDEF";
    return std::string{digits[(v >> 4) & 0xF], digits[v & 0xF]};
}

std::string hexRecord(unsigned type, unsigned address, const std::vector<std::uint8_t>& data)
{
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    // Appended field by field: a literal + a temporary string gives GCC 12 at
    // -O3 a false -Wrestrict.
    std::string line = ":";
    line += hex2(static_cast<unsigned>(data.size()));
    line += hex2(address >> 8);
    line += hex2(address & 0xFF);
    line += hex2(type);
    for (std::uint8_t v : data) {
        sum += v;
        line += hex2(v);
    }
    return line + hex2((256 - sum % 256) % 256) + "\r\n";
}

// The file, what a standard reader puts where, and the records merging into
// at most 255 bytes must give: runs of contiguous 16-byte lines go out as
// 15 lines (240 bytes) a record and the rest of the run in one more.
class MergedFile {
public:
    void segment(unsigned paragraph)
    {
        endRun();
        text_ += hexRecord(0x02, 0, {static_cast<std::uint8_t>(paragraph >> 8), static_cast<std::uint8_t>(paragraph)});
        base_ = paragraph << 4;
    }

    void linear(unsigned upper)
    {
        endRun();
        text_ += hexRecord(0x04, 0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
        base_ = upper << 16;
    }

    // 16-byte lines from `from` up to `to` (exclusive) in the current window.
    void lines(unsigned from, unsigned to)
    {
        if (from != runEnd_)
            endRun();
        for (unsigned address = from; address < to; address += 16) {
            std::vector<std::uint8_t> data(16);
            for (unsigned i = 0; i < 16; ++i) {
                data[i] = static_cast<std::uint8_t>((base_ + address + i) * 7 + ((base_ + address) >> 9));
                memory_[base_ + address + i] = data[i];
            }
            text_ += hexRecord(0x00, address, data);
            ++runLines_;
        }
        runEnd_ = to;
        // A window's end ends the run even when the next line goes on at 0000.
        if (to == 0x10000)
            endRun();
    }

    std::string finish()
    {
        endRun();
        return text_ + ":00000001FF\r\n";
    }

    const std::map<std::uint32_t, std::uint8_t>& memory() const { return memory_; }
    const std::vector<int>& recordLengths() const { return lengths_; }
    std::size_t dataBytes() const { return memory_.size(); }

private:
    void endRun()
    {
        for (; runLines_ >= 15; runLines_ -= 15)
            lengths_.push_back(240);
        if (runLines_ > 0)
            lengths_.push_back(static_cast<int>(runLines_) * 16);
        runLines_ = 0;
        runEnd_ = ~0u;
    }

    std::string text_;
    std::map<std::uint32_t, std::uint8_t> memory_;
    std::vector<int> lengths_;
    std::uint32_t base_ = 0;
    std::size_t runLines_ = 0;
    unsigned runEnd_ = ~0u;
};

std::vector<std::uint8_t> bytesFromHex(const QString& text)
{
    std::vector<std::uint8_t> bytes;
    for (qsizetype i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(text.mid(i, 2).toUInt(nullptr, 16)));
    return bytes;
}

std::map<std::uint32_t, std::uint8_t> memoryOf(const QJsonObject& report)
{
    std::map<std::uint32_t, std::uint8_t> memory;
    for (const QJsonValue& segment : report["memory"].toArray()) {
        auto address = static_cast<std::uint32_t>(segment["address"].toDouble());
        for (std::uint8_t byte : bytesFromHex(segment["data"].toString()))
            memory[address++] = byte;
    }
    return memory;
}

TEST(QuellmarkCliMergedRecords, A70KBFileArrivesWholeInRecordsOfUpTo255Bytes)
{
    MergedFile file;
    file.segment(0x0000);
    file.lines(0x8000, 0xA000);
    file.lines(0xA080, 0x10000);  // a gap of eight lines; the window ends at FFFF
    file.segment(0x1000);
    file.lines(0x0000, 0x4000);
    file.segment(0x1000);  // the same base again: still a record of its own
    file.lines(0x4000, 0x6000);
    file.lines(0x6100, 0x9000);
    file.linear(0x0002);
    file.lines(0xFF80, 0x10000);
    file.lines(0x0000, 0x0100);  // goes on at 0000 of the same window: a new record
    const std::string hex = file.finish();
    ASSERT_GT(file.dataBytes(), 68'000u);

    TempFolder folder;
    const std::string path = folder.write("70k.hex", hex);
    VirtualTargetRun target(builtProgram(VIRTUAL_TARGET_PATH), {"--mode", "bootstrap"});
    const ProgramRun cli = runToEnd(builtProgram(QUELLMARK_CLI_PATH),
                                    {"--port", target.device(), "--baud", "115200", "--merge-records", "255",
                                     "anywhere", path},
                                    120s);
    const QJsonObject report = target.finish();

    ASSERT_TRUE(cli.exit.exitedWith(kExitSuccess)) << cli.out.substr(0, 2000) << cli.err;
    EXPECT_TRUE(report["errors"].toArray().isEmpty()) << report["errors"].toArray().size();
    EXPECT_TRUE(report["eofReceived"].toBool());
    EXPECT_TRUE(memoryOf(report) == file.memory()) << "the simulated memory differs from the file";

    std::vector<int> lengths;
    for (const QJsonValue& length : report["recordLengths"].toArray())
        lengths.push_back(length.toInt());
    EXPECT_EQ(lengths, file.recordLengths());

    // The log's last confirmation names the last line before the end-of-file
    // record, as it does without merging.
    const auto lineCount = static_cast<long>(std::count(hex.begin(), hex.end(), '\n'));
    EXPECT_TRUE(cli.out.ends_with("Line " + std::to_string(lineCount - 1) + "   ok\n"
                                  "     The whole file has been successfully transmitted \n"
                                  "\n     The transmission was successful !\n"))
        << cli.out.substr(cli.out.size() > 400 ? cli.out.size() - 400 : 0);
}

}  // namespace
