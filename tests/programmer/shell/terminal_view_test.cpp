/*
 * Drives a terminal widget alone and then with a port attached, checking the byte path in both
 * directions. Key events sent to the view must come out at the far end of the line, and bytes sent
 * from there must reach either the screen or a capture handler. Arrival is asynchronous, so the
 * tests wait by running the Qt event loop until a condition holds or a shared deadline passes.
 */
#include "qt_app.h"
#include "qt_terminal_port.h"
#include "ser2net_run.h"
#include "terminal_view.h"

#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

namespace {

constexpr int kDeadlineMs = 5000;

struct TerminalViewTest : testing::Test {
    // Runs before the members of a derived fixture are built, so the application object exists
    // when TerminalPortTest creates its widget.
    TerminalViewTest() { testApplication(); }
};

TEST_F(TerminalViewTest, EraseInDisplayLeavesAnEmptyScreen)
{
    TerminalView view;
    view.resize(400, 300);
    view.writeToDisplay(QByteArray("abc"));
    EXPECT_EQ(view.screenLine(0), "abc");

    view.writeToDisplay(QByteArray("\x1b[2J"));
    EXPECT_TRUE(view.screenBlank());
}

TEST_F(TerminalViewTest, LinesLeavingTheTopAreKeptUpToTheLimit)
{
    TerminalView view;
    view.resize(400, 300);
    const int rows = view.screenRows();
    for (int i = 0; i < rows + 30; ++i)
        view.writeToDisplay(QByteArray::number(i) + "\r\n");
    // The last line break leaves the cursor on an empty line, so rows + 31 lines exist. With 20
    // rows, numbers 0 to 49 are written, 0 to 30 scroll off and 31 is on top.
    EXPECT_EQ(view.historySize(), 31);
    EXPECT_EQ(view.screenLine(0), QString::number(31));

    view.setHistoryLimit(10);
    EXPECT_EQ(view.historySize(), 10);
    view.setHistoryLimit(0);
    // Raising the limit again must not bring back lines that the limit of 0 dropped.
    view.setHistoryLimit(500);
    EXPECT_EQ(view.historySize(), 0);
}

// A pseudo-terminal stands in for the serial line: the port opens its device,
// the test plays the target on the other end.
class PseudoLine {
public:
    PseudoLine()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        // A failure here leaves device_ empty, which the tests read as the sign to skip.
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        const char* name = ::ptsname(master_);
        if (name)
            device_ = name;
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PseudoLine()
    {
        if (master_ >= 0)
            ::close(master_);
    }
    PseudoLine(const PseudoLine&) = delete;
    PseudoLine& operator=(const PseudoLine&) = delete;

    const std::string& device() const { return device_; }
    // ASSERT_EQ only returns from send(), so after a short write the calling test still goes on.
    void send(const Bytes& bytes) const { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    // What the port has written so far and not yet taken.
    Bytes take()
    {
        // The master is non-blocking, so with nothing waiting read() returns -1 and the result is
        // simply empty.
        std::uint8_t buffer[256];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0)
            received_.insert(received_.end(), buffer, buffer + n);
        Bytes out;
        out.swap(received_);
        return out;
    }
    // Collects until `count` bytes have arrived or the deadline passes.
    Bytes takeAtLeast(std::size_t count)
    {
        // The condition itself does the collecting, while qWaitFor runs events between calls. The
        // result may be shorter than count after the deadline, or longer, so callers compare the
        // whole content.
        Bytes all;
        (void)QTest::qWaitFor(
            [&] {
                const Bytes more = take();
                all.insert(all.end(), more.begin(), more.end());
                return all.size() >= count;
            },
            kDeadlineMs);
        return all;
    }

private:
    int master_ = -1;
    std::string device_;
    Bytes received_;
};

// Members are destroyed in reverse order: the port goes before the view it points to and the line
// whose device it opened.
struct TerminalPortTest : TerminalViewTest {
    PseudoLine line;
    std::unique_ptr<TerminalView> view = std::make_unique<TerminalView>();
    QtTerminalPort port{view.get()};

