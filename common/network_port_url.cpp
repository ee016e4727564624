/*
 * Recognises network port names by their scheme and splits them into protocol, host and port. The
 * parser works left to right on one view, `rest`, cutting off each part once it is accepted; the
 * first part that does not fit ends it through refused(), which quotes the whole name.
 * isNetworkPortName and the parser share schemeOf, so a name can count as a network port and still
 * be refused for its host or port.
 */
#include "network_port_url.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace {

// Every scheme of a network port, with the protocol it names.
struct Scheme {
    // Must be lower case: startsWithScheme folds the letters of the name only, not of the prefix.
    std::string_view prefix;
    NetworkPortUrl::Protocol protocol;
};
constexpr Scheme kSchemes[] = {
    {"rfc2217://", NetworkPortUrl::Protocol::Rfc2217},
    {"socket://", NetworkPortUrl::Protocol::Raw},
};

bool hostNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
        || c == '_';
}

// The dot admits an IPv4 tail, as in ::ffff:10.0.0.1.
bool ipv6Character(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// URL schemes are case-insensitive: RFC2217:// and Socket:// name the same
// ports as the lower-case forms.
bool startsWithScheme(std::string_view name, std::string_view scheme)
{
    if (name.size() < scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i])
            return false;
    }
    return true;
}

const Scheme* schemeOf(std::string_view name)
{
    for (const Scheme& scheme : kSchemes)
        if (startsWithScheme(name, scheme.prefix))
            return &scheme;
    return nullptr;
}

// Texts are appended piece by piece: GCC 12 at -O3 takes a literal + a
// temporary string for an overlapping copy (a false -Wrestrict).
NetworkPortUrlParse refused(const std::string& name, std::string_view why)
{
    std::string text = "\"";
    text += name;
    text += "\" is not a network port (";
    text += why;
    text += "; write rfc2217://HOST:PORT or socket://HOST:PORT)";
    return { std::nullopt, text };
}

}  // namespace

std::string NetworkPortUrl::address() const
{
    // A colon marks an IPv6 host, since hostNameCharacter lets none into other hosts. The brackets
    // go back on so the port stays distinct: ::1 with 4000 gives [::1]:4000.
    const bool ipv6 = host.find(':') != std::string::npos;
    std::string text;
    if (ipv6)
        text += '[';
    text += host;
    if (ipv6)
        text += ']';
    text += ':';
    text += std::to_string(port);
    return text;
}

bool isNetworkPortName(const std::string& name)
{
    return schemeOf(name) != nullptr;
}

NetworkPortUrlParse parseNetworkPortUrl(const std::string& name)
{
    NetworkPortUrl url;
    std::string_view rest(name);
    const Scheme* scheme = schemeOf(rest);
    if (!scheme)
        return refused(name, "unknown scheme");
    url.protocol = scheme->protocol;
    rest.remove_prefix(scheme->prefix.size());

    std::string_view host;
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos)
            return refused(name, "no ] after the IPv6 address");
        // For "[::1]:4000" `close` is 4, so the host is the 3 characters from index 1, and
        // dropping 5 leaves ":4000".
        host = rest.substr(1, close - 1);
        // Requiring a colon refuses "[]" and a bracketed IPv4 address.
        if (host.find(':') == std::string_view::npos
            || !std::all_of(host.begin(), host.end(), ipv6Character))
            return refused(name, "not an IPv6 address between [ and ]");
        rest.remove_prefix(close + 1);
    } else {
        const auto colon = rest.find(':');
        // Without a colon the host takes all of `rest`, which is then empty and fails the port
        // check below.
        host = rest.substr(0, colon);
        rest.remove_prefix(host.size());
        if (host.empty())
            return refused(name, "no host");
        for (char c : host) {
            if (!hostNameCharacter(c)) {
                std::string why = "the host holds '";
                why += c;
                why += '\'';
                return refused(name, why);
            }
        }
    }

    if (!rest.starts_with(':') || rest.size() == 1)
        return refused(name, "no port after the host");
    rest.remove_prefix(1);
    unsigned long port = 0;
    // from_chars skips no blanks and takes no sign here, so "-1" is not a number. It stops at the
    // first non-digit: "80x" gives 80 with `end` at the x, which the trailing text check refuses.
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), port);
    if (ec == std::errc::result_out_of_range)
        return refused(name, "the port must be 1 to 65535");
    if (ec != std::errc {})
        return refused(name, "the port is not a number");
    if (end != rest.data() + rest.size()) {
        std::string why = "\"";
        why.append(end, rest.data() + rest.size());
        why += "\" after the port";
        return refused(name, why);
    }
    // 0 and 70000 fit an unsigned long and are only caught here; past this check the cast to 16
    // bits loses nothing.
    if (port < 1 || port > 65535)
        return refused(name, "the port must be 1 to 65535");

    url.host = std::string(host);
    url.port = static_cast<std::uint16_t>(port);
    return { url, {} };
}
