// Whole bootstrap sessions through the scripted port and the fake timer: the
// identification stage, each mode's road, the acknowledges and the verdicts.

#include "session_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// Identification byte, in a ProperBootstrapFile session (no acknowledge after)

struct IdentificationCase {
    const char* name;
    Bytes input;
    // The log block expected between the zero byte and the bootstrap file.
    std::string block;
    // Selects the verdict only: the bytes sent are the same for known and unknown bytes.
    bool unknown;
};

// The first line tells what was received; the other two are the same for each unknown case.
std::string unknownBlock(const std::string& first)
{
    return framedText({first, "     Transmission error possible !",
                       "     however I'll try to send the 32 bytes"});
}

// Besides the known bytes the table covers the edges of the unknown branch. The byte is shown in
// hex without a leading zero, so 0x0A reads "A" and 0x00 reads "0". An empty read has a text of
// its own. C5 is known when it comes alone, but together with 0x22 in one read it counts as
// unknown, and only the first byte is shown.
std::vector<IdentificationCase> identificationCases()
{
    const std::string unknownByte = "     I have received the unknown identification byte:    0x";
    return {
        {"B5", bytesOf({0xB5}), lineBlockText({"     Identification byte from the Dorsa/Calix received"}), false},
        {"x55", bytesOf({0x55}), lineBlockText({"     Identification byte from the Ardel received"}), false},
        {"A5", bytesOf({0xA5}), kBrennaBlock, false},
        {"C5", bytesOf({0xC5}), kBrennaBlock, false},
        {"x5A", bytesOf({0x5A}),
         lineBlockText({"     Identification byte from the Bootstrap Loader",
                        "     in the Eprom of the Dorsa Evaluation Kit received"}),
         false},
        {"D5", bytesOf({0xD5}),
         lineBlockText({"     Identification byte from the Evrin Evaluation Kit received"}), false},
        {"unknown7F", bytesOf({0x7F}), unknownBlock(unknownByte + "7F"), true},
        {"unknown0AOneDigit", bytesOf({0x0A}), unknownBlock(unknownByte + "A"), true},
        {"unknown00", bytesOf({0x00}), unknownBlock(unknownByte + "0"), true},
        {"emptyRead", Bytes{}, unknownBlock("     Unknown identification byte received !"), true},
        {"twoBytesShowFirst", bytesOf({0xC5, 0x22}), unknownBlock(unknownByte + "C5"), true},
    };
}

void PrintTo(const IdentificationCase& c, std::ostream* os) { *os << c.name; }

// SessionTest also serves the plain TEST_F tests, so the parameter is added here through
// WithParamInterface and not in the fixture.
class IdentificationTest : public SessionTest,
                           public ::testing::WithParamInterface<IdentificationCase> {};

TEST_P(IdentificationTest, LogsTheVariantSendsTheBootstrapFileAndGivesItsVerdict)
{
    const IdentificationCase& c = GetParam();
    // Two records of 16 bytes at addresses 0 and 0x10 carry the values 0x10 to 0x1F and 0x20 to
    // 0x2F, which join into one image of 32 bytes. The end record adds nothing to it.
    const std::string path =
        writeFile("boot.hex", dataRecord(0, countingBytes(0x10)) + "\r\n" +
                                  dataRecord(0x10, countingBytes(0x20)) + "\r\n:00000001FF\r\n");
    ASSERT_TRUE(startProper(path).started);

    // Each answer, even an empty read, leads to the bootstrap file being sent; the byte changes
    // only the log and the verdict.
    port.deliver(c.input);
    EXPECT_TRUE(timer.running());
    EXPECT_EQ(timer.starts(), 1) << "the identification stage leaves the timer alone";
    // The verdict comes with the timer's expiry, so the log can be compared as a whole only after
    // this.
    expireAndExpectIdle();

    const std::string verdict =
        c.unknown ? framedText({"     The transmission can be successful.",
                                "     But the received identification bit was unknown !"})
                  : lineBlockText({"     The transmission was successful !"});
    EXPECT_EQ(log.text(), kNl + "     Select your proper Bootstrap-File (32 bytes) !" + kNl + kNl +
                              kNl + "     Your Bootstrap-File: " + kNl + path + kNl + kNl + kNl +
                              "     Sending the zero byte to the uC... " + kNl + c.block +
                              lineBlockText({"     Proper bootstrap file (32 bytes) sent to the uC "}) +
                              verdict);
    Bytes image = countingBytes(0x10, 32);
    // Two writes in all: in this mode the file itself follows the zero byte, with no first level
    // loader in between.
    EXPECT_EQ(port.writes(), (std::vector<Bytes>{bytesOf({0x00}), image}));
    EXPECT_EQ(engine.lastVerdict(), c.unknown ? Verdict::UnknownIdSuccess : Verdict::Success);
}

