// The three download commands: the dialog, the prepared images, the opening
// of the session and every way a command fails to start one.

#include "session_fixture.h"

namespace {

// Pairs of a description and a pattern, separated by bars: three pairs here. The text is compared
// as a whole, so a change to a description breaks the test just as a change to a pattern does.
const char* const kHexFilter =
    "Intel-Hex-File C-51 (*.hex)|*.hex|Intel-Hex-File Ardel (*.h86)|*.h86|All Files (*.*)|*.*";

// One row for each download command. The tests of CommandTest run once per row, so what they
// expect must hold for all three commands.
struct CommandCase {
    const char* name;
    // A pointer to the click method, so that one test body can run any of the commands on the
    // fixture's engine.
    CommandOutcome (BootEngine::*click)();
    std::string prompt;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandTest : public SessionTest, public ::testing::WithParamInterface<CommandCase> {
protected:
    // The path must be given to the dialog before the click, because the command shows the dialog
    // and takes its answer while it runs.
    CommandOutcome run(const std::string& path)
    {
        dialog.choose(path);
        // The parentheses are needed: a call binds tighter than .*, so without them the compiler
        // would try to call the member pointer itself.
        return (engine.*GetParam().click)();
    }
    // One data record and an end-of-file record. It must hold data, because the internal RAM
    // command refuses a file without any.
    std::string validFile() { return writeFile("prog.hex", dataRecord(0, countingBytes(0)) + "\r\n:00000001FF\r\n"); }

    // The state a failed command must leave: nothing but the failure text in the log, and port,
    // menus and timer as before. Zero menu changes asks for more than visible menus, as it also
    // rules out hiding and showing them again. Use it before any session has started in the test,
    // since a started session hides the menus and starts the timer.
    void expectNoSession()
    {
        EXPECT_EQ(log.text(), kFailureText);
        EXPECT_FALSE(engine.running());
        EXPECT_TRUE(menus.visible());
        EXPECT_EQ(menus.changes(), 0);
        EXPECT_EQ(timer.starts(), 0);
        EXPECT_FALSE(port.isOpen());
    }
};

TEST_P(CommandTest, StartsASession)
{
    // Set before the click, because the command builds the line settings from this text when it
    // opens the port: 19200 gives "19200,n,8,1".
    baudRateText = "19200";
    const CommandOutcome outcome = run(validFile());
    EXPECT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.cause.empty());

    EXPECT_EQ(dialog.filter(), kHexFilter);
    EXPECT_EQ(dialog.namesSet(), std::vector<std::string>{""});
    EXPECT_EQ(dialog.openShows(), 1);
    EXPECT_EQ(port.lineSettings(), "19200,n,8,1");
    EXPECT_TRUE(port.isOpen());
    // Starting sends the zero byte alone. The loader or bootstrap bytes follow only once the
    // target has identified itself, which is why idReceived is still false below.
    EXPECT_EQ(port.writes(), std::vector<Bytes>{bytesOf({0x00})});
    // Only the start and the end of the log are compared, as a command may log something of its
    // own between them.
    EXPECT_TRUE(log.text().starts_with(kNl + GetParam().prompt + kNl + kNl));
    EXPECT_TRUE(log.text().ends_with("     Sending the zero byte to the uC... " + kNl));
    EXPECT_FALSE(menus.visible());
    EXPECT_TRUE(timer.running());
    EXPECT_TRUE(engine.running());
    EXPECT_FALSE(engine.session().idReceived);
}

TEST_P(CommandTest, CancelledDialogLeavesTheFailureText)
{
    dialog.cancel();
    const CommandOutcome outcome = (engine.*GetParam().click)();
    EXPECT_FALSE(outcome.started);
    // The flag tells a cancelled dialog from a real failure; both leave the same failure text in
    // the log.
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.cause, "no file chosen");
    expectNoSession();
    EXPECT_EQ(port.openCount(), 0);
}

TEST_P(CommandTest, PortHeldElsewhereLeavesTheFailureTextAndTheNextCommandCanRun)
{
    port.failOpen("Device or resource busy");
    const CommandOutcome outcome = run(validFile());
    EXPECT_FALSE(outcome.started);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_EQ(outcome.cause, "cannot open /dev/ttyS0: Device or resource busy");
    expectNoSession();
    EXPECT_TRUE(port.writes().empty());

    // The second run shows that the failed one left no session behind: a command is refused while
    // the engine is running.
    port.allowOpen();
    EXPECT_TRUE(run(validFile()).started);
}

