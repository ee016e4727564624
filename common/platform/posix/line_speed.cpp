#include "local_port_backend.h"

// The kernel's own termios (termios2, with the speed as a number) cannot be
// declared beside the C library's <termios.h>: it has a file of its own.
#include <asm/termbits.h>
#include <sys/ioctl.h>

std::optional<long> lineSpeed(int device)
{
    termios2 settings{};
    if (::ioctl(device, TCGETS2, &settings) != 0)
        return std::nullopt;
    return static_cast<long>(settings.c_ospeed);
}
