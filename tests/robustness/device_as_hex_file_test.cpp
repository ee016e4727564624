// A device chosen as the hex file (a serial port given in place of the file,
// /dev/zero) would block the reading or never end it: every command refuses
// it instead of hanging.

#include "boot_session.h"
#include "fake_timer.h"
#include "recording_log_sink.h"
#include "scripted_file_dialog.h"
#include "scripted_serial_port.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kFailureText = " Operation cancelled !\r\n\r\n or Serial Port used by another application ";
const std::string kHexFileFault = "\r\n*************************************\r\n"
                                  "     There is an error in the Hex-File !\r\n"
                                  "*************************************\r\n";

struct Loader {
    Loader()
    {
        port.onNotify([this] { engine.COM_OnComm(); });
        timer.onExpiry([this] { engine.Timer_Timer(); });
    }

    ScriptedSerialPort port;
    FakeTimer timer;
    RecordingLogSink log;
    RecordingMenuGate menus;
    ScriptedFileDialog dialog;
    DownloadSettings settings;
    std::string baud = "9600";
    BootEngine engine { EnginePorts { port, timer, log, menus, dialog, settings, baud } };
};

TEST(DeviceAsHexFile, InternalRamAndBootstrapCommandsRefuseIt)
{
    for (const bool internal : { true, false }) {
        Loader l;
        l.dialog.choose("/dev/zero");

        const CommandOutcome outcome = internal ? l.engine.mainRam__Click() : l.engine.proper__Click();

        EXPECT_FALSE(outcome.started);
        EXPECT_EQ(outcome.cause, "cannot read /dev/zero: a device, not a file");
        EXPECT_EQ(l.log.text(), kFailureText);
        EXPECT_EQ(l.port.openCount(), 0);
        EXPECT_FALSE(l.timer.running());
    }
}

TEST(DeviceAsHexFile, AnywhereTransferStopsWithTheHexFileFault)
{
    Loader l;
    l.dialog.choose("/dev/zero");
    ASSERT_TRUE(l.engine.main__Click().started);
    l.port.deliver(Bytes { 0xC5 });
    l.port.deliver(Bytes { 0x22 });
    l.port.deliver(Bytes { 0x55 });

    EXPECT_TRUE(l.engine.session().stopped);
    EXPECT_NE(l.log.text().find("anywhere in the RAM ...\r\n" + kHexFileFault), std::string::npos)
        << l.log.text();
    EXPECT_EQ(l.port.writes().size(), 3u); // zero byte and the two loaders: no record
    ASSERT_TRUE(l.timer.expire());
    EXPECT_FALSE(l.engine.running());
    EXPECT_FALSE(l.port.isOpen());
    EXPECT_EQ(l.engine.lastVerdict(), Verdict::None);
}

} // namespace
