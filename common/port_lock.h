#pragma once

#include <optional>
#include <string>
#include <vector>

// The lock file a program leaves beside a serial device it holds open on
// POSIX systems: "LCK.." and the device's name within /dev, '/' made '_'
// (/dev/pts/3 gives LCK..pts_3), in the system's lock folder. Its text begins
// with the holder's process number; a second line may name the program.
struct PortLock {
    std::string path;     // the lock file, links resolved
    long pid = 0;         // 0 when the file does not say
    std::string program;  // empty when neither the file nor the system says
    bool ended = false;   // the process it names runs no more
};

// The folders serial-port users keep their lock files in, searched in order.
const std::vector<std::string>& portLockFolders();

// The lock file of `device` (a path or a bare name), when there is one.
std::optional<PortLock> findPortLock(const std::string& device,
                                     const std::vector<std::string>& folders = portLockFolders());

// "another program holds it (lock file /run/lock/LCK..pts_3, process 4711
// marlisk-cli)", for a port whose open was refused by its lock; a lock whose
// process has ended is named as left behind.
std::string portHeldText(const PortLock& lock);
