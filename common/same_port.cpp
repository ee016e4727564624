#include "same_port.h"

#include "network_port_url.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

#ifdef _WIN32

// A COM port has no file to compare: its name counts, without case.
// \\.\COM7, \\?\COM7, //./COM7 and //?/COM7 are all COM7: the system
// takes either slash and both device prefixes.
std::string deviceKey(std::string name)
{
    std::replace(name.begin(), name.end(), '/', '\\');
    if (name.starts_with("\\\\.\\") || name.starts_with("\\\\?\\"))
        name.erase(0, 4);
    return lowerCase(std::move(name));
}

bool sameDevice(const std::string& a, const std::string& b)
{
    return deviceKey(a) == deviceKey(b);
}

#else

// Two nodes of one character device share its device number; any other file
// is itself wherever it is linked from.
// A name that is not a path is one of the system's ports, as the serial
// port layer takes it: "ttyUSB0" and "pts/3" are in /dev.
std::string devicePath(const std::string& name)
{
    if (name.starts_with('/') || name.starts_with("./") || name.starts_with("../"))
        return name;
    return "/dev/" + name;
}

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

#endif

}  // namespace

bool samePort(const std::string& a, const std::string& b)
{
    const NetworkPortUrlParse first = parseNetworkPortUrl(a);
    const NetworkPortUrlParse second = parseNetworkPortUrl(b);
    if (first.url || second.url)
        return first.url && second.url && first.url->port == second.url->port
               && lowerCase(first.url->host) == lowerCase(second.url->host);
    return sameDevice(a, b);
}
