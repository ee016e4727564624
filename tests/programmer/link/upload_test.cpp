/*
 * Checks the upload from choosing the program file to the last byte on a scripted port, with fake
 * windows whose callbacks play the user. cmdUpload_Click runs the whole upload before it returns,
 * so callbacks such as status.onShow and events.onProcess must be set before the call. Clicks,
 * unplugging and queue draining happen inside those callbacks, in the middle of the transfer.
 * Afterwards the tests compare the port's record, the progress values, the reports and the number
 * of times the terminal got the focus.
 */
#include "link_fixture.h"

#include <ostream>

namespace {

class UploadTest : public LinkFixture {
protected:
    // Connects, makes `contents` the program file and clicks "Upload Data" as
    // soon as frmStatus shows.
    void uploadWithClick(const Bytes& contents)
    {
        connect();
        variables.ProgramFile = writeFile("program.bin", contents);
        status.onShow = [this] { status.clickUploadData(); };
        serial.cmdUpload_Click();
    }
};

// The name serves both as the suffix of the test's name and as the printed form of the parameter.
struct UploadCase {
    const char* name;
    Bytes contents;
};
// GoogleTest finds this overload through the parameter's type. Without it, a case would be printed
// as a dump of the object's raw bytes.
void PrintTo(const UploadCase& c, std::ostream* os)
{
    *os << c.name;
}

class UploadContentsTest : public UploadTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadContentsTest, SendsExactlyTheFileBytesWithProgressToTheEnd)
{
    const Bytes& contents = GetParam().contents;
    uploadWithClick(contents);

    EXPECT_EQ(port.writtenBytes(), contents);
    // Capture mode must be off at each write, since it belongs to the verification.
    for (bool capturing : port.captureAtWrite())
        EXPECT_FALSE(capturing);
    const int n = static_cast<int>(contents.size());
    EXPECT_EQ(status.statusText, " Download Status - [" + std::to_string(n) + " Bytes]");
    EXPECT_EQ(status.minimum, 1);
    EXPECT_EQ(status.maximum, n + 1);
    // The bar starts at 1, so an empty file ends at 1 and not at 0, with minimum and maximum both
    // 1. One byte gives the range 1 to 2 and also ends at 1.
    EXPECT_EQ(status.progress, std::max(n, 1));
    EXPECT_EQ(variables.UploadLength, n);
    EXPECT_EQ(controls.filePanel, variables.ProgramFile);
    EXPECT_FALSE(status.visible);
    EXPECT_FALSE(serial.transferring());
    EXPECT_TRUE(reporter.messages.empty());
    EXPECT_GE(port.focusCount(), 1);
}

// The first case holds bytes that text handling would drop or change. The empty file and the
// single byte are the lower limits, and 70000 bytes take many write blocks.
INSTANTIATE_TEST_SUITE_P(Files, UploadContentsTest,
                         ::testing::Values(UploadCase{"ZeroCarriageReturnFF", {0x00, 0x0D, 0xFF, 0x0A, 0x00, 0xFF, 0x0D}},
                                           UploadCase{"OneByte", {0x41}},
                                           UploadCase{"Empty", {}},
                                           UploadCase{"ManyBlocks", patternBytes(70000)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UploadTest, CancelBeforeUploadDataSendsNothing)
{
    connect();
    variables.ProgramFile = writeFile("program.bin", patternBytes(100));
    status.onShow = [this] { status.clickCancel(); };
    serial.cmdUpload_Click();

    EXPECT_EQ(status.shows, 1);
    EXPECT_FALSE(status.visible);
    EXPECT_TRUE(port.writes().empty());
    EXPECT_TRUE(reporter.messages.empty());
    // The focus goes back to the terminal even though nothing was sent.
    EXPECT_GE(port.focusCount(), 1);
}

TEST_F(UploadTest, CancelDuringTransferHidesTheWindowAndTheTransferRunsToTheEnd)
{
    const Bytes contents = patternBytes(5000);
    // Starts at -1 so that the 0 expected below can only come from the callback, which proves that
    // the cancel took place.
    int focusAtCancel = -1;
    std::size_t sentAtCancel = 0;
    events.onProcess = [&](int call) {
        if (call == 2) {
            status.clickCancel();
            focusAtCancel = port.focusCount();
            sentAtCancel = port.writtenCount();
            EXPECT_FALSE(status.visible);
        }
    };
    uploadWithClick(contents);

    EXPECT_LT(sentAtCancel, contents.size());
    // The cancel itself leaves the focus alone. It is given once the transfer has run to its end.
    EXPECT_EQ(focusAtCancel, 0);
    EXPECT_EQ(port.writtenBytes(), contents);
    EXPECT_EQ(status.progress, 5000);
    EXPECT_GE(port.focusCount(), 1);
}

TEST_F(UploadTest, SecondUploadDataClickDuringTransferIsIgnored)
{
    const Bytes contents = patternBytes(3000);
    // The click arrives while the first one is still being served. If it started another upload,
    // the port would record more than the 3000 bytes.
    events.onProcess = [&](int call) {
        if (call == 1)
            status.clickUploadData();
    };
    uploadWithClick(contents);
    EXPECT_EQ(port.writtenBytes(), contents);
}

TEST_F(UploadTest, WriteQueueStaysBounded)
{
    // Written bytes now stay in the port's queue until drainQueue is called, so the link has to
    // wait when the queue fills up.
    port.holdWrites(true);
    // Bytes leave the port only while the link waits for them to.
    events.onWait = [this](int) { port.drainQueue(); };
    const Bytes contents = patternBytes(100000);
    uploadWithClick(contents);

    EXPECT_EQ(port.writtenBytes(), contents);
    // At least one wait proves that the limit was reached; without it the check on the queue's
    // size would say little.
    EXPECT_GT(events.waits, 0);
    // The queue may pass the bound by one block, which allows for a block written while the queue
    // is still just within the bound.
    EXPECT_LE(port.largestQueue(), Serial::kWriteQueueBound + static_cast<std::int64_t>(Serial::kWriteBlockBytes));
}

TEST_F(UploadTest, RefusedWriteStopsTheTransferWithAReport)
{
    connect();
    // Writes count from 0 here: blocks 0 and 1 go out and the third is refused. The report's 512
    // bytes are those two blocks of 256.
    port.failWritesFrom(2);
    variables.ProgramFile = writeFile("program.bin", patternBytes(2000));
    status.onShow = [this] { status.clickUploadData(); };
    serial.cmdUpload_Click();

    EXPECT_EQ(port.writtenCount(), 2 * Serial::kWriteBlockBytes);
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].title, "File Error");
    EXPECT_EQ(reporter.messages[0].icon, MessageIcon::Stop);
    // Two blanks follow the number sign because a code that is not negative carries a leading
    // blank of its own.
    EXPECT_EQ(reporter.messages[0].text,
              "Error Locating Or Sending Specified Download File\r\rError #  2004 - the port /dev/ttyS1 refused the "
              "data after 512 of 2000 bytes (closed or unplugged)");
    EXPECT_FALSE(status.visible);
    EXPECT_FALSE(serial.transferring());
}

