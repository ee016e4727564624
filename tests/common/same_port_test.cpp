// Two port names for one port: the same device under another name, a network
// port written another way.

#include "same_port.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

struct PortPair {
    const char* name;
    std::string a;
    std::string b;
    bool same;

    // GoogleTest finds this by argument-dependent lookup and prints a failing pair by its name.
    // Without it, the parameter would be printed as raw bytes.
    friend void PrintTo(const PortPair& c, std::ostream* os) { *os << c.name; }
};

class SamePort : public ::testing::TestWithParam<PortPair> {};

TEST_P(SamePort, TellsOnePortFromTwo)
{
    const PortPair& c = GetParam();
    // The answer must not depend on which name comes first, so each pair is asked in both orders.
    // The streamed names tell which order failed.
    EXPECT_EQ(samePort(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(samePort(c.b, c.a), c.same) << c.b << " / " << c.a;
}

// Device names as each system spells them, then network ports.
#ifdef _WIN32
#define DEVICE_PAIRS                                                                     \
    PortPair{"IdenticalDevice", "COM3", "COM3", true},                                   \
        PortPair{"OtherDevice", "COM3", "COM4", false},                                  \
        PortPair{"DeviceNamespaceAndCase", "\\\\.\\COM12", "com12", true},                 \
        PortPair{"LongPathPrefix", "\\\\?\\COM70", "COM70", true},                         \
        PortPair{"ForwardSlashes", "//./COM70", "com70", true},                               \
        PortPair{"ForwardSlashesLongPathPrefix", "//?/COM70", "\\\\.\\COM70", true},       \
        PortPair{"OtherDeviceWithPrefix", "\\\\?\\COM70", "COM71", false},                \
        PortPair{"TrailingDot", "COM7.", "com7", true},                        \
        PortPair{"TrailingColonAndBlank", "COM7:", "\\\\.\\COM7 ", true}
#else
// The pairs sit in a macro because an #ifdef inside the arguments of INSTANTIATE_TEST_SUITE_P,
// itself a macro, is undefined behaviour. The list ends without a comma, as the place that uses it
// adds one. A device that is not plugged in must still match by its path: "/dev/serial/../ttyUSB0"
// comes down to "/dev/ttyUSB0".
#define DEVICE_PAIRS                                                                     \
    PortPair{"IdenticalDevice", "/dev/ttyUSB0", "/dev/ttyUSB0", true},                   \
        PortPair{"OtherDevice", "/dev/ttyUSB0", "/dev/ttyUSB1", false},                  \
        PortPair{"MissingDeviceByItsPath", "/dev/serial/../ttyUSB0", "/dev/ttyUSB0", true}, \
        PortPair{"TwoCharacterDevices", "/dev/null", "/dev/zero", false},                \
        PortPair{"SystemPortName", "null", "/dev/null", true}
#endif

// The last argument turns a pair's name into part of the test's name, so names must be unique here
// and hold only letters, digits and underscores. For network ports, the scheme and the case of the
// host make no difference, while another host or port number does.
INSTANTIATE_TEST_SUITE_P(
    Names, SamePort,
    ::testing::Values(
        DEVICE_PAIRS,
        PortPair{"NetworkSchemeAndHostCase", "rfc2217://Lab:4000", "socket://lab:4000", true},
        PortPair{"NetworkOtherPortNumber", "rfc2217://lab:4000", "rfc2217://lab:4001", false},
        PortPair{"NetworkOtherHost", "socket://lab:4000", "socket://bench:4000", false},
        PortPair{"NetworkIpv6", "socket://[::1]:4000", "socket://[::1]:4000", true},
        PortPair{"NetworkAgainstDevice", "socket://lab:4000", "/dev/ttyUSB0", false}),
    [](const ::testing::TestParamInfo<PortPair>& info) { return std::string(info.param.name); });

#ifndef _WIN32
// What /dev/serial/by-id gives: a symlink to the device.
TEST(SamePortDevices, ASymlinkIsTheDeviceItPointsAt)
{
    TempFolder folder;
    // The null device stands in for a serial adapter, so the test needs no hardware.
    std::filesystem::create_symlink("/dev/null", folder.path() / "by-id");
    EXPECT_TRUE(samePort(folder.file("by-id"), "/dev/null"));
    EXPECT_FALSE(samePort(folder.file("by-id"), "/dev/zero"));

    // Both files hold the same single byte, so a comparison by content would wrongly call them
    // one. Only the link and its target may match.
    const std::string plain = folder.write("plain", "x");
    const std::string other = folder.write("other", "x");
    std::filesystem::create_symlink(plain, folder.path() / "link");
    EXPECT_TRUE(samePort(folder.file("link"), plain));
    EXPECT_FALSE(samePort(plain, other));
}
#endif

}  // namespace
