#include "port_backend.h"

#include "local_port_backend.h"

Status PortBackend::setModemLine(ModemLine, bool)
{
    return Status::failure("this port has no modem control lines");
}

bool isNetworkPortName(const std::string& name)
{
    return name.starts_with("rfc2217://") || name.starts_with("socket://");
}

std::unique_ptr<PortBackend> makePortBackend(const std::string& /*name*/)
{
    return std::make_unique<LocalPortBackend>();
}