INSTANTIATE_TEST_SUITE_P(Bytes, IdentificationTest, ::testing::ValuesIn(identificationCases()),
                         [](const auto& info) { return std::string{info.param.name}; });

// ---------------------------------------------------------------------------
// InternalRam

TEST_F(SessionTest, InternalRamSendsTheImageAfterTheAcknowledge)
{
    // 300 is not a multiple of 16 and does not fit in one byte, so the test covers a short last
    // record and a length with a high byte.
    const Bytes image = countingBytes(0, 300);
    std::string hex;
    for (unsigned address = 0; address < 300; address += 16) {
        // The end is capped at the image's size: the nineteenth record starts at 288 and would run
        // to 304, so it holds 12 bytes.
        const auto end = image.begin() + std::min<unsigned>(address + 16, 300);
        hex += dataRecord(address, Bytes(image.begin() + address, end)) + "\r\n";
    }
    const std::string path = writeFile("iram.hex", hex + ":00000001FF\r\n");

    ASSERT_TRUE(startInternal(path).started);
    receive({0xB5});
    // The zero byte and the first level loader; the image has to wait for the acknowledge 0x22.
    EXPECT_EQ(port.writes().size(), 2u);
    receive({0x22});
    EXPECT_EQ(timer.stops(), 1);
    EXPECT_EQ(timer.starts(), 2) << "the period begins again after the image";
    // The session stops listening as soon as the image is out, while the timer runs on to deliver
    // the verdict.
    EXPECT_EQ(engine.session().mode, SessionMode::Idle);
    receive({0x22});  // nothing more is awaited in this session
    expireAndExpectIdle();

    // The loader carries the image's length less one, low byte first: 300 - 1 = 299 = 0x012B gives
    // 0x2B, 0x01.
    EXPECT_EQ(port.writes(),
              (std::vector<Bytes>{bytesOf({0x00}), firstLoaderBytes(0x2B, 0x01), image}));
    EXPECT_EQ(log.text(),
              kNl + "     Select the Main Program to be downloaded in the Internal RAM !" + kNl + kNl +
                  kNl + "     Main-Program-File (Internal RAM): " + path + kNl + kNl + kNl +
                  "     Sending the zero byte to the uC... " + kNl +
                  lineBlockText({"     Identification byte from the Dorsa/Calix received"}) +
                  lineBlockText({"     First level loader routine sent to the uC "}) +
                  lineBlockText({"     The uC is ready for downloading the Hex-File",
                                 "     in the Internal RAM ..."}) +
                  lineBlockText({"     The transmission was successful !"}));
    EXPECT_EQ(engine.lastVerdict(), Verdict::Success);
}

// In this mode one wrong acknowledge ends the exchange at once; the AnywhereInRam mode goes on
// waiting after one.
TEST_F(SessionTest, InternalRamGivesUpOnAWrongAcknowledge)
{
    const std::string path = writeFile("iram.hex", dataRecord(0, countingBytes(0)) + "\r\n");
    ASSERT_TRUE(startInternal(path).started);
    receive({0xB5});
    receive({0x33});
    EXPECT_EQ(engine.session().mode, SessionMode::Idle);
    receive({0x22});  // too late: the session no longer listens
    expireAndExpectIdle();

    // The image never goes out. The loader was built for 16 bytes, so its length less one is 0x0F,
    // 0x00.
    EXPECT_EQ(port.writes(), (std::vector<Bytes>{bytesOf({0x00}), firstLoaderBytes(0x0F, 0x00)}));
    EXPECT_TRUE(log.text().ends_with(
        lineBlockText({"     First level loader routine sent to the uC "}) +
        framedText({"     Wrong acknowledge byte received from the microcontroller !"})));
    EXPECT_EQ(engine.lastVerdict(), Verdict::WrongAcknowledge);
}

// ---------------------------------------------------------------------------
// AnywhereInRam