TEST_P(CommandTest, RefusedZeroByteClosesThePortAgain)
{
    port.failWrites();
    const CommandOutcome outcome = run(validFile());
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(outcome.cause, "cannot write to the port");
    expectNoSession();
    // The write fails when the port is already open, so the command has to close it itself. One
    // open and one close show that it does; otherwise the port would stay held.
    EXPECT_EQ(port.openCount(), 1);
    EXPECT_EQ(port.closeCount(), 1);

    port.allowWrites();
    EXPECT_TRUE(run(validFile()).started);
    EXPECT_EQ(port.writes(), std::vector<Bytes>{bytesOf({0x00})});
}

TEST_P(CommandTest, ACommandDuringASessionIsRefusedWithoutTouchingIt)
{
    ASSERT_TRUE(run(validFile()).started);
    const std::string before = log.text();
    // No new path is chosen, because the refusal comes before the dialog: its count stays at 1.
    // The log is not touched either, so not even the failure text appears in the running session.
    const CommandOutcome second = (engine.*GetParam().click)();
    EXPECT_FALSE(second.started);
    EXPECT_EQ(log.text(), before);
    EXPECT_EQ(dialog.openShows(), 1);
    EXPECT_TRUE(engine.running());
    EXPECT_TRUE(port.isOpen());
}

// The lambda makes the row's name the suffix of the test name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTest,
    ::testing::Values(
        CommandCase{"mainRam_", &BootEngine::mainRam__Click,
                    "     Select the Main Program to be downloaded in the Internal RAM !"},
        CommandCase{"main_", &BootEngine::main__Click,
                    "     Select the Main Program to be downloaded anywhere in the RAM !"},
        CommandCase{"proper_", &BootEngine::proper__Click,
                    "     Select your proper Bootstrap-File (32 bytes) !"}),
    [](const auto& info) { return std::string{info.param.name}; });

// ---------------------------------------------------------------------------
// Per command

TEST_F(SessionTest, MainOnlyRemembersTheFile)
{
    // The file does not exist and the command still starts, because this mode only stores the
    // path. The other two commands read their file before they open the port, as the next test
    // shows.
    const CommandOutcome outcome = startAnywhere(missingFile());
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(log.text(), "\r\n     Select the Main Program to be downloaded anywhere in the RAM !\r\n\r\n"
                          "     Sending the zero byte to the uC... \r\n");
    EXPECT_EQ(engine.session().filePath, missingFile());
    EXPECT_EQ(engine.session().mode, SessionMode::AnywhereInRam);
    EXPECT_EQ(engine.session().firstLoader, firstLoaderBytes());
}

TEST_F(SessionTest, FilesThatCannotBeOpenedEndTheCommandWithTheSystemReason)
{
    const std::string cause = "cannot open " + missingFile() + ": No such file or directory";

    CommandOutcome outcome = startInternal(missingFile());
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(outcome.cause, cause);
    EXPECT_EQ(log.text(), kFailureText);

    outcome = startProper(missingFile());
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(outcome.cause, cause);
    EXPECT_EQ(log.text(), kFailureText);
    EXPECT_EQ(port.openCount(), 0);
    EXPECT_EQ(timer.starts(), 0);
}

TEST_F(SessionTest, InternalRamNeedsOneTo65536DataBytes)
{
    // The segment record carries two bytes, but they are an address and not program data, so the
    // image stays empty.
    const std::string empty = writeFile("empty.hex", ":020000021000EC\r\n:00000001FF\r\n");
    CommandOutcome outcome = startInternal(empty);
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(outcome.cause, empty + " holds no data bytes");
    EXPECT_EQ(log.text(), kFailureText);

    std::string hex;
    // 4096 records of 16 bytes make exactly 65536, the largest image accepted. One byte more in
    // over.hex goes past the limit.
    for (unsigned i = 0; i < 4096; ++i)
        hex += dataRecord((i * 16) & 0xFFFF, countingBytes(i)) + "\r\n";
    const std::string full = writeFile("full.hex", hex + ":00000001FF\r\n");
    const std::string over = writeFile("over.hex", hex + dataRecord(0, bytesOf({0x01})) + "\r\n");

    // The file that is too large comes first: once full.hex has started a session, a further
    // command would be refused for that reason.
    outcome = startInternal(over);
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(outcome.cause, over + " gives more than 65536 bytes");
    EXPECT_EQ(port.openCount(), 0);

    outcome = startInternal(full);
    ASSERT_TRUE(outcome.started);
    // The loader is given the image size less one, low byte first: 65536 - 1 = FFFF. That is how
    // the largest image still fits in 16 bits.
    EXPECT_EQ(engine.session().firstLoader, firstLoaderBytes(0xFF, 0xFF));
    EXPECT_EQ(engine.session().programImage.size(), 65536u);
}

