/*
 * Chooses the backend for a port: portKindOf() takes the kind from the name, and makePortBackend()
 * looks that kind up in a table of factories. The defaults shared by the backends stand beside it.
 */
#include "port_backend.h"

#include "network_port_backend.h"

#include <array>

namespace {

struct BackendEntry {
    PortKind kind;
    std::unique_ptr<PortBackend> (*make)();
};

constexpr std::array kBackends{
    BackendEntry{PortKind::Device, makeLocalPortBackend},
    BackendEntry{PortKind::Network, [] { return std::unique_ptr<PortBackend>(new NetworkPortBackend()); }},
};

}  // namespace

Status PortBackend::setModemLine(ModemLine, bool)
{
    return Status::failure("this port has no modem control lines");
}

Status checkRunningRate(long asked, std::optional<long> running)
{
    // A rate that could not be read back passes; only a known, different one is refused, such as
    // 57600 running for 115200 asked.
    if (!running || *running == asked)
        return Status::success();
    return Status::failure("the port runs at " + std::to_string(*running) + " baud, not at the " + std::to_string(asked)
                           + " baud asked for");
}

// The URL's scheme decides (network_port_url.cpp holds the schemes).
PortKind portKindOf(const std::string& name)
{
    return isNetworkPortName(name) ? PortKind::Network : PortKind::Device;
}

std::unique_ptr<PortBackend> makePortBackend(PortKind kind)
{
    for (const BackendEntry& entry : kBackends)
        if (entry.kind == kind)
            return entry.make();
    return nullptr;
}
