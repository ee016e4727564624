/*
 * Checks how text and numbers from a user become serial port names and line settings. A table of
 * texts goes through parseLineSettings, which must give either all four settings or nothing. Port
 * arguments go through resolvePortArgument, whose results for plain numbers are compared with
 * those of SerialPort::portNameForNumber. That function's own names are pinned separately for
 * Windows and for other systems, so the argument table needs no platform branches.
 */
#include "serial_port.h"

#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <string>

namespace {

// Numbers count from 1 on both platforms. Windows keeps the number, while elsewhere the device
// names count from 0, so 12 becomes "/dev/ttyS11".
TEST(SerialPort, PortNumberNamesThePlatformsDevice)
{
#ifdef _WIN32
    EXPECT_EQ(SerialPort::portNameForNumber(1), "COM1");
    EXPECT_EQ(SerialPort::portNameForNumber(12), "COM12");
#else
    EXPECT_EQ(SerialPort::portNameForNumber(1), "/dev/ttyS0");
    EXPECT_EQ(SerialPort::portNameForNumber(12), "/dev/ttyS11");
#endif
}

struct LineSettingsCase {
    const char* name;
    std::string text;
    // Empty means that the text must be refused as a whole.
    std::optional<LineSettings> expected;
};
void PrintTo(const LineSettingsCase& c, std::ostream* os)
{
    *os << c.name;
}

LineSettings settings(long baud, char parity, int data, int stop)
{
    return LineSettings{baud, parity, data, stop};
}

class LineSettingsCases : public testing::TestWithParam<LineSettingsCase> {};

TEST_P(LineSettingsCases, Parses)
{
    const auto result = parseLineSettings(GetParam().text);
    const auto& expected = GetParam().expected;
    // This has to be an ASSERT: with an EXPECT, a text wrongly refused would go on to dereference
    // an empty optional below.
    ASSERT_EQ(result.has_value(), expected.has_value());
    if (!expected)
        return;
    // Comparing field by field lets a failure name the setting that differs.
    EXPECT_EQ(result->baudRate, expected->baudRate);
    EXPECT_EQ(result->parity, expected->parity);
    EXPECT_EQ(result->dataBits, expected->dataBits);
    EXPECT_EQ(result->stopBits, expected->stopBits);
}

// Parity is accepted in either case but comes back in lower case: "115200,E,7,2" gives 'e'. The
// refused texts mark the limits: exactly four fields, a rate above zero written in digits alone, 5
// to 8 data bits, and 1 or 2 stop bits. The huge rate has 23 digits, more than a 64-bit integer
// holds, and must be refused rather than wrapped or clamped.
INSTANTIATE_TEST_SUITE_P(
    Texts, LineSettingsCases,
    testing::Values(
        LineSettingsCase{"standard", "9600,n,8,1", settings(9600, 'n', 8, 1)},
        LineSettingsCase{"upper_parity", "115200,E,7,2", settings(115200, 'e', 7, 2)},
        LineSettingsCase{"mark_space_odd", "300,M,5,1", settings(300, 'm', 5, 1)},
        LineSettingsCase{"odd", "1200,o,6,1", settings(1200, 'o', 6, 1)},
        LineSettingsCase{"space", "2400,s,8,2", settings(2400, 's', 8, 2)},
        LineSettingsCase{"empty", "", std::nullopt},
        LineSettingsCase{"rate_only", "9600", std::nullopt},
        LineSettingsCase{"three_fields", "9600,n,8", std::nullopt},
        LineSettingsCase{"five_fields", "9600,n,8,1,1", std::nullopt},
        LineSettingsCase{"zero_rate", "0,n,8,1", std::nullopt},
        LineSettingsCase{"negative_rate", "-9600,n,8,1", std::nullopt},
        LineSettingsCase{"plus_sign", "+9600,n,8,1", std::nullopt},
        LineSettingsCase{"junk_in_rate", "96x0,n,8,1", std::nullopt},
        LineSettingsCase{"huge_rate", "99999999999999999999999,n,8,1", std::nullopt},
        LineSettingsCase{"unknown_parity", "9600,x,8,1", std::nullopt},
        LineSettingsCase{"long_parity", "9600,nn,8,1", std::nullopt},
        LineSettingsCase{"nine_data_bits", "9600,n,9,1", std::nullopt},
        LineSettingsCase{"four_data_bits", "9600,n,4,1", std::nullopt},
        LineSettingsCase{"three_stop_bits", "9600,n,8,3", std::nullopt},
        LineSettingsCase{"one_and_a_half_stop_bits", "9600,n,8,1.5", std::nullopt}),
    [](const testing::TestParamInfo<LineSettingsCase>& info) { return std::string(info.param.name); });

TEST(SerialPort, PortArgumentNumberOrDevice)
{
    struct Case {
        const char* argument;
        std::string expected;
    };
    // Only a whole number from 1 up is turned into a device name. "1a", "0", the empty text and a
    // number of 20 digits, too large for 64 bits, come back unchanged, as does a device name.
    const Case cases[] = {
        {"1", SerialPort::portNameForNumber(1)},
        {"12", SerialPort::portNameForNumber(12)},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"ttyUSB0", "ttyUSB0"},
        {"COM3", "COM3"},
        {"1a", "1a"},
        {"0", "0"},
        {"", ""},
        {"99999999999999999999", "99999999999999999999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(resolvePortArgument(c.argument), c.expected);
    }
}

}  // namespace
