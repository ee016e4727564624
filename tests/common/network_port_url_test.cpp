#include "network_port_url.h"
#include "serial_port.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace {

struct UrlCase {
    const char* name;
    std::string text;
    // Expected parts when it parses; otherwise a piece of the reason.
    bool parses;
    NetworkPortUrl::Protocol protocol = NetworkPortUrl::Protocol::Raw;
    std::string host;
    int port = 0;
    std::string reason;
};
// GoogleTest finds this by argument-dependent lookup; a failure then shows the row's name instead
// of a dump of the struct's bytes.
void PrintTo(const UrlCase& c, std::ostream* os)
{
    *os << c.name;
}

UrlCase good(const char* name, std::string text, NetworkPortUrl::Protocol protocol, std::string host, int port)
{
    return { name, std::move(text), true, protocol, std::move(host), port, {} };
}

UrlCase bad(const char* name, std::string text, std::string reason)
{
    // Protocol, host and port are fillers here: the test returns before it compares them when
    // parses is false.
    return { name, std::move(text), false, NetworkPortUrl::Protocol::Raw, {}, 0, std::move(reason) };
}

class NetworkPortUrlCases : public testing::TestWithParam<UrlCase> {};

TEST_P(NetworkPortUrlCases, Parse)
{
    const UrlCase& c = GetParam();
    const NetworkPortUrlParse result = parseNetworkPortUrl(c.text);
    // Has to be fatal, because the checks further down dereference result.url, which must hold a
    // value by then.
    ASSERT_EQ(result.url.has_value(), c.parses) << result.error;
    if (!c.parses) {
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << result.error;
        // Whatever the reason, a refusal also has to show the expected form of an address.
        EXPECT_NE(result.error.find("rfc2217://HOST:PORT"), std::string::npos) << result.error;
        return;
    }
    EXPECT_EQ(result.url->protocol, c.protocol);
    // The host loses the brackets of an IPv6 address: "[::1]:4000" gives host "::1", while
    // address() still returns "[::1]:4000".
    EXPECT_EQ(result.url->host, c.host);
    EXPECT_EQ(result.url->port, c.port);
    // Messages name the address as it was written.
    EXPECT_EQ(c.text.substr(c.text.find("//") + 2), result.url->address());
}

using enum NetworkPortUrl::Protocol;

INSTANTIATE_TEST_SUITE_P(Names, NetworkPortUrlCases,
    testing::Values(good("rfc2217_ipv4", "rfc2217://127.0.0.1:4000", Rfc2217, "127.0.0.1", 4000),
        good("raw_name", "socket://lab-server.example.org:2001", Raw, "lab-server.example.org", 2001),
        good("ipv6", "rfc2217://[::1]:4000", Rfc2217, "::1", 4000),
        good("lowest_and_highest_port", "socket://h:1", Raw, "h", 1),
        good("highest_port", "socket://h:65535", Raw, "h", 65535),
        bad("port_zero", "socket://h:0", "1 to 65535"), bad("port_too_big", "socket://h:65536", "1 to 65535"),
        bad("port_huge", "socket://h:99999999999999999999999", "1 to 65535"),
        bad("no_port", "rfc2217://127.0.0.1", "no port"), bad("empty_port", "rfc2217://127.0.0.1:", "no port"),
        bad("no_host", "rfc2217://:4000", "no host"), bad("nothing", "socket://", "no host"),
        bad("signed_port", "socket://h:+80", "not a number"), bad("path_after", "socket://h:80/x", "\"/x\" after"),
        bad("options_after", "rfc2217://h:80?logging=debug", "after the port"),
        bad("user_in_host", "socket://me@h:80", "'@'"), bad("ipv6_unbracketed", "socket://::1:80", "no host"),
        bad("ipv6_unclosed", "socket://[::1:80", "no ]"), bad("ipv6_junk", "socket://[x::1]:80", "IPv6"),
        // Schemes are case-insensitive.
        good("upper_case_scheme", "RFC2217://h:80", Rfc2217, "h", 80),
        good("mixed_case_scheme", "Socket://h:80", Raw, "h", 80), bad("telnet", "telnet://h:80", "unknown scheme")),
    [](const testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

TEST(NetworkPortUrl, NetworkNamesAreToldFromDevicesAndPassThePortArgumentUnchanged)
{
    for (const char* name : { "rfc2217://h:1", "socket://h:1", "socket://", "rfc2217://bad", "RFC2217://h:1", "SOCKET://h:1" }) {
        EXPECT_TRUE(isNetworkPortName(name)) << name;
        EXPECT_EQ(resolvePortArgument(name), name);
    }
    for (const char* name : { "/dev/ttyUSB0", "COM3", "2", "socket:/h:1", "rfc2217:h:1", "" })
        EXPECT_FALSE(isNetworkPortName(name)) << name;
}

}  // namespace
