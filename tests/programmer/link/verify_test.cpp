/*
 * Checks the verification, which asks the board for its flash, collects the answer in a fixed
 * buffer and compares it with the program file. cmdVerify_Click waits for events until the dump is
 * complete, cancelled or cut off, so a test sets events.onWait beforehand and delivers the answer
 * from inside the wait. The first five bytes of an answer are skipped, and whatever follows the
 * file's length is ignored. Other tests cover the size limits, the silent endings and the reports
 * for files that cannot be read.
 */
#include "link_fixture.h"

#include <ostream>

namespace {

// The usual five bytes before the dump: the echoed command, a carriage return and a line feed. The
// verification skips them by count, not by content.
const Bytes kLeading{'U', 'F', 'D', 0x0D, 0x0A};

class VerifyTest : public LinkFixture {
protected:
    // The monitor's answer, delivered in pieces of `piece` bytes once the
    // verification waits for it.
    void answerWith(const Bytes& answer, std::size_t piece = 1000)
    {
        // The answer and piece size are captured by value because the callback runs after this
        // function has returned. Delivery happens in the first wait alone, so later waits do not
        // repeat the dump.
        events.onWait = [this, answer, piece](int call) {
            if (call != 1)
                return;
            // The last piece is cut to what is left: 3009 bytes in pieces of 700 make four full
            // pieces and one of 209.
            for (std::size_t at = 0; at < answer.size(); at += piece)
                port.deliver(Bytes(answer.begin() + static_cast<std::ptrdiff_t>(at),
                                   answer.begin() + static_cast<std::ptrdiff_t>(std::min(answer.size(), at + piece))));
        };
    }

    static Bytes dumpOf(const Bytes& flash, const Bytes& leading = kLeading, const Bytes& after = {})
    {
        Bytes all = leading;
        all.insert(all.end(), flash.begin(), flash.end());
        all.insert(all.end(), after.begin(), after.end());
        return all;
    }