TEST_F(UploadTest, UnpluggedPortStopsTheTransfer)
{
    // Events are processed once after each block, so unplugging in the third call leaves three
    // blocks, 768 of the 4000 bytes, written.
    events.onProcess = [this](int call) {
        if (call == 3)
            port.unplug();
    };
    uploadWithClick(patternBytes(4000));
    EXPECT_EQ(port.writtenCount(), 3 * Serial::kWriteBlockBytes);
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].text.rfind("Error Locating Or Sending Specified Download File\r\rError #  2004 - ", 0),
              0u);
}

TEST_F(UploadTest, WithoutProgramFileTheDialogComesFirst)
{
    connect();
    // The .h86 file is sent byte for byte; its records are not interpreted.
    const std::string chosen = writeFile("chosen.h86", {':', '0', '0', 0x0D, 0x0A});
    dialog.choose(chosen);
    status.onShow = [this] { status.clickUploadData(); };
    serial.cmdUpload_Click();

    EXPECT_EQ(dialog.openShows(), 1);
    EXPECT_EQ(dialog.title(), "Open Program File");
    EXPECT_EQ(dialog.namesSet(), std::vector<std::string>{"*.bin"});
    EXPECT_EQ(dialog.filter(), "(*.bin)|*.bin|(*.h86)|*.h86|(*.hex)|*.hex|(*.*)|*.*");
    EXPECT_EQ(variables.ProgramFile, chosen);
    EXPECT_EQ(controls.filePanel, chosen);
    EXPECT_EQ(port.writtenBytes(), (Bytes{':', '0', '0', 0x0D, 0x0A}));
}

TEST_F(UploadTest, CancelledDialogEndsSilentlyWithFocus)
{
    connect();
    dialog.cancel();
    serial.cmdUpload_Click();

    EXPECT_EQ(status.shows, 0);
    EXPECT_TRUE(variables.ProgramFile.empty());
    EXPECT_TRUE(reporter.messages.empty());
    // Cancelling the dialog still returns the focus, unlike the missing file in the next test.
    EXPECT_EQ(port.focusCount(), 1);
}

TEST_F(UploadTest, MissingProgramFileIsReportedWithCodeZero)
{
    connect();
    variables.ProgramFile = missingFile();
    serial.cmdUpload_Click();

    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].title, "File Error");
    // Code 0 with an empty description: the text ends right after the dash and its blank.
    EXPECT_EQ(reporter.messages[0].text, "Error Locating Or Reading Specified Download File\r\rError #  0 - ");
    EXPECT_EQ(status.shows, 0);
    EXPECT_EQ(port.focusCount(), 0);
    EXPECT_EQ(controls.filePanel, "Filename");
}

// There is no connect() here, so UploadProgramFile has to take the number and speed from
// `variables` and open the port itself.
TEST_F(UploadTest, ClosedPortIsConfiguredAndOpenedByTheUpload)
{
    variables.SerialPortNumber = 3;
    variables.BaudRate = "19200";
    const std::string path = writeFile("program.bin", {1, 2, 3});
    status.onShow = [this] { status.clickUploadData(); };
    serial.UploadProgramFile(path);

    EXPECT_EQ(port.openCount(), 1);
    EXPECT_EQ(port.lineSettings(), "19200,n,8,1");
    EXPECT_EQ(port.portName(), SerialPort::portNameForNumber(3));
    EXPECT_EQ(port.writtenBytes(), (Bytes{1, 2, 3}));
    // An opening made for the upload sets no captions on the main window's controls.
    EXPECT_TRUE(controls.captions.empty());
}

TEST_F(UploadTest, PortThatCannotOpenForTheUploadIsReported)
{
    // The port's own text becomes the description after code 2001, and the upload window is not
    // shown.
    port.failOpen("cannot open /dev/ttyS1: Permission denied");
    serial.UploadProgramFile(writeFile("program.bin", {1}));

    EXPECT_EQ(status.shows, 0);
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0].text, "Error Locating Or Sending Specified Download File\r\rError #  2001 - cannot "
                                        "open /dev/ttyS1: Permission denied");
}

}  // namespace
