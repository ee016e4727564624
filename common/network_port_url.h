#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A serial port served over the network (ser2net and the like), named
// rfc2217://HOST:PORT (Telnet with com port control: the line settings travel
// with the connection) or socket://HOST:PORT (raw TCP: the server's own line
// settings). HOST is a name, an IPv4 address or an IPv6 address in brackets.
struct NetworkPortUrl {
    enum class Protocol { Rfc2217, Raw };

    Protocol protocol = Protocol::Raw;
    std::string host;  // without the brackets of an IPv6 address
    std::uint16_t port = 0;

    // "HOST:PORT" as the user wrote it, for messages.
    std::string address() const;
};

// The URL taken apart, or why it is not one.
struct NetworkPortUrlParse {
    std::optional<NetworkPortUrl> url;
    std::string error;
};

// True when `name` is meant as a network port (it begins with one of the two
// schemes, in any case), whether or not the rest is well formed.
bool isNetworkPortName(const std::string& name);

// Strict: the scheme (in any case), a host, a colon and a decimal port from 1
// to 65535, nothing before or after.
NetworkPortUrlParse parseNetworkPortUrl(const std::string& name);
