#include "pty_device.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace vt {
namespace {

std::string reason(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool makeRaw(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        return false;
    }
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

PtyDevice::~PtyDevice() {
    releaseSlave();
    if (master_ >= 0) {
        ::close(master_);
    }
}

bool PtyDevice::open(std::string& error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) {
        error = reason("cannot open a pseudo-terminal");
        return false;
    }
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = reason("cannot unlock the pseudo-terminal");
        return false;
    }
    char path[256];
    if (ptsname_r(master_, path, sizeof path) != 0) {
        error = reason("cannot name the pseudo-terminal");
        return false;
    }
    slavePath_ = path;
    slave_ = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        error = reason(("cannot open " + slavePath_).c_str());
        return false;
    }
    if (!makeRaw(slave_)) {
        error = reason("cannot put the pseudo-terminal in raw mode");
        return false;
    }
    // The master shares the slave's line settings on Linux; setting them here
    // as well covers systems where it keeps its own.
    makeRaw(master_);
    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0 ||
        fcntl(master_, F_SETFD, FD_CLOEXEC) != 0) {
        error = reason("cannot configure the pseudo-terminal");
        return false;
    }
    return true;
}

void PtyDevice::closeMaster() {
    releaseSlave();
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

void PtyDevice::releaseSlave() {
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
}

}  // namespace vt
