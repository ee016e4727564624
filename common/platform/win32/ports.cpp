// Serial ports on Windows: COM names, which no file stands for.

#include "system_calls.h"

#include <algorithm>
#include <cctype>

namespace platform {

std::string portNameForNumber(int number)
{
    return "COM" + std::to_string(number);
}

// A COM port has no file to compare: its name counts, without case.
// \\.\COM7, \\?\COM7, //./COM7 and //?/COM7 are all COM7: the system
// takes either slash and both device prefixes.
bool sameDevice(const std::string& a, const std::string& b)
{
    const auto key = [](std::string name) {
        std::replace(name.begin(), name.end(), '/', '\\');
        if (name.starts_with("\\\\.\\") || name.starts_with("\\\\?\\"))
            name.erase(0, 4);
        // The system drops trailing dots and blanks from a name, and COM7: is
        // the device's old spelling.
        while (!name.empty() && (name.back() == '.' || name.back() == ' ' || name.back() == ':'))
            name.pop_back();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return name;
    };
    return key(a) == key(b);
}

// Lock files are a POSIX custom; no Windows program leaves one.
bool processEnded(long)
{
    return false;
}

// Windows has no call for a driver's low-latency mode: a USB adapter's
// latency timer is set in its driver's port settings there.
const char* lowLatencyNotApplicable()
{
    return "low-latency mode does not apply on Windows";
}

}  // namespace platform
