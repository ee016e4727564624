#include "port_backend.h"

#include "local_port_backend.h"
#include "network_port_backend.h"

#ifdef Q_OS_WIN
#include "win32_serial.h"
#endif

Status PortBackend::setModemLine(ModemLine, bool)
{
    return Status::failure("this port has no modem control lines");
}

Status checkRunningRate(long asked, std::optional<long> running)
{
    if (!running || *running == asked)
        return Status::success();
    return Status::failure("the port runs at " + std::to_string(*running) + " baud, not at the " + std::to_string(asked)
                           + " baud asked for");
}

std::unique_ptr<PortBackend> makePortBackend(const std::string& name)
{
    if (isNetworkPortName(name))
        return std::make_unique<NetworkPortBackend>();
#ifdef Q_OS_WIN
    return std::make_unique<Win32SerialBackend>();
#else
    return std::make_unique<LocalPortBackend>();
#endif
}
