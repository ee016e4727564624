// Serial ports on a POSIX system: devices in /dev, lock files naming
// processes.

#include "system_calls.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace platform {

namespace {

// A name that is not a path is one of the system's ports, as the serial
// port layer takes it: "ttyUSB0" and "pts/3" are in /dev.
std::string devicePath(const std::string& name)
{
    if (name.starts_with('/') || name.starts_with("./") || name.starts_with("../"))
        return name;
    return "/dev/" + name;
}

}  // namespace

std::string portNameForNumber(int number)
{
    return "/dev/ttyS" + std::to_string(number - 1);
}

// Two nodes of one character device share its device number; any other file
// is itself wherever it is linked from.
bool sameDevice(const std::string& firstName, const std::string& secondName)
{
    const std::string a = devicePath(firstName);
    const std::string b = devicePath(secondName);
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0) {
        if (S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode))
            return first.st_rdev == second.st_rdev;
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }
    // A name that does not exist: compared as a path, with ".", ".." and the
    // symlinks of the part that exists resolved.
    std::error_code firstError;
    std::error_code secondError;
    const auto firstPath = std::filesystem::weakly_canonical(a, firstError);
    const auto secondPath = std::filesystem::weakly_canonical(b, secondError);
    if (firstError || secondError)
        return a == b;
    return firstPath == secondPath;
}

bool processEnded(long pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

const char* lowLatencyNotApplicable()
{
    return "low-latency mode does not apply to this port";
}

}  // namespace platform
