/*
 * Runs the opening and closing of a device in terms of the calls a derived class supplies. An open
 * is done at once and its outcome posted; a close of an open device is left to drain_, which ends
 * in finishClose().
 */
#include "device_backend.h"

DeviceBackend::DeviceBackend(QObject* parent)
    : PortBackend(parent),
      drain_(this,
             {.waiting = [this] { return waitingOutput(); },
              .drained = [this] { return lineDrained(); },
              .hungUp = [this] { return hungUp(); }},
             [this](const Status& result) { finishClose(result); })
{
}

void DeviceBackend::startOpen(const std::string& name, const LineSettings& settings)
{
    abort();
    const Status result = openDevice(name, settings);
    if (result)
        settings_ = settings;
    later_.post([this, result] { emit opened(result); });
}

void DeviceBackend::startClose(std::chrono::milliseconds stall)
{
    // A second request joins the close under way, and its stall time is ignored.
    if (drain_.active())
        return;
    if (!deviceOpen()) {
        later_.post([this] { emit closed(Status::success()); });
        return;
    }
    drain_.start(stall);
}

void DeviceBackend::finishClose(const Status& result)
{
    // Stopped before the device is released, so that no later look asks a closed device for its
    // queue.
    drain_.stop();
    closeDevice();
    emit closed(result);
}

void DeviceBackend::dropSteps()
{
    later_.dropPending();
    drain_.stop();
}

std::optional<std::chrono::steady_clock::time_point> DeviceBackend::closingEnds() const
{
    return drain_.ends(settings_);
}

Status DeviceBackend::setModemLine(ModemLine line, bool on)
{
    if (!isOpen())
        return Status::failure("the port is not open");
    if (!modemLines_)
        return PortBackend::setModemLine(line, on);
    return driveModemLine(line, on);
}
