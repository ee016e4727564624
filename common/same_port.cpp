/*
 * Compares two port names as network addresses when at least one parses as a network port URL, and
 * otherwise leaves the question to the system's device comparison.
 */
#include "same_port.h"

#include "network_port_url.h"
#include "system_calls.h"

#include <algorithm>
#include <cctype>

namespace {

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

bool samePort(const std::string& a, const std::string& b)
{
    const NetworkPortUrlParse first = parseNetworkPortUrl(a);
    const NetworkPortUrlParse second = parseNetworkPortUrl(b);
    // A URL and a device name never match, so the mixed case ends here and sameDevice sees no
    // parsed URL.
    if (first.url || second.url)
        return first.url && second.url && first.url->port == second.url->port
               && lowerCase(first.url->host) == lowerCase(second.url->host);
    return platform::sameDevice(a, b);
}
