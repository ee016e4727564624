// What the engine tells its listener for a session record: each record put on
// the line (a retry marked as such) and the settings the second-level loader
// was built from.

#include "session_fixture.h"

#include <optional>

namespace {

class RecordingListener final : public SessionListener {
public:
    void recordSent(bool retry) override { sent.push_back(retry); }
    void secondLoaderSent(const DownloadSettings& settings) override { loaderSettings.push_back(settings); }

    std::vector<bool> sent;
    std::vector<DownloadSettings> loaderSettings;
};

class ListenerTest : public SessionTest {
protected:
    ListenerTest() { engine.setListener(&listener); }

    RecordingListener listener;
};

TEST_F(ListenerTest, EveryRecordOnTheLineIsToldOnceAndARetryAsSuch)
{
    const std::string file = dataRecord(0x0100, countingBytes(0)) + "\r\n" + dataRecord(0x0110, countingBytes(16)) +
                             "\r\n:00000001FF\r\n";
    settings.softwareReset = true;
    settings.addrsel1 = Word::fromValue(0x2008);
    runToTransfer(file);
    ASSERT_EQ(listener.loaderSettings.size(), 1u);
    EXPECT_EQ(listener.loaderSettings.front(), settings);
    EXPECT_EQ(listener.sent, (std::vector<bool>{false}));

    receive({0x00});  // wrong: the first record again
    endQuietWait();
    receive({engine.session().expectedChecksum});
    receive({engine.session().expectedChecksum});
    receive({0xFF});
    EXPECT_EQ(listener.sent, (std::vector<bool>{false, true, false, false}));
    expireAndExpectIdle();
    EXPECT_EQ(engine.lastVerdict(), Verdict::Success);
}

TEST_F(ListenerTest, NothingIsToldWhereNoRecordAndNoSecondLoaderGoOut)
{
    ASSERT_TRUE(startInternal(writeFile("iram.hex", dataRecord(0, countingBytes(0)) + "\r\n:00000001FF\r\n")).started);
    receive({0xC5});
    receive({0x22});
    expireAndExpectIdle();
    EXPECT_TRUE(listener.sent.empty());
    EXPECT_TRUE(listener.loaderSettings.empty());

    // A second wrong checksum stops: the retry was the last record sent.
    runToTransfer(dataRecord(0, countingBytes(0)) + "\r\n:00000001FF\r\n");
    receive({0x01});
    endQuietWait();
    receive({0x01});
    expireAndExpectIdle();
    EXPECT_EQ(listener.sent, (std::vector<bool>{false, true}));
}

}  // namespace
