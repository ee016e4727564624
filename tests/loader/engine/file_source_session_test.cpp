// The engine with a file source (EnginePorts::files): every command takes the
// file's bytes from the source, once, at the moment it would otherwise open
// the file, and never reads the disk; a source that cannot give the file
// fails the command as a file that cannot be opened does.

#include "session_fixture.h"

#include <map>
#include <optional>

namespace {

// Holds files by the path the dialog gives; none of them is on the disk.
class FakeFileSource final : public FileSource {
public:
    FileContents read(const std::string& path) override
    {
        ++reads;
        const auto file = files.find(path);
        if (file == files.end())
            return {std::nullopt, "cannot open " + path + ": No such file or directory"};
        return {std::string_view(file->second), {}};
    }

    std::map<std::string, std::string> files;
    int reads = 0;
};

class FileSourceSession : public ::testing::Test {
protected:
    FileSourceSession()
    {
        timer.onExpiry([this] { engine.Timer_Timer(); });
        port.onNotify([this] { engine.COM_OnComm(); });
    }

    CommandOutcome start(SessionMode mode, const std::string& path)
    {
        dialog.choose(path);
        switch (mode) {
        case SessionMode::InternalRam: return engine.mainRam__Click();
        case SessionMode::ProperBootstrapFile: return engine.proper__Click();
        default: return engine.main__Click();
        }
    }
    void receive(std::initializer_list<int> values) { port.deliver(bytesOf(values)); }

    const std::string path = "/nowhere/app.hex";
    ScriptedSerialPort port;
    FakeTimer timer;
    RecordingLogSink log;
    RecordingMenuGate menus;
    ScriptedFileDialog dialog;
    DownloadSettings settings;
    std::string baudRateText = "9600";
    FakeFileSource source;
    BootEngine engine{EnginePorts{port, timer, log, menus, dialog, settings, baudRateText, &source}};
};

TEST_F(FileSourceSession, EachCommandTakesTheSourcesBytesOnceWhereItWouldOpenTheFile)
{
    source.files[path] = dataRecord(0, countingBytes(0, 40)) + "\r\n:00000001FF\r\n";

    ASSERT_TRUE(start(SessionMode::InternalRam, path).started);
    EXPECT_EQ(source.reads, 1);
    EXPECT_EQ(engine.session().programImage, countingBytes(0, 40));
    timer.expire();

    ASSERT_TRUE(start(SessionMode::ProperBootstrapFile, path).started);
    EXPECT_EQ(source.reads, 2);
    EXPECT_EQ(engine.session().firstLoader, countingBytes(0, 32));
    timer.expire();

    // The anywhere command reads its file only once the target asks for it.
    ASSERT_TRUE(start(SessionMode::AnywhereInRam, path).started);
    receive({0xC5});
    receive({0x22});
    EXPECT_EQ(source.reads, 2);
    receive({0x55});
    EXPECT_EQ(source.reads, 3);
    const std::vector<Bytes>& writes = port.writes();
    ASSERT_GE(writes.size(), 4u);
    EXPECT_EQ(writes.back(), countingBytes(0, 40));
}

TEST_F(FileSourceSession, AFileTheSourceCannotGiveFailsLikeOneThatCannotBeOpened)
{
    const std::string cause = "cannot open " + path + ": No such file or directory";
    for (const SessionMode mode : {SessionMode::InternalRam, SessionMode::ProperBootstrapFile}) {
        const CommandOutcome outcome = start(mode, path);
        EXPECT_FALSE(outcome.started);
        EXPECT_EQ(outcome.cause, cause);
        EXPECT_EQ(log.text(), kFailureText);
    }
    EXPECT_EQ(port.openCount(), 0);

    ASSERT_TRUE(start(SessionMode::AnywhereInRam, path).started);
    receive({0xC5});
    receive({0x22});
    receive({0x55});
    EXPECT_TRUE(log.text().ends_with(kHexFault)) << log.text();
    EXPECT_EQ(port.writes().size(), 3u) << "nothing after the loaders";
}

}  // namespace
