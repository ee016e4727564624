#pragma once

#include <QSerialPort>

#include <optional>
#include <utility>

// A serial device as the system gives it: a descriptor, or a Windows HANDLE.
using SerialDeviceHandle = decltype(std::declval<const QSerialPort&>().handle());

// The rate a serial device's driver runs its line at, read back from the
// open device after the line was set; none where the system does not tell
// it. Linux keeps any rate in the termios2 speed fields and Windows in the
// device control block, both set by the driver to what it actually runs.
std::optional<long> lineSpeed(SerialDeviceHandle device);
