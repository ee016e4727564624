/*
 * Runs modem-line sequences around a serial port's open and close, and checks the exact order of
 * the calls that reach the line. The scripted port notes each call, and the waits go into the same
 * list, so a single comparison covers opening, line changes, pauses, bytes and closing. A port is
 * without modem lines until giveModemLines() is called, which has to happen before open().
 */
#include "boot_entry_port.h"
#include "scripted_serial_port.h"

#include <gtest/gtest.h>

namespace {

using Calls = std::vector<std::string>;

// EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
// value.
ModemSequence sequence(const char* text)
{
    ModemSequenceParse parsed = parseModemSequence(text);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    return parsed.steps;
}

struct Fixture {
    // Declared before port, which is constructed with it and whose wait callback writes to it.
    ScriptedSerialPort line;
    BootEntryPort port;

    // An empty string stands for no sequence and skips the parser. Waits are noted and not slept.
    Fixture(const char* before, const char* after)
        : port(line, *before ? sequence(before) : ModemSequence{}, *after ? sequence(after) : ModemSequence{},
               [this](int ms) { line.note("wait " + std::to_string(ms)); })
    {
    }
};

TEST(BootEntryPort, BeforeRunsBetweenOpenAndTheFirstByteAfterRunsBeforeClose)
{
    Fixture f("dtr=0,rts=1,wait=50,rts=0,wait=0", "dtr=1,wait=10,dtr=0");
    f.line.giveModemLines();
    ASSERT_TRUE(f.port.open());
    f.port.write(Bytes{0x00});
    f.port.close();
    EXPECT_EQ(f.line.calls(), (Calls{"open", "DTR=0", "RTS=1", "wait 50", "RTS=0", "wait 0", "write 00", "DTR=1",
                                     "wait 10", "DTR=0", "close"}));
    EXPECT_TRUE(f.port.afterFailure().empty());
}

TEST(BootEntryPort, WithoutSequencesItIsThePlainPort)
{
    Fixture f("", "");
    ASSERT_TRUE(f.port.open());
    f.port.write(Bytes{0x00});
    f.port.close();
    EXPECT_EQ(f.line.calls(), (Calls{"open", "write 00", "close"}));
}

TEST(BootEntryPort, APortWithoutModemLinesFailsTheOpenBeforeAnythingIsSent)
{
    Fixture f("rts=1", "rts=0");
    const Status opened = f.port.open();
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.reason(), "--before needs the modem control lines DTR and RTS, and this port has none");
    EXPECT_FALSE(f.port.isOpen());
    // Closed again at once, and the after sequence has nothing to act on.
    EXPECT_EQ(f.line.calls(), (Calls{"open", "close"}));
}

TEST(BootEntryPort, AnAfterSequenceAloneOnAPortWithoutModemLinesFailsTheOpenToo)
{
    Fixture f("", "rts=0");
    const Status opened = f.port.open();
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.reason(), "--after needs the modem control lines DTR and RTS, and this port has none");
    // The reason stays readable from the port after open() has returned.
    EXPECT_EQ(f.port.openFailure(), opened.reason());
    EXPECT_FALSE(f.port.isOpen());
    EXPECT_EQ(f.line.calls(), (Calls{"open", "close"}));
}

}  // namespace
