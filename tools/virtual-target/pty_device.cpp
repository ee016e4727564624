/*
 * Owns a pseudo-terminal: the program works on the master, and clients open the slave by its path.
 * open() has to come first, since it fills in slavePath_, which holdSlave() needs to open the
 * slave again after releaseSlave(). A negative descriptor marks an end that is closed, so
 * releasing twice does no harm and the destructor can tidy up after an open() that failed halfway.
 */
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
    // Has to be called right after the failure, before another call can change errno.
    return std::string(what) + ": " + std::strerror(errno);
}

bool makeRaw(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        return false;
    }
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    // A blocking read returns as soon as one byte is there, with no timer.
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
    // While this descriptor is open, Linux does not fail reads on the master with EIO when no
    // client is connected.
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
    // The present flags are fetched first so that O_NONBLOCK is added without losing the others.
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

long PtyDevice::lineSpeed() const {
    // On Linux the master reports the slave's settings.
    termios settings{};
    if (master_ < 0 || tcgetattr(master_, &settings) != 0) {
        return 0;
    }
    // The B constants are codes that need not equal the rate, hence the table. A speed not listed
    // gives 0, as does a closed master.
    static constexpr struct {
        speed_t code;
        long baud;
    } kRates[] = {{B300, 300},       {B600, 600},       {B1200, 1200},     {B2400, 2400},
                  {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
                  {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
                  {B921600, 921600}, {B500000, 500000}, {B576000, 576000}, {B1000000, 1000000},
                  {B1152000, 1152000}, {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000},
                  {B3000000, 3000000}, {B3500000, 3500000}, {B4000000, 4000000}};
    const speed_t code = cfgetospeed(&settings);
    for (const auto& rate : kRates) {
        if (rate.code == code) {
            return rate.baud;
        }
    }
    return 0;
}

bool PtyDevice::holdSlave(std::string& error) {
    // Already holding it counts as success; opening again would leak the first descriptor.
    if (slave_ >= 0) {
        return true;
    }
    slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        error = reason(("cannot open " + slavePath_ + " again").c_str());
        return false;
    }
    // A client may have left the line cooked; an echo would send the board's
    // own words back to it.
    makeRaw(slave_);
    return true;
}

void PtyDevice::releaseSlave() {
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
}

}  // namespace vt