TEST_F(SessionTest, InternalRamUsesTheIramStartOfTheSettings)
{
    settings.iramStart = Word::fromValue(0xE000);
    ASSERT_TRUE(startInternal(writeFile("p.hex", dataRecord(0, countingBytes(0, 100)) + "\r\n")).started);
    // 100 bytes of image give 99 = 0063, so 63 and 00.
    Bytes expected = firstLoaderBytes(0x63, 0x00);
    // The start address stands in the loader twice, low byte first, at 10-11 and at 30-31. For
    // E000 both places must hold 00 E0.
    expected[10] = expected[30] = 0x00;
    expected[11] = expected[31] = 0xE0;
    EXPECT_EQ(engine.session().firstLoader, expected);
}

TEST_F(SessionTest, ProperSendsTheFirst32BytesOfALongerFile)
{
    // The files gives 20 + 20 bytes, so the cut falls inside the second record: 12 of its bytes
    // are still sent.
    const std::string path = writeFile(
        "boot.hex", dataRecord(0, countingBytes(0, 20)) + "\r\n" + dataRecord(20, countingBytes(20, 20)) + "\r\n");
    ASSERT_TRUE(startProper(path).started);
    receive({0xC5});
    expireAndExpectIdle();

    EXPECT_EQ(port.writes(), (std::vector<Bytes>{bytesOf({0x00}), countingBytes(0, 32)}));
    EXPECT_EQ(log.text(), kNl + "     Select your proper Bootstrap-File (32 bytes) !" + kNl + kNl + kNl +
                              "  Your Bootstrap-File: " + kNl + path + kNl +
                              " is longer than 32 byte !    Sending the first 32 bytes. " + kNl + kNl +
                              kNl + "     Sending the zero byte to the uC... " + kNl + kBrennaBlock +
                              lineBlockText({"     Proper bootstrap file (32 bytes) sent to the uC "}) +
                              lineBlockText({"     The transmission was successful !"}));
}

TEST_F(SessionTest, ProperAfterAFailedMainRunsAsABootstrapFileSession)
{
    // The failed command has already set the mode to AnywhereInRam. The next command must set its
    // own, or the session would go on to wait for an acknowledge that a bootstrap file does not
    // bring.
    port.failOpen("Device or resource busy");
    ASSERT_FALSE(startAnywhere(missingFile()).started);
    EXPECT_EQ(engine.session().mode, SessionMode::AnywhereInRam);

    port.allowOpen();
    ASSERT_TRUE(startProper(writeFile("boot.hex", dataRecord(0, countingBytes(0, 32)) + "\r\n")).started);
    receive({0xC5});
    EXPECT_FALSE(engine.session().ackPending);
    EXPECT_TRUE(log.text().ends_with(
        lineBlockText({"     Proper bootstrap file (32 bytes) sent to the uC "})));
    expireAndExpectIdle();
    EXPECT_EQ(engine.lastVerdict(), Verdict::Success);
    EXPECT_EQ(port.writes(), (std::vector<Bytes>{bytesOf({0x00}), countingBytes(0, 32)}));
}

TEST_F(SessionTest, AfterAVerdictANewSessionCanStart)
{
    ASSERT_TRUE(startAnywhere(missingFile()).started);
    expireAndExpectIdle();
    ASSERT_TRUE(startAnywhere(missingFile()).started);
    // Each session opens the port anew, and the log below holds only the second session's text
    // because a new session starts it afresh.
    EXPECT_EQ(port.openCount(), 2);
    EXPECT_EQ(log.text(), "\r\n     Select the Main Program to be downloaded anywhere in the RAM !\r\n\r\n"
                          "     Sending the zero byte to the uC... \r\n");
}

}  // namespace
