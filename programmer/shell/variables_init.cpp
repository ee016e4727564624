/*
 * Brings the shared settings to a usable state at start-up. InitialiseVariables clears the fields
 * of the last run, chooses and reads the settings file, corrects port and rate, looks up the
 * program file and then fills the status panels. The order matters: clearing after the read would
 * lose the program file's name, and panels filled earlier would show unchecked values.
 */
#include "variables_init.h"

#include "constants.h"
#include "file_access.h"
#include "settings_location.h"
#include "system_calls.h"
#include "variables.h"

#include <cmath>
#include <limits>
#include <string_view>

namespace {

constexpr long long kRateStep = 1200;
constexpr double kLowestRate = 1200;
constexpr double kHighestRate = 115200;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The whole text as a number apart from leading and trailing blanks: sign,
// digits, optional point and fraction. Nothing else is a number.
std::optional<double> wholeTextNumber(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // Digits before and after the point count together, so "5." and ".5" pass while "+" and "." do
    // not.
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    // Stopping short of the end means something else follows, as in "9600x" or "1e3".
    if (digits == 0 || i != text.size())
        return std::nullopt;
    return LeadingNumber(text);
}

}  // namespace

void ValidateSerialValues(Variables& variables)
{
    if (variables.SerialPortNumber < 1 || variables.SerialPortNumber > 4)
        variables.SerialPortNumber = Constants::kDefaultPortNumber;

    const std::optional<double> value = wholeTextNumber(variables.BaudRate);
    const double whole = value ? RoundHalfEven(*value) : 0.0;
    // This bound also keeps the cast below defined, since a double outside the range of long long
    // must not be converted.
    const bool fitsInteger = value && std::fabs(whole) <= std::numeric_limits<std::int32_t>::max();
    // The multiple is tested before the range: "1000" is no multiple and becomes the default rate,
    // while "0" and "-2400" are multiples and go on to become the lowest.
    if (!fitsInteger || static_cast<long long>(whole) % kRateStep != 0) {
        variables.BaudRate = Constants::kDefaultBaudRate;
        return;
    }
    // The limits use the unrounded value: 1199.6 rounds to 1200 and passes the test above, but is
    // still raised here.
    if (*value < kLowestRate) {
        variables.BaudRate = Constants::kLowestBaudRate;
        return;
    }
    if (*value > kHighestRate)
        variables.BaudRate = Constants::kHighestBaudRate;
}

std::string ApplicationFolder(const std::string& startFolder)
{
    // A folder that already ends in a separator comes back unchanged, so AppFolder can go through
    // here again in SettingsFilePath.
    const bool endsInSeparator = !startFolder.empty() && platform::isPathSeparator(startFolder.back());
    return endsInSeparator ? startFolder : startFolder + platform::pathSeparator();
}

std::string PortPanelText(const Variables& variables)
{
    const std::string port = variables.SerialDevice.empty()
        ? "COM" + std::to_string(variables.SerialPortNumber)
        : variables.SerialDevice;
    return " " + port + "  (" + variables.BaudRate + " - 8N1 ) ";
}

std::optional<Failure> InitialiseVariables(Variables& variables, const std::string& startFolder,
                                           WindowPlacement& window, StatusPanels& panels,
                                           MessageReporter& reporter, const std::string& userSettingsFolder)
{
    variables.CaptureActive = false;
    variables.FlashBytesReceived = 0;
    variables.ProgramFile.clear();
    variables.ProgramFileLength = 0;

    variables.AppFolder = ApplicationFolder(startFolder);
    variables.SettingsFile = SettingsFilePath(variables.AppFolder, userSettingsFolder);
    ReadSettings(variables.SettingsFile, variables, window, reporter);
    ValidateSerialValues(variables);

    if (!variables.ProgramFile.empty()) {
        const ProgramFileInfo info = LookUpProgramFile(variables.ProgramFile);
        if (info.failure)
            return info.failure;
        // A file that was not found keeps its name in panel 1 and shows a length of 0.
        variables.ProgramFileLength = info.found ? info.length : 0;
    }

    panels.setPanelText(1, variables.ProgramFile.empty() ? std::string(Constants::kNoFileSelected)
                                                         : variables.ProgramFile);
    panels.setPanelText(2, std::to_string(variables.ProgramFileLength) + std::string(Constants::kBytesSuffix));
    panels.setPanelText(3, PortPanelText(variables));
    return std::nullopt;
}
