#include "line_speed.h"

// The kernel's own termios (termios2, with the speed as a number) cannot be
// declared beside the C library's <termios.h>: it has a file of its own.
#if defined(Q_OS_LINUX)
#include <asm/termbits.h>
#include <sys/ioctl.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

std::optional<long> lineSpeed([[maybe_unused]] SerialDeviceHandle device)
{
#if defined(Q_OS_LINUX)
    termios2 settings{};
    if (::ioctl(device, TCGETS2, &settings) != 0)
        return std::nullopt;
    return static_cast<long>(settings.c_ospeed);
#elif defined(Q_OS_WIN)
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!::GetCommState(device, &settings))
        return std::nullopt;
    return static_cast<long>(settings.BaudRate);
#else
    return std::nullopt;
#endif
}
