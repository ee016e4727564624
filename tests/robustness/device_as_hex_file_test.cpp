// A device chosen as the hex file (a serial port given in place of the file,
// /dev/zero) would block the reading or never end it: every command refuses
// it instead of hanging.

#include "session_fixture.h"

#include "device_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class DeviceAsHexFile : public SessionTest, public ::testing::WithParamInterface<bool> {};

// true: the internal-RAM command; false: the bootstrap command.
TEST_P(DeviceAsHexFile, CommandRefusesIt)
{
    const CommandOutcome outcome = GetParam() ? startInternal(kDevicePath) : startProper(kDevicePath);

    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(outcome.cause, std::string("cannot read ") + kDevicePath + ": a device, not a file");
    EXPECT_EQ(log.text(), kFailureText);
    EXPECT_EQ(port.openCount(), 0);
    EXPECT_FALSE(timer.running());
}

INSTANTIATE_TEST_SUITE_P(Commands, DeviceAsHexFile, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "InternalRam" : "Bootstrap";
                         });

using DeviceAsAnywhereFile = SessionTest;

TEST_F(DeviceAsAnywhereFile, TransferStopsWithTheHexFileFault)
{
    ASSERT_TRUE(startAnywhere(kDevicePath).started);
    receive({ 0xC5 });
    receive({ 0x22 });
    receive({ 0x55 });

    EXPECT_TRUE(engine.session().stopped);
    EXPECT_NE(log.text().find("anywhere in the RAM ...\r\n" + framedText({ "     There is an error in the Hex-File !" })),
              std::string::npos)
        << log.text();
    EXPECT_EQ(port.writes().size(), 3u); // zero byte and the two loaders: no record
    ASSERT_TRUE(timer.expire());
    EXPECT_FALSE(engine.running());
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(engine.lastVerdict(), Verdict::None);
}

} // namespace