TEST_F(SessionTest, AnywhereInRamTransfersAShortFile)
{
    SessionListenerLog listener;
    engine.setListener(&listener);
    // Four records: a segment address, three data bytes, a linear address and the end record. The
    // first three give the "Line n   ok" entries and the last gives the closing message.
    const std::string path = writeFile(
        "prog.hex", ":020000021000EC\r\n:0300300002337A1E\r\n:02000004FFFFFC\r\n:00000001FF\r\n");

    ASSERT_TRUE(startAnywhere(path).started);
    receive({0xC5});
    // The second loader is built from the settings as they stand at the acknowledge.
    settings.syscon = Word::fromValue(0x2345);
    receive({0x22});
    EXPECT_FALSE(menus.visible());
    // 0x55 acknowledges the second loader and starts the transfer, which sends the first record.
    receive({0x55});
    // The controller answers each record with the two's complement of the sum of the bytes it was
    // sent for it, which is not always the checksum in the file. The first record goes out as
    // 0x02, 0x10: the sum is 0x12 and the answer 0xEE, while the file has EC. The data record adds
    // up to 0xE2 and gives 0x1E, 0x04 and 0xFF give 0xFD, and the end record's 0x01 gives 0xFF.
    receive({0xEE});
    receive({0x1E});
    receive({0xFD});
    receive({0xFF});
    EXPECT_TRUE(timer.running());
    expireAndExpectIdle();

    EXPECT_EQ(log.text(),
              "\r\n     Select the Main Program to be downloaded anywhere in the RAM !\r\n\r\n"
              "     Sending the zero byte to the uC... \r\n"
              "\r\n     Identification byte from the Brenna received\r\n"
              "\r\n     First level loader routine sent to the uC \r\n"
              "\r\n     The uC is ready for downloading the second loader routine...\r\n"
              "\r\n     Second loader routine sent.\r\n"
              "\r\n     The uC is ready for downloading the Hex-File\r\n"
              "     anywhere in the RAM ...\r\n"
              "Line 1   ok\r\n"
              "Line 2   ok\r\n"
              "Line 3   ok\r\n"
              "     The whole file has been successfully transmitted \r\n"
              "\r\n     The transmission was successful !\r\n");
    // An address record sends just its type and one address byte. A data record sends its type,
    // then length and address, then the data, as three writes. The end record is its type alone.
    EXPECT_EQ(port.writes(), (std::vector<Bytes>{
                                 bytesOf({0x00}),
                                 firstLoaderBytes(),
                                 buildSecondLoader(settings),
                                 bytesOf({0x02}), bytesOf({0x10}),
                                 bytesOf({0x00}), bytesOf({0x03, 0x00, 0x30}), bytesOf({0x02, 0x33, 0x7A}),
                                 bytesOf({0x04}), bytesOf({0xFF}),
                                 bytesOf({0x01}),
                             }));
    // The expected loader above is built from the same settings, so a fixed byte is needed to
    // prove that the late change went in: 0x45 is the low byte of 0x2345.
    EXPECT_EQ(port.writes()[2][4], 0x45);
    EXPECT_EQ(port.lineSettings(), "9600,n,8,1");
    // The listener hears of the three records that were logged as lines, not of the end record.
    EXPECT_EQ(listener.acknowledged, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(listener.ended, (std::vector<Verdict>{Verdict::Success}));
}

// A wrong byte is neither logged nor answered here: it restarts the period, and a correct 0x22 can
// still follow.
TEST_F(SessionTest, AnywhereInRamWaitsThroughAWrongFirstAcknowledge)
{
    ASSERT_TRUE(startAnywhere(writeFile("prog.hex", ":00000001FF\r\n")).started);
    receive({0xC5});
    const int startsBefore = timer.starts();
    receive({0x33});
    EXPECT_TRUE(engine.session().ackPending);
    EXPECT_TRUE(timer.running());
    EXPECT_EQ(timer.starts(), startsBefore + 1) << "a wrong byte begins a new period";
    EXPECT_EQ(port.writes().size(), 2u);

    receive({0x22});
    // Fatal, because the next line indexes the third write.
    ASSERT_EQ(port.writes().size(), 3u);
    EXPECT_EQ(port.writes()[2], buildSecondLoader(settings));
    // The correct acknowledge sets the line number to 1, ready for the first record.
    EXPECT_EQ(engine.session().lineNumber, 1);
}

// The wrong byte leads to a verdict only because nothing better arrives before the timer runs out.
TEST_F(SessionTest, AnywhereInRamWithoutAcknowledgeEndsWithTheWrongAcknowledgeVerdict)
{
    ASSERT_TRUE(startAnywhere(writeFile("prog.hex", ":00000001FF\r\n")).started);
    receive({0xC5});
    receive({0x33});
    expireAndExpectIdle();
    EXPECT_EQ(log.text(), kNl + "     Select the Main Program to be downloaded anywhere in the RAM !" +
                              kNl + kNl + "     Sending the zero byte to the uC... " + kNl +
                              kBrennaBlock +
                              lineBlockText({"     First level loader routine sent to the uC "}) +
                              framedText({"     Wrong acknowledge byte received from the "
                                          "microcontroller !"}));
    EXPECT_EQ(engine.lastVerdict(), Verdict::WrongAcknowledge);
}

// While the engine waits for 0x55, a further 0x22 is taken as a new request: the second loader
// goes out again and its two log blocks are repeated. The transfer then starts on 0x55 as usual.
TEST_F(SessionTest, AnywhereInRamResendsTheSecondLoaderOnAnother22)
{
    ASSERT_TRUE(startAnywhere(writeFile("prog.hex", ":00000001FF\r\n")).started);
    receive({0xC5});
    receive({0x22});
    receive({0x22});
    receive({0x55});
    receive({0xFF});
    expireAndExpectIdle();

    const Bytes second = buildSecondLoader(settings);
    EXPECT_EQ(port.writes(), (std::vector<Bytes>{bytesOf({0x00}), firstLoaderBytes(), second,
                                                 second, bytesOf({0x01})}));
    const std::string ready =
        lineBlockText({"     The uC is ready for downloading the second loader routine..."}) +
        lineBlockText({"     Second loader routine sent."});
    // Searching for the doubled text proves that the two blocks stand directly one after the
    // other.
    EXPECT_NE(log.text().find(ready + ready), std::string::npos);
    EXPECT_EQ(engine.lastVerdict(), Verdict::Success);
}

TEST_F(SessionTest, AnywhereInRamWrongSecondAcknowledgeKeepsWaiting)
{
    ASSERT_TRUE(startAnywhere(writeFile("prog.hex", ":00000001FF\r\n")).started);
    receive({0xC5});
    receive({0x22});
    receive({0x55, 0x55});  // two bytes are not the acknowledge
    EXPECT_TRUE(engine.session().ackPending);
    // Still three writes: the zero byte and the two loaders, but no record yet.
    EXPECT_EQ(port.writes().size(), 3u);
    expireAndExpectIdle();
    EXPECT_TRUE(log.text().ends_with(
        framedText({"     Wrong acknowledge byte received from the microcontroller !"})));
}

// The line number is set on 0x22 and not on 0x55, so a controller that skips the 0x22 starts its
// transfer with the number left by the session before.
TEST_F(SessionTest, A55RightAfterTheFirstLoaderStartsTheTransferWithTheOldLineNumber)
{
    // A first session leaves lineNumber at 3.
    runToTransfer(":0300300002337A1E\r\n:0300300002337A1E\r\n:00000001FF\r\n");
    receive({0x1E});
    receive({0x1E});
    receive({0xFF});
    expireAndExpectIdle();
    ASSERT_EQ(engine.session().lineNumber, 3);

    // Drops the first session's writes, so that the comparison below covers the second session
    // alone.
    port.clearWrites();
    ASSERT_TRUE(startAnywhere(writeFile("second.hex", ":0300300002337A1E\r\n:00000001FF\r\n")).started);
    receive({0xC5});
    // The 0x55 comes where 0x22 is expected, so no second loader is sent: the record's first byte
    // follows the first loader directly.
    receive({0x55});
    receive({0x1E});
    receive({0xFF});
    expireAndExpectIdle();

    EXPECT_EQ(port.writes(), (std::vector<Bytes>{bytesOf({0x00}), firstLoaderBytes(), bytesOf({0x00}),
                                                 bytesOf({0x03, 0x00, 0x30}),
                                                 bytesOf({0x02, 0x33, 0x7A}), bytesOf({0x01})}));
    EXPECT_TRUE(log.text().ends_with(
        lineBlockText({"     First level loader routine sent to the uC "}) +
        lineBlockText({"     The uC is ready for downloading the Hex-File",
                       "     anywhere in the RAM ..."}) +
        lineOk(3) + "     The whole file has been successfully transmitted " + kNl +
        lineBlockText({"     The transmission was successful !"})));
}

TEST_F(SessionTest, UnknownIdentificationThenSuccessGivesTheCanBeSuccessfulVerdict)
{
    ASSERT_TRUE(startAnywhere(writeFile("prog.hex", ":00000001FF\r\n")).started);
    // 0x7F is not a known byte, yet the session goes on through both loaders as it would with a
    // known one.
    receive({0x7F});
    receive({0x22});
    receive({0x55});
    receive({0xFF});
    expireAndExpectIdle();
    EXPECT_TRUE(log.text().ends_with(
        "     The whole file has been successfully transmitted " + kNl +
        framedText({"     The transmission can be successful.",
                    "     But the received identification bit was unknown !"})));
    // The verdict stays readable after the clean-up, although the flag it was based on has been
    // cleared by then.
    EXPECT_EQ(engine.lastVerdict(), Verdict::UnknownIdSuccess);
    EXPECT_FALSE(engine.session().unknownId) << "cleared by the clean-up";
}

// ---------------------------------------------------------------------------
// Verdicts without an answer

TEST_F(SessionTest, NoControllerGivesTheTransmissionErrorVerdict)
{
    SessionListenerLog listener;
    engine.setListener(&listener);
    ASSERT_TRUE(startAnywhere(writeFile("prog.hex", ":00000001FF\r\n")).started);
    EXPECT_TRUE(engine.running());
    EXPECT_FALSE(menus.visible());
    // No byte was delivered, so the timer alone ends the session, and the expiry picks the verdict
    // from how far the session had come.
    expireAndExpectIdle();

    EXPECT_EQ(log.text(), kNl + "     Select the Main Program to be downloaded anywhere in the RAM !" +
                              kNl + kNl + "     Sending the zero byte to the uC... " + kNl +
                              framedText({"     There was a transmission error ! ",
                                          "      No identification byte received"}));
    // The port is closed exactly once, by the expiry.
    EXPECT_EQ(port.closeCount(), 1);
    EXPECT_EQ(engine.lastVerdict(), Verdict::NoIdentification);
    EXPECT_EQ(listener.ended, (std::vector<Verdict>{Verdict::NoIdentification}));
    EXPECT_FALSE(timer.expire()) << "one expiry per start";
}

TEST_F(SessionTest, MissingChecksumGivesTheNoChecksumVerdict)
{
    runToTransfer(":0300300002337A1E\r\n:00000001FF\r\n");
    // Acknowledges the data record, which sends the end record; the answer to that one never
    // comes.
    receive({0x1E});
    expireAndExpectIdle();
    // The first line keeps its ok, and the failure is logged after it.
    EXPECT_TRUE(log.text().ends_with(
        lineOk(1) + framedText({"     No checksum byte received from the microcontroller !"})));
    EXPECT_EQ(engine.lastVerdict(), Verdict::NoChecksum);
    EXPECT_FALSE(engine.session().checksumPending);
}

TEST_F(SessionTest, OtherNotificationsAndBytesOutsideASessionAreIgnored)
{
    // Delivered before any session has begun, when even a valid identification byte must have no
    // effect.
    receive({0xC5});  // no session: nothing is sent
    EXPECT_TRUE(port.writes().empty());
    // expire() gives false because no session has started the timer.
    EXPECT_FALSE(timer.expire());
    // Empties the input, so that the count of pending bytes below covers only what is delivered
    // later.
    port.readInput();

    ASSERT_TRUE(startAnywhere(writeFile("prog.hex", ":00000001FF\r\n")).started);
    // With an empty callback, a delivered byte stays in the input and the engine does not hear of
    // it. The test can then set the event itself and call COM_OnComm() by hand.
    port.onNotify({});
    port.deliver(bytesOf({0xC5}));
    port.raise(CommEvent::Send);
    engine.COM_OnComm();
    // Only the zero byte from the start of the session; no loader follows.
    EXPECT_EQ(port.writes().size(), 1u);
    EXPECT_EQ(port.pendingInput(), 1u) << "a transmit notification reads nothing";
    EXPECT_FALSE(engine.session().idReceived);
}

// The mode has no acknowledge stage, so 0x22 and 0x55, which would drive the other modes on,
// change nothing once the file is out.
TEST_F(SessionTest, ProperBootstrapFileIgnoresLaterBytes)
{
    // The file is a single record of 32 bytes without an end record, and the session starts all
    // the same.
    ASSERT_TRUE(startProper(writeFile("boot.hex", dataRecord(0, countingBytes(1, 32)) + "\r\n")).started);
    receive({0xC5});
    receive({0x22});
    receive({0x55});
    EXPECT_FALSE(engine.session().ackPending);
    // The zero byte and the bootstrap file, with nothing sent in answer to the later bytes.
    EXPECT_EQ(port.writes().size(), 2u);
    expireAndExpectIdle();
    EXPECT_EQ(engine.lastVerdict(), Verdict::Success);
}

}  // namespace
