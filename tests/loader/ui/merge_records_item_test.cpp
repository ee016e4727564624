// "Merge &records" in "&Download Hex-File": once checked, the engine's own
// merging sends the lines of "&Main program anywhere in the RAM" in records
// of up to 255 data bytes; unchecked, every line alone as ever.

#include "quellmark_fixture.h"

#include <QRegularExpression>

#include <cstdio>
#include <numeric>
#include <vector>

namespace {

// `lines` contiguous 16-byte data lines from 0000 and the end record.
std::string sixteenByteLines(int lines)
{
    std::string text;
    for (int n = 0; n < lines; ++n) {
        const unsigned address = static_cast<unsigned>(n) * 16;
        unsigned sum = 16 + (address >> 8) + (address & 0xFF);
        char field[16];
        std::snprintf(field, sizeof field, ":10%04X00", address);
        text += field;
        for (unsigned i = 0; i < 16; ++i) {
            const unsigned byte = (address + i) & 0xFF;
            sum += byte;
            std::snprintf(field, sizeof field, "%02X", byte);
            text += field;
        }
        std::snprintf(field, sizeof field, "%02X\r\n", (256 - sum % 256) % 256);
        text += field;
    }
    return text + ":00000001FF\r\n";
}

class MergeRecordsItemTest : public QuellmarkTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        QuellmarkTest::SetUp();
        bus().close();
        COM.onNotify([this] { mainform.engine().COM_OnComm(); });
    }

    // Answers the controller's part up to the end of the transfer and returns
    // the data count of each record the file went in.
    std::vector<int> recordLengths()
    {
        BootEngine& engine = mainform.engine();
        COM.deliver(bytesOf({ 0xC5 }));
        COM.deliver(bytesOf({ 0x22 }));
        COM.deliver(bytesOf({ 0x55 }));
        const std::size_t firstRecord = COM.writes().size() - 3;
        while (engine.session().checksumPending && !engine.session().eofSent)
            COM.deliver(bytesOf({ engine.session().expectedChecksum }));
        std::vector<int> lengths;
        const std::vector<Bytes>& writes = COM.writes();
        for (std::size_t i = firstRecord; i + 2 < writes.size(); i += 3)
            if (writes[i] == bytesOf({ 0x00 }))
                lengths.push_back(writes[i + 1].at(0));
        COM.deliver(bytesOf({ engine.session().expectedChecksum }));
        return lengths;
    }
};

TEST_P(MergeRecordsItemTest, CheckedSendsContiguousLinesAsRecordsOfUpTo255Bytes)
{
    const bool merged = GetParam();
    if (merged)
        item(mainform, "merge_")->trigger();
    EXPECT_EQ(item(mainform, "merge_")->isChecked(), merged);

    startAnywhereSession(sixteenByteLines(17));
    const std::vector<int> lengths = recordLengths();
    if (merged)
        EXPECT_EQ(lengths, (std::vector<int> { 240, 32 }));
    else
        EXPECT_EQ(lengths, std::vector<int>(17, 16));

    // The confirmations name the last line of each record.
    ASSERT_TRUE(Timer.expire());
    const QString log = mainform.dialog().text();
    std::vector<int> confirmed;
    static const QRegularExpression confirmation(
        QStringLiteral("^Line (\\d+)   ok$"), QRegularExpression::MultilineOption);
    for (auto match = confirmation.globalMatch(log); match.hasNext();)
        confirmed.push_back(match.next().captured(1).toInt());
    if (merged) {
        EXPECT_EQ(confirmed, (std::vector<int> { 15, 17 }));
    } else {
        std::vector<int> everyLine(17);
        std::iota(everyLine.begin(), everyLine.end(), 1);
        EXPECT_EQ(confirmed, everyLine);
    }
    EXPECT_TRUE(log.endsWith(QStringLiteral("The transmission was successful !\n")));
}

INSTANTIATE_TEST_SUITE_P(MergedOrNot, MergeRecordsItemTest, ::testing::Bool(),
    [](const auto& info) { return info.param ? "merged" : "everyLineAlone"; });

TEST_F(MergeRecordsItemTest, UncheckingGoesBackToEveryLineAlone)
{
    item(mainform, "merge_")->trigger();
    item(mainform, "merge_")->trigger();
    EXPECT_FALSE(item(mainform, "merge_")->isChecked());
    startAnywhereSession(sixteenByteLines(3));
    EXPECT_EQ(recordLengths(), (std::vector<int> { 16, 16, 16 }));
}

} // namespace