    void SetUp() override
    {
        if (line.device().empty())
            GTEST_SKIP() << "no pseudo-terminal available";
        view->resize(400, 300);
        port.setPortName(line.device());
        port.setLineSettings("9600,n,8,1");
        const Status opened = port.open();
        ASSERT_TRUE(opened.ok()) << opened.reason();
    }
};

TEST_F(TerminalPortTest, CaptureModeDeliversOneBytePerReadInOrder)
{
    Bytes got;
    int notifications = 0;
    port.setCommHandler([&] {
        ++notifications;
        EXPECT_EQ(port.commEvent(), CommEvent::Receive);
        // One notification may stand for several bytes, so the handler drains the port; the test
        // therefore asks for at least one notification, not one per byte.
        while (port.bytesWaiting() > 0)
            got.push_back(port.readByte());
    });
    port.enterDataCaptureMode();
    // Holds bytes that a terminal or line discipline might alter: NUL, CR, LF, 0xFF, and the erase
    // sequence ESC [2J.
    const Bytes sent = {0x00, 0x0D, 0xFF, 0x0A, 'a', 0x1B, '[', '2', 'J', 'z'};
    line.send(sent);

    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() >= sent.size(); }, kDeadlineMs));
    EXPECT_EQ(got, sent);
    EXPECT_GE(notifications, 1);
    EXPECT_TRUE(view->screenBlank()) << "captured bytes are not shown";
    EXPECT_EQ(port.bytesWaiting(), 0);

    port.leaveDataCaptureMode();
    line.send({'o', 'k'});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->screenLine(0) == "ok"; }, kDeadlineMs));
    EXPECT_EQ(got.size(), sent.size()) << "terminal mode does not notify";
}

TEST_F(TerminalPortTest, TypedKeysGoToTheLine)
{
    QTest::keyClicks(view.get(), "ab");
    QTest::keyClick(view.get(), Qt::Key_Return);
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    QTest::keyClick(view.get(), Qt::Key_Up);
    // Seven bytes: two letters, CR, backspace as 0x08, and the three-byte sequence ESC [ A for the
    // Up key.
    EXPECT_EQ(line.takeAtLeast(7), (Bytes{'a', 'b', 0x0D, 0x08, 0x1B, '[', 'A'}));

    ASSERT_TRUE(port.writeToLine({'U', 'F', 'D'}));
    EXPECT_EQ(line.takeAtLeast(3), (Bytes{'U', 'F', 'D'}));

    port.close();
    QTest::keyClicks(view.get(), "x");
    EXPECT_TRUE(line.take().empty()) << "nothing is sent while the port is closed";
}

// The window's terminal reaches a board on another machine by URL, through
// the real ser2net in front of the pseudo-terminal.
TEST_F(TerminalViewTest, NetworkPortCarriesKeysAndScreenThroughSer2net)
{
    if (!Ser2netRun::installed())
        GTEST_SKIP() << Ser2netRun::kNotInstalled;
    PseudoLine line;
    if (line.device().empty())
        GTEST_SKIP() << "no pseudo-terminal available";
    Ser2netRun server(line.device(), Ser2netRun::Accepter::Rfc2217);
    TerminalView view;
    view.resize(400, 300);
    QtTerminalPort port(&view);
    port.setPortName(server.url());
    port.setLineSettings("19200,n,8,1");
    const Status opened = port.open();
    ASSERT_TRUE(opened.ok()) << opened.reason();

    QTest::keyClicks(&view, "UFD");
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(line.takeAtLeast(4), (Bytes{'U', 'F', 'D', 0x0D}));
    // 0xFF is the telnet command byte, which RFC 2217 connections must escape. Only the text
    // before it is checked on the screen.
    line.send({'r', 'e', 'a', 'd', 'y', 0xFF});
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.screenLine(0).startsWith("ready"); }, kDeadlineMs))
        << view.screenLine(0).toStdString();
    port.close();
    EXPECT_FALSE(port.isOpen());
}

TEST(TerminalPortOpen, MissingDeviceGivesTheSystemsReason)
{
    testApplication();
    TerminalView view;
    QtTerminalPort port(&view);
    port.setPortName("/dev/no-such-serial-device");
    const Status opened = port.open();
    EXPECT_FALSE(opened.ok());
    EXPECT_FALSE(opened.reason().empty());
    EXPECT_FALSE(port.isOpen());
}

}  // namespace