    // Expects exactly one report and returns it. ASSERT macros need a void function, so EXPECT is
    // used, and an empty list gets a placeholder to keep front() valid after the failure.
    const ShownMessage& onlyReport()
    {
        EXPECT_EQ(reporter.messages.size(), 1u);
        if (reporter.messages.empty())
            reporter.messages.push_back({"", "", MessageIcon::Stop});
        return reporter.messages.front();
    }
};

TEST_F(VerifyTest, EqualFlashIsReportedWithTheByteCount)
{
    const Bytes contents = patternBytes(3000);
    connect();
    variables.ProgramFile = writeFile("program.bin", contents);
    // The four bytes after the dump stand for the monitor's next prompt and must not affect the
    // result.
    answerWith(dumpOf(contents, kLeading, {0x0D, 0x0A, '>', ' '}), 700);
    serial.cmdVerify_Click();

    EXPECT_EQ(port.writes(), (std::vector<Bytes>{{'U', 'F', 'D'}, {0x0D}}));
    // Capture is already on when the command goes out, so the start of the answer cannot arrive
    // before the link is collecting it.
    EXPECT_EQ(port.captureAtWrite(), (std::vector<bool>{true, true}));
    EXPECT_EQ(port.captureEntries(), 1);
    EXPECT_EQ(port.captureExits(), 1);
    EXPECT_FALSE(port.dataCaptureMode());
    const ShownMessage& report = onlyReport();
    EXPECT_EQ(report.title, "Verification Complete");
    EXPECT_EQ(report.icon, MessageIcon::Information);
    EXPECT_EQ(report.text, "3000 Bytes of Flash Data Verified Correct as Sent\r");
    EXPECT_EQ(variables.ProgramFileLength, 3000);
    EXPECT_FALSE(variables.CaptureActive);
    EXPECT_EQ(verify.shows, 1);
    EXPECT_FALSE(verify.visible);
    EXPECT_EQ(verify.minimum, 1);
    EXPECT_EQ(verify.maximum, 3006);
    // Progress counts the 5 leading bytes and the 3000 of the file, one below the maximum of 3006.
    // The bytes after the dump do not move it.
    EXPECT_EQ(verify.progress, 3005);
    EXPECT_EQ(port.focusCount(), 1);
}

struct DifferenceCase {
    const char* name;
    // The report counts from 1, so index 517 appears as Byte[518].
    std::size_t index;  // 0-based in the file
};
void PrintTo(const DifferenceCase& c, std::ostream* os)
{
    *os << c.name;
}

class VerifyDifferenceTest : public VerifyTest, public ::testing::WithParamInterface<DifferenceCase> {};

TEST_P(VerifyDifferenceTest, FirstDifferenceIsReportedWithPositionAndValues)
{
    const Bytes contents = patternBytes(1000);
    Bytes flash = contents;
    const std::size_t at = GetParam().index;
    // The complement differs from the original for every byte value, so the difference is certain.
    flash[at] = static_cast<std::uint8_t>(~flash[at]);
    // For index 999 there is no room for a second difference, and the check keeps the write inside
    // the buffer.
    if (at + 10 < flash.size())
        flash[at + 10] ^= 0x55;  // only the first difference is reported
    connect();
    variables.ProgramFile = writeFile("program.bin", contents);
    answerWith(dumpOf(flash));
    serial.cmdVerify_Click();

    const ShownMessage& report = onlyReport();
    EXPECT_EQ(report.title, "Verify Error");
    EXPECT_EQ(report.icon, MessageIcon::Stop);
    EXPECT_EQ(report.text, "Retreived Data Not Equal To Binary File Specified\rByte[" + std::to_string(at + 1) + "] Is "
                               + std::to_string(flash[at]) + " Should Be " + std::to_string(contents[at]) + ".\r\r");
    EXPECT_FALSE(verify.visible);
}

INSTANTIATE_TEST_SUITE_P(Positions, VerifyDifferenceTest,
                         ::testing::Values(DifferenceCase{"First", 0}, DifferenceCase{"Middle", 517},
                                           DifferenceCase{"Last", 999}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VerifyTest, LeadingBytesAndBytesAfterTheDumpAreNotExamined)
{
    const Bytes contents{0x00, 0x0D, 0xFF};
    connect();
    variables.ProgramFile = writeFile("program.bin", contents);
    // Leading bytes that look nothing like the echo show that they are skipped by position. With a
    // piece size of 1, each byte comes in its own notification.
    answerWith(dumpOf(contents, {0xFF, 0x00, 0x13, 0x0D, 0x99}, Bytes(50, 0xEE)), 1);
    serial.cmdVerify_Click();

    EXPECT_EQ(onlyReport().text, "3 Bytes of Flash Data Verified Correct as Sent\r");
    // Received bytes are all counted, including the 50 that are not compared: 58.
    EXPECT_EQ(variables.FlashBytesReceived, 5 + 3 + 50);
}

TEST_F(VerifyTest, LabelCountsFromMinusFourToN)
{
    const Bytes contents{0x41, 0x42, 0x43};
    connect();
    variables.ProgramFile = writeFile("program.bin", contents);
    answerWith(dumpOf(contents, kLeading, {'>', ' '}), 1);
    serial.cmdVerify_Click();

    // The first text belongs to the start, before any byte has come. Then the label shows received
    // minus 5: the first byte gives -4, the fifth 0 and the eighth 3. Ten bytes are delivered, but
    // the two after the dump add no label.
    EXPECT_EQ(verify.labels, (std::vector<std::string>{
                                 "Receiving Flash Data [ 0 Bytes]",
                                 "Receiving Flash Data [-4 Bytes]",
                                 "Receiving Flash Data [-3 Bytes]",
                                 "Receiving Flash Data [-2 Bytes]",
                                 "Receiving Flash Data [-1 Bytes]",
                                 "Receiving Flash Data [0 Bytes]",
                                 "Receiving Flash Data [1 Bytes]",
                                 "Receiving Flash Data [2 Bytes]",
                                 "Receiving Flash Data [3 Bytes]",
                             }));
    EXPECT_EQ(verify.maximum, 9);
    EXPECT_EQ(verify.progress, 8);
}

TEST_F(VerifyTest, EventsAreLetThroughEvery250BytesAndAtTheEndOfEachNotification)
{
    const Bytes contents = patternBytes(2000);
    connect();
    variables.ProgramFile = writeFile("program.bin", contents);
    answerWith(dumpOf(contents), 1000);  // 1000, 1000 and 5 bytes
    serial.cmdVerify_Click();

    // Each piece of 1000 bytes lets events through four times on the way and once at its end. The
    // last 5 bytes do not reach 250 and add just the one at the end, 11 in all.
    EXPECT_EQ(events.processed, 4 + 1 + 4 + 1 + 0 + 1);
    EXPECT_EQ(onlyReport().title, "Verification Complete");
}

TEST_F(VerifyTest, CancelDuringTheWaitEndsWithoutReportAndANewVerifyStartsFromZero)
{
    const Bytes contents = patternBytes(100);
    connect();
    variables.ProgramFile = writeFile("program.bin", contents);
    // The first wait brings three bytes of the answer and the second cancels, so the wait ends
    // with a partial dump.
    events.onWait = [this](int call) {
        if (call == 1)
            port.deliver({'U', 'F', 'D'});
        if (call == 2)
            verify.clickCancel();
    };
    serial.cmdVerify_Click();

    EXPECT_TRUE(reporter.messages.empty());
    EXPECT_EQ(serial.completionMarker(), "0");
    EXPECT_FALSE(verify.visible);
    EXPECT_FALSE(port.dataCaptureMode());
    // The count from the abandoned run is kept until the next verification resets it.
    EXPECT_EQ(variables.FlashBytesReceived, 3);
    EXPECT_EQ(port.focusCount(), 1);

    // answerWith delivers in wait number 1, so the fake's counter must start again for the second
    // run.
    events.waits = 0;
    answerWith(dumpOf(contents));
    serial.cmdVerify_Click();
    EXPECT_EQ(serial.completionMarker(), "1");
    EXPECT_EQ(onlyReport().text, "100 Bytes of Flash Data Verified Correct as Sent\r");
    // 5 + 100 bytes. A count carried over from the cancelled run would give 108 and shift the
    // comparison by three bytes.
    EXPECT_EQ(variables.FlashBytesReceived, 105);
}

TEST_F(VerifyTest, ActivateRaisedAgainAfterTheReportDoesNotRequestAgain)
{
    const Bytes contents{1, 2};
    connect();
    variables.ProgramFile = writeFile("program.bin", contents);
    answerWith(dumpOf(contents));
    serial.cmdVerify_Click();
    // Activation can be raised more than once for a window; the command must not be sent again, so
    // the two writes of the first request remain the only ones.
    verify.activateAgain();

    EXPECT_EQ(port.writes().size(), 2u);
    EXPECT_EQ(reporter.messages.size(), 1u);
}

struct SilentCase {
    const char* name;
    bool open;
    bool withFile;
    // Has an effect only when withFile is set.
    bool empty;
};
void PrintTo(const SilentCase& c, std::ostream* os)
{
    *os << c.name;
}

class VerifySilentTest : public VerifyTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(VerifySilentTest, EndsWithoutWindowMessageOrFocus)
{
    const SilentCase& c = GetParam();
    if (c.open)
        connect();
    if (c.withFile)
        variables.ProgramFile = writeFile("program.bin", c.empty ? Bytes{} : Bytes{1, 2, 3});
    // A leftover count shows that the reset to 0 happens even when the verification ends at once.
    variables.FlashBytesReceived = 77;
    serial.cmdVerify_Click();

    EXPECT_EQ(variables.FlashBytesReceived, 0);
    EXPECT_EQ(verify.shows, 0);
    EXPECT_TRUE(reporter.messages.empty());
    EXPECT_TRUE(port.writes().empty());
    EXPECT_EQ(port.focusCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifySilentTest,
                         ::testing::Values(SilentCase{"PortClosed", false, true, false},
                                           SilentCase{"NoProgramFile", true, false, false},
                                           SilentCase{"EmptyProgramFile", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VerifyTest, MissingComparisonFileIsReportedWithCodeZero)
{
    connect();
    variables.ProgramFile = missingFile();
    serial.cmdVerify_Click();

    EXPECT_EQ(onlyReport().title, "File Error");
    EXPECT_EQ(onlyReport().text, "Error Locating Specified Comparison File\r\rError #  0 - ");
    EXPECT_EQ(verify.shows, 0);
    EXPECT_EQ(port.focusCount(), 0);
}

TEST_F(VerifyTest, FileLargerThanTheFlashBufferAllowsIsRefused)
{
    connect();
    // One byte over the limit. The buffer holds 1048576 bytes and 5 go to the leading bytes, which
    // leaves 1048571 for the file.
    variables.ProgramFile = writeFile("big.bin", Bytes(1048572, 0xFF));
    serial.cmdVerify_Click();

    EXPECT_EQ(verify.shows, 0);
    EXPECT_TRUE(port.writes().empty());
    EXPECT_EQ(onlyReport().title, "File Error");
    EXPECT_EQ(onlyReport().icon, MessageIcon::Stop);
    EXPECT_EQ(onlyReport().text, "Program File Too Large To Verify\r\rError #  0 - " + variables.ProgramFile
                                     + " has 1048572 bytes; at most 1048571 bytes of flash can be verified");
}

TEST_F(VerifyTest, ComparisonFileThatIsGoneOrShorterThanMeasuredSaysWhy)
{
    // Between measuring and reading, the file can vanish or shrink.
    const Bytes flash(10, 0x11);
    const std::string shrunk = writeFile("shrunk.bin", {1, 2, 3, 4});
    // Called directly with a measured length of 10 while the file holds 4 bytes, as if it had
    // shrunk after the measuring.
    const VerifyOutcome shorter = CompareFlashWithFile(shrunk, 10, flash.data(), 10);
    // Asserted, because the next lines dereference the optional failure.
    ASSERT_TRUE(shorter.failure);
    EXPECT_EQ(shorter.failure->code, 2003);
    EXPECT_EQ(shorter.failure->description, "cannot read " + shrunk + ": it ends after 4 of 10 bytes");

    const VerifyOutcome gone = CompareFlashWithFile(missingFile(), 10, flash.data(), 10);
    ASSERT_TRUE(gone.failure);
    EXPECT_EQ(gone.failure->code, 2003);
    EXPECT_EQ(gone.failure->description, "cannot open " + missingFile() + ": No such file or directory");
}

TEST_F(VerifyTest, LargestFileVerifiesAndBytesBeyondTheBufferAreDropped)
{
    const Bytes contents = patternBytes(1048571);
    connect();
    variables.ProgramFile = writeFile("largest.bin", contents);
    // Keeps the fake from collecting label texts over a dump of more than a million bytes; the
    // last text is still available in verify.label.
    verify.recordLabels = false;
    // Sixteen pieces of 65536 bytes fill the buffer exactly with the leading bytes and the file.
    // The 70000 bytes after them arrive in two more pieces and find no room.
    answerWith(dumpOf(contents, kLeading, Bytes(70000, 0xAA)), 65536);
    serial.cmdVerify_Click();

    EXPECT_EQ(onlyReport().text, "1048571 Bytes of Flash Data Verified Correct as Sent\r");
    // The count stops at the buffer's size, not at the 1118576 bytes delivered.
    EXPECT_EQ(variables.FlashBytesReceived, 1048576);
    EXPECT_EQ(verify.label, "Receiving Flash Data [1048571 Bytes]");
}

TEST_F(VerifyTest, BytesOutsideAVerificationNeverRunPastTheBuffer)
{
    // A notification with more than the buffer holds, no verification running.
    port.enterDataCaptureMode();
    // 4096 bytes more than the buffer holds, in one notification, so the limit must be kept within
    // a single delivery.
    port.deliver(Bytes(1048576 + 4096, 0x5A));
    EXPECT_EQ(variables.FlashBytesReceived, 1048576);
    // The last cell is filled, so the limit does not cut off a byte too early.
    EXPECT_EQ(variables.FlashBuffer[1048575], 0x5A);
    EXPECT_EQ(verify.labels.size(), 0u);
}

TEST_F(VerifyTest, TransmitNotificationSetsTheThresholdToZero)
{
    port.setTransmitThreshold(16);
    port.raise(CommEvent::Send);
    // A transmit notification switches further ones off by setting the threshold to 0, and lets
    // events through once.
    EXPECT_EQ(port.transmitThreshold(), 0);
    EXPECT_EQ(events.processed, 1);
}

TEST_F(VerifyTest, UnpluggedPortEndsTheWaitWithTheConnectionReportOnly)
{
    connect();
    variables.ProgramFile = writeFile("program.bin", {1, 2, 3});
    events.onWait = [this](int call) {
        if (call == 1)
            port.unplug();
    };
    serial.cmdVerify_Click();

    // The unplugged port makes its own report. The verification ends its wait and adds none, so
    // the user sees a single message.
    EXPECT_EQ(onlyReport().title, "Connection Error");
    EXPECT_FALSE(verify.visible);
    EXPECT_FALSE(port.dataCaptureMode());
}

}  // namespace
