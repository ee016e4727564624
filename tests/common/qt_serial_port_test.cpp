// The serial port adapter over a device of this machine, against a
// pseudo-terminal whose other end the test holds as the board: what waits in
// the line when the port opens, a line that hangs up, and a port that is
// closed or dropped without ever having been opened.

#include "qt_serial_port.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The board's end of a pseudo-terminal; the port opens the other end.
class Board {
public:
    Board()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        char path[256];
        if (::ptsname_r(master_, path, sizeof path) == 0)
            device_ = path;
        termios raw {};
        if (::tcgetattr(master_, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(master_, TCSANOW, &raw);
        }
    }
    ~Board() { hangUp(); }

    const std::string& device() const { return device_; }
    bool say(const std::string& text) const
    {
        return ::write(master_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    void hangUp()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string device_;
};

// Runs the event loop until `done` holds or the deadline passes.
template <typename Done>
bool waitUntil(QtSerialPort& port, Done done, int deadlineMs = 10000)
{
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&port, &QtSerialPort::received, &loop, [&] {
        if (done())
            loop.quit();
    });
    QObject::connect(&port, &QtSerialPort::portError, &loop, [&] {
        if (done())
            loop.quit();
    });
    deadline.start(deadlineMs);
    while (!done() && deadline.isActive())
        loop.exec();
    return done();
}

// The board's last words wait in the line when the port opens (a prompt, the
// answer to the last program's command). Opening drops them; the read that
// woke for them then finds nothing, which is no failure: the next answer
// comes through.
TEST(QtSerialPortOnATerminal, WordsWaitingAtTheOpenAreDroppedAndNoFailure)
{
    Board board;
    ASSERT_FALSE(board.device().empty());
    ASSERT_TRUE(board.say("\r\nOK 3000\r\n> "));
    QtSerialPort port;
    std::string got;
    port.setCommHandler([&] {
        const Bytes bytes = port.readInput();
        got.append(bytes.begin(), bytes.end());
    });
    port.setPortName(board.device());
    port.setLineSettings("115200,n,8,1");
    ASSERT_TRUE(port.open().ok());
    ASSERT_TRUE(board.say("\r\n> "));
    EXPECT_TRUE(waitUntil(port, [&] { return got.size() >= 4 || port.failed(); }));
    EXPECT_FALSE(port.failed()) << port.errorString();
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(got, "\r\n> ");
}

// A line that hangs up is a lost port, told as what happened, not with
// whatever error number an earlier call left.
TEST(QtSerialPortOnATerminal, ALineThatHangsUpIsLostAndSaysSo)
{
    Board board;
    ASSERT_FALSE(board.device().empty());
    QtSerialPort port;
    port.setCommHandler([&] { port.readInput(); });
    port.setPortName(board.device());
    ASSERT_TRUE(port.open().ok());
    board.hangUp();
    EXPECT_TRUE(waitUntil(port, [&] { return port.failed(); }));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.errorString(), "the line hung up");
}

// A program that never opened its port may still close it (leaving by its
// menu) and drop it (its end); so may one whose open failed.
TEST(QtSerialPortOnATerminal, APortNeverOpenedIsClosedAndDroppedSafely)
{
    {
        QtSerialPort port;
        port.close();
        EXPECT_TRUE(port.closing());
        EXPECT_EQ(port.bytesToWrite(), 0);
        port.abort();
    }
    {
        QtSerialPort port;
        port.close();
    }
    {
        QtSerialPort port;
        port.setLineSettings("fast");
        port.startOpen();
        port.close();
    }
    {
        QtSerialPort port;
        port.setPortName("/nonexistent/tty");
        EXPECT_FALSE(port.open().ok());
        port.close();
        port.waitUntilClosed();
    }
}

} // namespace
