// The names CreateFile takes for ports on Windows, and the device's data
// path over a pipe whose far end a thread of the test plays: every write
// arrives as one message there, so the test sees how many writes a record
// took.

#include "win32_serial.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(SystemPortPath, TwoDigitComPortsNeedTheDeviceNamespace)
{
    struct Case {
        std::string name;
        std::wstring path;
    };
    const Case cases[] = {
        {"COM1", L"COM1"},
        {"COM9", L"COM9"},
        {"COM10", L"\\\\.\\COM10"},
        {"com123", L"\\\\.\\com123"},
        {"\\\\.\\COM12", L"\\\\.\\COM12"},
        {"COMX1", L"COMX1"},
        {"CNCA0", L"CNCA0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(systemPortPath(c.name), c.path) << c.name;
}

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "win32_serial_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// A pipe in place of a port: the device's end for overlapped calls, the far
// end for a thread's blocking ones, reading one message per write.
class PipeLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        const std::wstring name = L"\\\\.\\pipe\\win32_serial_test_" + std::to_wstring(::GetCurrentProcessId())
                                  + L"_" + std::to_wstring(++serial_);
        near_ = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | (blocking_ ? 0 : FILE_FLAG_OVERLAPPED),
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
        ASSERT_NE(near_, INVALID_HANDLE_VALUE);
        far_ = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(far_, INVALID_HANDLE_VALUE);
        DWORD mode = PIPE_READMODE_MESSAGE;
        ASSERT_TRUE(::SetNamedPipeHandleState(far_, &mode, nullptr, nullptr));
    }

    void TearDown() override
    {
        if (peer_.joinable())
            peer_.join();
        if (far_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(far_);
        const HANDLE handle = device_.stop();
        if (handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle);
        else if (near_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(near_);
    }

    // The far end answers each of `records` messages with one byte and
    // notes each message's size.
    void answer(int records)
    {
        peer_ = std::thread([this, records] {
            char message[256];
            for (int i = 0; i < records; ++i) {
                DWORD got = 0;
                if (!::ReadFile(far_, message, sizeof message, &got, nullptr))
                    return;
                messages_.push_back(static_cast<int>(got));
                const char reply = static_cast<char>(i);
                DWORD sent = 0;
                if (!::WriteFile(far_, &reply, 1, &sent, nullptr))
                    return;
            }
        });
    }

    // Runs the event loop until `done`, looked at as the device reports, or
    // a generous deadline.
    template <typename Done>
    bool runUntil(Done done)
    {
        if (done())
            return true;
        QEventLoop loop;
        const auto check = [&] {
            if (done())
                loop.quit();
        };
        QObject::connect(&device_, &QIODevice::readyRead, &loop, check);
        QObject::connect(&device_, &Win32SerialDevice::transferFailed, &loop, check);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        return done();
    }

    static constexpr int kRecords = 200;
    static inline const QByteArray kRecord = QByteArray(20, '\x5A');
    struct Rhythm {
        int reads = 0;
        int wakeUps = 0;
        qint64 written = 0;
    };

    // kRecords records, each sent from the handler of the answer before:
    // each must reach the far end as one write, and the answers come back
    // in order. bytesWritten is never told from inside write(), where a
    // handler of it could write again.
    void download(Win32SerialDevice::Waits waits, Rhythm& rhythm)
    {
        answer(kRecords);
        device_.start(near_, waits);
        QByteArray received;
        // The handlers go with this call's locals.
        QObject scope;
        QObject::connect(&device_, &QIODevice::readyRead, &scope, [&] {
            received += device_.readAll();
            ++rhythm.reads;
            if (received.size() < kRecords) {
                const qint64 before = rhythm.written;
                device_.write(kRecord);
                EXPECT_EQ(rhythm.written, before);
            }
        });
        QObject::connect(&device_, &QIODevice::bytesWritten, &scope, [&](qint64 bytes) { rhythm.written += bytes; });
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, &scope,
                         [&] { ++rhythm.wakeUps; });
        device_.write(kRecord);
        ASSERT_TRUE(runUntil([&] { return received.size() == kRecords; }));
        peer_.join();

        ASSERT_EQ(messages_.size(), static_cast<std::size_t>(kRecords));
        for (const int size : messages_)
            ASSERT_EQ(size, kRecord.size());
        for (int i = 0; i < kRecords; ++i)
            ASSERT_EQ(received[i], static_cast<char>(i)) << i;
    }

    static inline int serial_ = 0;
    // The device's end opened for blocking calls, as a port that waits in
    // the read is.
    bool blocking_ = false;
    HANDLE near_ = INVALID_HANDLE_VALUE;
    HANDLE far_ = INVALID_HANDLE_VALUE;
    Win32SerialDevice device_;
    std::thread peer_;
    std::vector<int> messages_;
};

// A download's rhythm: a record out, its answer back, the next record from
// the answer's handler. Each record is one write, and each answer wakes the
// event loop once.
TEST_F(PipeLine, EachRecordIsOneWriteAndEachAnswerOneWakeUp)
{
    Rhythm rhythm;
    ASSERT_NO_FATAL_FAILURE(download(Win32SerialDevice::Waits::InEventLoop, rhythm));
    // Some answers come before the loop has gone to sleep and wake nothing;
    // no answer wakes it twice.
    EXPECT_LE(rhythm.wakeUps, kRecords + kRecords / 4) << rhythm.reads << " reads";
}

// The same rhythm waiting in the read: the answer's handler runs from the
// read that brought it, and the event loop is woken only to look at its own
// queue, never for the answer.
class BlockingPipeLine : public PipeLine {
protected:
    BlockingPipeLine() { blocking_ = true; }
};

TEST_F(BlockingPipeLine, EachRecordIsOneWriteAndEachAnswerIsTakenInTheRead)
{
    Rhythm rhythm;
    ASSERT_NO_FATAL_FAILURE(download(Win32SerialDevice::Waits::InRead, rhythm));
    EXPECT_EQ(rhythm.written, kRecords * kRecord.size());
    // The answers never needed the event loop to turn.
    EXPECT_LT(rhythm.wakeUps, 10);
}

TEST_F(BlockingPipeLine, TheBlockingWaitsOfCommandLinePrograms)
{
    answer(1);
    device_.start(near_, Win32SerialDevice::Waits::InRead);
    int told = 0;
    QObject::connect(&device_, &QIODevice::bytesWritten, &device_, [&] { ++told; });
    device_.write("AB", 2);
    ASSERT_TRUE(device_.waitForBytesWritten(30000));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(device_.bytesToWrite(), 0);
    ASSERT_TRUE(device_.waitForReadyRead(30000));
    EXPECT_EQ(device_.readAll(), QByteArray(1, '\0'));
    peer_.join();
    EXPECT_EQ(messages_, std::vector<int>{2});
}

// Stopping with a read waiting hands the handle back at once; started again,
// the device reads and writes as before, also through the blocking waits of
// the command-line programs.
TEST_F(PipeLine, StopsWithAReadWaitingAndStartsAgain)
{
    device_.start(near_);
    const HANDLE handle = device_.stop();
    ASSERT_EQ(handle, near_);
    EXPECT_FALSE(device_.isOpen());

    answer(1);
    device_.start(handle);
    device_.write("AB", 2);
    ASSERT_TRUE(device_.waitForBytesWritten(30000));
    ASSERT_TRUE(device_.waitForReadyRead(30000));
    EXPECT_EQ(device_.readAll(), QByteArray(1, '\0'));
    peer_.join();
    EXPECT_EQ(messages_, std::vector<int>{2});
}

// The far end going away ends the device's transfers with a failure, as an
// adapter pulled out does.
TEST_F(PipeLine, AFarEndThatGoesAwayFailsTheTransfers)
{
    device_.start(near_);
    QString reason;
    QObject::connect(&device_, &Win32SerialDevice::transferFailed, &device_,
                     [&](const QString& why) { reason = why; });
    ::CloseHandle(far_);
    far_ = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(runUntil([&] { return !reason.isEmpty(); }));
}

}  // namespace
