#include "file_access.h"

#include "atomic_file.h"
#include "constants.h"
#include "file_dialog.h"
#include "input_file.h"
#include "link_reports.h"
#include "path_text.h"
#include "variables.h"

// The file is read and written as bytes: no wide-character variants needed.
#define SI_NO_CONVERSION
// This packaging keeps the template bodies behind a switch; compile them here.
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <limits>

namespace fs = std::filesystem;

namespace {

using Constants::kKeyBaudRate;
using Constants::kKeyLastFile;
using Constants::kKeyMainHeight;
using Constants::kKeyMainLeft;
using Constants::kKeyMainTop;
using Constants::kKeyMainWidth;
using Constants::kKeySerialDevice;
using Constants::kKeySerialPort;
using Constants::kSectionConfiguration;
using Constants::kSectionScreen;

// Names with blanks as written; matched regardless of case; one value per key;
// "key=value" without blanks around the "=".
void configure(CSimpleIniA& ini)
{
    ini.SetUnicode(false);
    ini.SetMultiKey(false);
    ini.SetMultiLine(false);
    ini.SetSpaces(false);
}

std::string name(std::string_view text)
{
    return std::string(text);
}

// A regular file within the bound of every input is read long before this.
constexpr std::chrono::seconds kSettingsReadTime{5};

// Whole file as bytes, or the reason. Read as inputs are: a regular file
// only, within their bound. A FIFO would hold the start-up until someone
// writes to it, and a device such as /dev/zero never ends.
std::optional<Failure> readWholeFile(const std::string& path, std::string& contents)
{
    const auto failure = [&path](const std::string& why) {
        return Failure{Constants::kCodeFileRead, "cannot read " + path + ": " + why};
    };
    std::error_code lookup;
    const fs::file_status status = fs::status(filePath(path), lookup);
    if (fs::is_directory(status))
        return failure("a folder, not a file");
    if (!lookup && !fs::is_regular_file(status))
        return failure("not a regular file");
    // Should a FIFO take the file's place meanwhile, the wait for its writer
    // ends all the same.
    const auto deadline = std::chrono::steady_clock::now() + kSettingsReadTime;
    const InputFile input = readInputFile(
        path, [deadline] { return std::chrono::steady_clock::now() >= deadline; });
    if (input.fault == InputFile::Fault::Stopped)
        return failure("not a regular file");
    if (!input.ok())
        return Failure{Constants::kCodeFileRead, inputFailure(path, input)};
    contents = input.bytes;
    return std::nullopt;
}

std::optional<Failure> loadSettingsFile(const std::string& path, CSimpleIniA& ini)
{
    std::string contents;
    if (auto failure = readWholeFile(path, contents))
        return failure;
    if (ini.LoadData(contents) < 0)
        return Failure{Constants::kCodeFileRead, "cannot read " + path + ": not a settings file"};
    return std::nullopt;
}

// A key that is not in the file has no value: its shared value stays as it is
// (an empty value, by contrast, reads as 0 or as an empty text).
std::optional<std::string> valueOf(const CSimpleIniA& ini, std::string_view section, std::string_view key)
{
    const char* value = ini.GetValue(name(section).c_str(), name(key).c_str(), nullptr);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

// Whole twips as plain digits, anything else in the shortest form that reads
// back to the same single-precision number. Never in exponent form: the
// reader takes only the leading digits and fraction ("1e-04" would read as 1).
std::string twipsText(float twips)
{
    if (std::isfinite(twips) && twips == std::trunc(twips) && std::fabs(twips) < 1e9f)
        return std::to_string(static_cast<long long>(twips));
    // The longest fixed form of a float (the smallest subnormal) has 48 characters.
    char buffer[128];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, twips, std::chars_format::fixed);
    return ec == std::errc{} ? std::string(buffer, end) : std::string("0");
}

// SimpleIni separates sections by an empty line; the file keeps one section
// header directly after the last key of the section before.
std::string withoutEmptyLines(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + start, end - start);
        if (line.find_first_not_of("\r\n") != std::string_view::npos)
            out.append(line);
        start = end;
    }
    return out;
}

}  // namespace

double LeadingNumber(std::string_view text)
{
    std::string compact;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            compact.push_back(c);

    std::size_t i = 0;
    bool negative = false;
    if (i < compact.size() && (compact[i] == '+' || compact[i] == '-')) {
        negative = compact[i] == '-';
        ++i;
    }
    std::string digits;
    while (i < compact.size() && compact[i] >= '0' && compact[i] <= '9')
        digits.push_back(compact[i++]);
    std::string fraction;
    if (i < compact.size() && compact[i] == '.') {
        ++i;
        while (i < compact.size() && compact[i] >= '0' && compact[i] <= '9')
            fraction.push_back(compact[i++]);
    }
    if (digits.empty() && fraction.empty())
        return 0.0;

    const std::string number = (digits.empty() ? "0" : digits) + (fraction.empty() ? "" : "." + fraction);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec == std::errc::result_out_of_range)
        value = std::numeric_limits<double>::infinity();
    else if (ec != std::errc{})
        value = 0.0;
    return negative ? -value : value;
}

