/*
 * Drives the Connect button's handler on a Serial over scripted parts and checks what it leaves
 * behind: port state, button caption, upload enabling, bytes sent, display text and error reports.
 * The same click connects or disconnects depending on whether the port is open, so the order of
 * clicks within a test matters. The disconnect tests hold the port's output queue and script the
 * event pump, which makes the number of waits before closing exact.
 */
#include "link_fixture.h"

namespace {

using ConnectionTest = LinkFixture;

struct AfterClick {
    bool open;
    const char* caption;
    bool uploadEnabled;
    std::size_t carriageReturns;  // sent on the line so far
    std::size_t clears;           // ESC "[2J" written to the display so far
};

TEST_F(ConnectionTest, ConnectDisconnectConnectAgain)
{
    const AfterClick expected[] = {
        {true, "Disconnect", true, 1, 0},
        {false, "Connect", false, 1, 1},
        {true, "Disconnect", true, 2, 1},
        {false, "Connect", false, 2, 2},
    };
    int click = 0;
    for (const AfterClick& after : expected) {
        serial.cmdConnect_Click();
        ++click;
        SCOPED_TRACE("after click " + std::to_string(click));
        EXPECT_EQ(port.isOpen(), after.open);
        // Fatal, because back() on the next line is undefined for an empty vector; the exact count
        // also shows that each click sets the caption once.
        ASSERT_EQ(controls.captions.size(), static_cast<std::size_t>(click));
        EXPECT_EQ(controls.captions.back(), after.caption);
        EXPECT_EQ(controls.uploadEnabled, after.uploadEnabled);
        // Compares the whole record since the test began, so after click 3 it must be two separate
        // one-byte writes: the disconnect in between sent nothing.
        EXPECT_EQ(port.writes(), std::vector<Bytes>(after.carriageReturns, Bytes{0x0D}));
        EXPECT_EQ(port.display(), std::vector<std::string>(after.clears, "\x1b[2J"));
        EXPECT_EQ(port.focusCount(), click);
    }
    EXPECT_TRUE(reporter.messages.empty());
}

TEST_F(ConnectionTest, PortThatCannotOpenIsReportedAndStaysDisconnected)
{
    port.setPortName("/dev/ttyS1");
    port.failOpen("cannot open /dev/ttyS1: No such file or directory");
    serial.cmdConnect_Click();

    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].title, "Connection Error");
    EXPECT_EQ(reporter.messages[0].icon, MessageIcon::Stop);
    EXPECT_EQ(reporter.messages[0].text,
              "Error Opening Serial Port /dev/ttyS1\r\rError #  2001 - cannot open /dev/ttyS1: No such file or directory");
    EXPECT_FALSE(port.isOpen());
    // A failed open must leave the caption untouched, not set it to "Connect" again.
    EXPECT_TRUE(controls.captions.empty());
    EXPECT_FALSE(controls.uploadEnabled);
    EXPECT_TRUE(port.writes().empty());
    EXPECT_TRUE(port.display().empty());
    EXPECT_EQ(port.focusCount(), 1);

    // Once the port is there, the next click connects as usual.
    port.failOpen("");
    serial.cmdConnect_Click();
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(controls.captions, std::vector<std::string>{"Disconnect"});
}

TEST_F(ConnectionTest, DisconnectLetsQueuedBytesLeaveFirst)
{
    serial.cmdConnect_Click();
    port.holdWrites(true);
    port.writeToLine(Bytes(3000, 0x55));
    bool openWhileDraining = false;
    // Waits are numbered from the start of the test, so the total of 3 below also shows that
    // connecting waited for nothing. The flag is overwritten on each wait and is last read just
    // before the queue drains.
    events.onWait = [&](int call) {
        openWhileDraining = port.isOpen();
        if (call == 3)
            port.drainQueue();
    };
    serial.cmdConnect_Click();

    EXPECT_EQ(events.waits, 3);
    EXPECT_TRUE(openWhileDraining);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(controls.captions.back(), "Connect");
}

TEST_F(ConnectionTest, DisconnectFromAPortThatTakesNothingMoreClosesAfterABoundedWait)
{
    serial.cmdConnect_Click();
    port.holdWrites(true);
    port.writeToLine(Bytes(100, 0x55));
    serial.cmdConnect_Click();

    // No onWait script is set, so the 100 bytes never move and every wait counts as idle.
    EXPECT_EQ(events.waits, Serial::kDrainIdleWaits);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(controls.captions.back(), "Connect");
}

TEST_F(ConnectionTest, DisconnectWaitsForASlowLineThatStillDrains)
{
    serial.cmdConnect_Click();
    port.holdWrites(true);
    port.writeToLine(Bytes(1000, 0x55));
    // 100 bytes leave every 200 waits: far more waits in all than the idle
    // limit, but never that many in a row without progress.
    events.onWait = [&](int call) {
        if (call % 200 == 0)
            port.drainSome(100);
    };
    serial.cmdConnect_Click();

    // 1000 bytes at 100 per 200 waits need 10 steps, the last on wait 2000. The empty queue shows
    // that the close followed a full drain and not the idle limit.
    EXPECT_EQ(events.waits, 2000);
    EXPECT_EQ(port.bytesToWrite(), 0);
    EXPECT_FALSE(port.isOpen());
}

TEST_F(ConnectionTest, UnpluggedPortShowsTheDisconnectedStateAndIsReported)
{
    serial.cmdConnect_Click();
    // No click follows: the change of state and the report come through the port callbacks that
    // the fixture installed.
    port.unplug();

    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(controls.captions, (std::vector<std::string>{"Disconnect", "Connect"}));
    EXPECT_FALSE(controls.uploadEnabled);
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].title, "Connection Error");
    EXPECT_EQ(reporter.messages[0].text, "Error On Serial Port /dev/ttyS1\r\rError #  2006 - the device has gone");

    // The next click connects again.
    serial.cmdConnect_Click();
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(controls.captions.back(), "Disconnect");
}

}  // namespace
