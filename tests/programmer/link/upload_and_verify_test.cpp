// "Upload and verify": the upload, a wait for the line on a fake clock, then
// the verification, each as its own button runs it.

#include "link_fixture.h"

#include <chrono>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The monitor's echo of the verification command, before the dump.
const Bytes kEcho{'U', 'F', 'D', 0x0D, 0x0A};

class UploadAndVerifyTest : public LinkFixture {
protected:
    UploadAndVerifyTest()
    {
        serial.setClock([this] { return now; });
        // Each wait for events lets 10 ms pass; once the verification
        // listens, the monitor answers with the flash it holds.
        events.onWait = [this](int) {
            now += 10ms;
            if (port.dataCaptureMode() && !askedAt) {
                askedAt = now;
                Bytes answer = kEcho;
                answer.insert(answer.end(), flash.begin(), flash.end());
                port.deliver(answer);
            }
        };
    }

    Clock::time_point now{};
    std::optional<Clock::time_point> askedAt;
    Bytes flash;
};

// 960 bytes at 9600 baud are 1 s on the wire (1.03 s with the spare); the
// monitor then gets its settling second before the verification is asked.
TEST_F(UploadAndVerifyTest, VerifiesOnceTheLineHasCarriedTheFileAndSettled)
{
    connect();
    const Bytes contents = patternBytes(960);
    flash = contents;
    variables.ProgramFile = writeFile("program.bin", contents);
    const Clock::time_point start = now;
    status.onShow = [this] { status.clickUploadData(); };
    std::vector<bool> busy;
    serial.UploadAndVerify([&busy](bool on) { busy.push_back(on); });

    EXPECT_EQ(port.writes().back(), Bytes{0x0D});
    Bytes expected = contents;
    expected.insert(expected.end(), kEcho.begin(), kEcho.end() - 1);
    EXPECT_EQ(port.writtenBytes(), expected);
    ASSERT_TRUE(askedAt);
    EXPECT_GE(*askedAt - start, 1030ms + Serial::kSettleTime);
    EXPECT_LT(*askedAt - start, 1030ms + Serial::kSettleTime + 100ms);
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].title, "Verification Complete");
    EXPECT_EQ(reporter.messages[0].text, "960 Bytes of Flash Data Verified Correct as Sent\r");
    EXPECT_EQ(status.shows, 1);
    EXPECT_EQ(verify.shows, 1);
}

// The flash differs: the verification's own report says where.
TEST_F(UploadAndVerifyTest, ADifferentFlashIsReportedAsVerifyReportsIt)
{
    connect();
    const Bytes contents = patternBytes(100);
    flash = contents;
    flash[10] ^= 0xFF;
    variables.ProgramFile = writeFile("program.bin", contents);
    status.onShow = [this] { status.clickUploadData(); };
    serial.UploadAndVerify();
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].text.rfind("Retreived Data Not Equal To Binary File Specified\rByte[11] Is ", 0), 0u)
        << reporter.messages[0].text;
}

// No verification without a whole upload: cancelled before "Upload Data",
// a port that refused the data, a port unplugged while the line settles.
TEST_F(UploadAndVerifyTest, NothingIsVerifiedAfterAnUploadThatDidNotHandOverTheFile)
{
    connect();
    variables.ProgramFile = writeFile("program.bin", patternBytes(2000));
    status.onShow = [this] { status.clickCancel(); };
    serial.UploadAndVerify();
    EXPECT_TRUE(port.writes().empty());
    EXPECT_EQ(verify.shows, 0);

    port.failWritesFrom(2);
    status.onShow = [this] { status.clickUploadData(); };
    serial.UploadAndVerify();
    EXPECT_EQ(verify.shows, 0);
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].title, "File Error");
}

TEST_F(UploadAndVerifyTest, APortUnpluggedWhileTheLineSettlesVerifiesNothing)
{
    connect();
    variables.ProgramFile = writeFile("program.bin", patternBytes(300));
    status.onShow = [this] { status.clickUploadData(); };
    events.onWait = [this](int call) {
        now += 10ms;
        if (call == 5)
            port.unplug();
    };
    serial.UploadAndVerify();
    EXPECT_EQ(verify.shows, 0);
    EXPECT_FALSE(port.isOpen());
}

// The program is on its way out (a signal, the window closing) while the
// line settles: nothing more is asked of the board.
TEST_F(UploadAndVerifyTest, AStopWhileTheLineSettlesVerifiesNothing)
{
    connect();
    variables.ProgramFile = writeFile("program.bin", patternBytes(300));
    status.onShow = [this] { status.clickUploadData(); };
    bool stopping = false;
    events.onWait = [this, &stopping](int call) {
        now += 10ms;
        stopping = call >= 5;
    };
    serial.UploadAndVerify({}, [&stopping] { return stopping; });
    EXPECT_EQ(verify.shows, 0);
    EXPECT_LT(events.waits, 10);
    EXPECT_TRUE(port.isOpen());
}

}  // namespace