double RoundHalfEven(double value)
{
    if (!std::isfinite(value))
        return value;
    const double floor = std::floor(value);
    const double rest = value - floor;
    if (rest < 0.5)
        return floor;
    if (rest > 0.5)
        return floor + 1.0;
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

bool ReadSettings(const std::string& path, Variables& variables, WindowPlacement& window,
                  MessageReporter& reporter)
{
    std::error_code lookup;
    if (!fs::exists(filePath(path), lookup))
        return false;

    const auto fail = [&](const Failure& failure) {
        reporter.showMessage(name(LinkText::kTitleFileError),
                             FormatErrorText(Constants::kErrorReadingSettings, failure), MessageIcon::Stop);
        return false;
    };

    CSimpleIniA ini;
    configure(ini);
    if (auto failure = loadSettingsFile(path, ini))
        return fail(*failure);

    struct WindowKey {
        std::string_view key;
        bool (WindowPlacement::*apply)(float);
    };
    const WindowKey windowKeys[] = {
        {kKeyMainLeft, &WindowPlacement::setLeft},
        {kKeyMainTop, &WindowPlacement::setTop},
        {kKeyMainWidth, &WindowPlacement::setWidth},
        {kKeyMainHeight, &WindowPlacement::setHeight},
    };
    for (const WindowKey& entry : windowKeys) {
        const std::optional<std::string> text = valueOf(ini, kSectionScreen, entry.key);
        if (!text)
            continue;
        const auto twips = static_cast<float>(LeadingNumber(*text));
        if (!std::isfinite(twips) || !(window.*entry.apply)(twips))
            return fail({Constants::kCodeWindowRejectedValue,
                         "the window does not accept " + name(entry.key) + "=" + *text});
    }

    if (const auto portText = valueOf(ini, kSectionConfiguration, kKeySerialPort)) {
        const double port = RoundHalfEven(LeadingNumber(*portText));
        if (!(port >= std::numeric_limits<std::int16_t>::min() && port <= std::numeric_limits<std::int16_t>::max()))
            return fail({Constants::kCodeValueOutOfRange, "Serial Port=" + *portText + " is out of range"});
        variables.SerialPortNumber = static_cast<std::int16_t>(port);
    }
    if (auto rate = valueOf(ini, kSectionConfiguration, kKeyBaudRate))
        variables.BaudRate = std::move(*rate);
    if (auto file = valueOf(ini, kSectionConfiguration, kKeyLastFile))
        variables.ProgramFile = std::move(*file);
    const std::optional<std::string> device = valueOf(ini, kSectionConfiguration, kKeySerialDevice);
    variables.SerialDeviceRead = device.has_value();
    variables.SerialDevice = device.value_or("");
    return true;
}

void WriteSettings(const std::string& path, const Variables& variables, const WindowPlacement& window,
                   MessageReporter& reporter)
{
    const auto fail = [&](const Failure& failure) {
        reporter.showMessage(name(LinkText::kTitleFileError),
                             FormatErrorText(Constants::kErrorWritingSettings, failure), MessageIcon::Stop);
    };

    CSimpleIniA ini;
    configure(ini);
    // Keep what other versions and the user put into the file: read it first,
    // and write nothing when it cannot be read.
    std::error_code lookup;
    if (fs::exists(filePath(path), lookup)) {
        if (auto failure = loadSettingsFile(path, ini)) {
            failure->code = Constants::kCodeFileWrite;
            return fail(*failure);
        }
    }

    const auto set = [&](std::string_view section, std::string_view key, const std::string& value) {
        ini.SetValue(name(section).c_str(), name(key).c_str(), value.c_str());
    };
    if (!window.isMinimised()) {
        set(kSectionScreen, kKeyMainLeft, twipsText(window.left()));
        set(kSectionScreen, kKeyMainTop, twipsText(window.top()));
        set(kSectionScreen, kKeyMainWidth, twipsText(window.width()));
        set(kSectionScreen, kKeyMainHeight, twipsText(window.height()));
    }
    set(kSectionConfiguration, kKeySerialPort, std::to_string(variables.SerialPortNumber));
    set(kSectionConfiguration, kKeyBaudRate, variables.BaudRate);
    set(kSectionConfiguration, kKeyLastFile, variables.ProgramFile);
    if (variables.SerialDeviceRead)
        set(kSectionConfiguration, kKeySerialDevice, variables.SerialDevice);

    std::string contents;
    if (ini.Save(contents, false) < 0)
        return fail({Constants::kCodeFileWrite, "cannot write " + path + ": the settings cannot be formatted"});
    const Status written = writeFileAtomically(filePath(path), withoutEmptyLines(contents));
    if (!written)
        fail({Constants::kCodeFileWrite, written.reason()});
}

ProgramFileInfo LookUpProgramFile(const std::string& path)
{
    const LinkFileInfo file = FindProgramFile(path);
    ProgramFileInfo info;
    if (file.failure) {
        // The shell numbers its own failures.
        info.failure = Failure{Constants::kCodeFileLookup, file.failure->description};
        return info;
    }
    if (!file.found)
        return info;
    if (file.length > std::numeric_limits<std::int32_t>::max()) {
        info.failure = Failure{Constants::kCodeFileTooLarge, path + " is larger than 2147483647 bytes"};
        return info;
    }
    info.found = true;
    info.length = static_cast<std::int32_t>(file.length);
    return info;
}

void SelectProgramFile(Variables& variables, FileDialog& dialog, StatusPanels& panels,
                       MessageReporter& reporter)
{
    dialog.setInitialDirectory(variables.ProgramFile);
    SetUpProgramFileDialog(dialog);
    if (!dialog.showOpen())
        return;

    variables.ProgramFile = dialog.fileName();
    const ProgramFileInfo info = LookUpProgramFile(variables.ProgramFile);
    if (!info.found) {
        reporter.showMessage(name(LinkText::kTitleFileError),
                             FormatErrorText(LinkText::kErrorReadingDownloadFile, info.failure.value_or(Failure{})),
                             MessageIcon::Stop);
        return;
    }
    variables.ProgramFileLength = info.length;
    panels.setPanelText(1, variables.ProgramFile);
    panels.setPanelText(2, std::to_string(variables.ProgramFileLength) + name(Constants::kBytesSuffix));
}
