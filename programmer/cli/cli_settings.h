#pragma once

#include <string>

// Where and how fast marlisk-cli talks when the command line does not say.
struct LinkChoice {
    std::string device;    // a device path or port name
    std::string baudRate;  // as text, exactly as Marlisk.ini gave it once validated
};

// Port and rate from the Marlisk.ini the window program would use when
// started from `appFolder` (beside it, or in `userSettingsFolder` for an
// installed copy), else from the per-user one, with the window program's
// validation; port 2 at 9600 when there is no such file. Problems with the file are written to stderr and the
// validated defaults apply.
LinkChoice defaultLinkChoice(const std::string& appFolder, const std::string& userSettingsFolder);
