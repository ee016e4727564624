#include "serial_port.h"

#include "system_calls.h"

#include <cctype>
#include <charconv>
#include <string_view>
#include <vector>

std::string SerialPort::portNameForNumber(int number)
{
    return platform::portNameForNumber(number);
}

namespace {

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool allDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Decimal digits only (no sign, no blanks inside), within the range of T.
template <typename T>
std::optional<T> parseDecimal(std::string_view s)
{
    if (!allDigits(s))
        return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

std::vector<std::string_view> splitFields(std::string_view text)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const auto comma = text.find(',');
        fields.push_back(trimBlanks(text.substr(0, comma)));
        if (comma == std::string_view::npos)
            return fields;
        text.remove_prefix(comma + 1);
    }
}

}  // namespace

std::optional<LineSettings> parseLineSettings(const std::string& text)
{
    const auto fields = splitFields(text);
    if (fields.size() != 4)
        return std::nullopt;

    LineSettings result;
    const auto baud = parseDecimal<long>(fields[0]);
    if (!baud || *baud <= 0)
        return std::nullopt;
    result.baudRate = *baud;

    if (fields[1].size() != 1)
        return std::nullopt;
    const char parity = static_cast<char>(std::tolower(static_cast<unsigned char>(fields[1][0])));
    if (std::string_view("neoms").find(parity) == std::string_view::npos)
        return std::nullopt;
    result.parity = parity;

    const auto dataBits = parseDecimal<int>(fields[2]);
    if (!dataBits || *dataBits < 5 || *dataBits > 8)
        return std::nullopt;
    result.dataBits = *dataBits;

    const auto stopBits = parseDecimal<int>(fields[3]);
    if (!stopBits || (*stopBits != 1 && *stopBits != 2))
        return std::nullopt;
    result.stopBits = *stopBits;
    return result;
}

std::string resolvePortArgument(const std::string& argument)
{
    const auto number = parseDecimal<int>(argument);
    if (number && *number >= 1)
        return SerialPort::portNameForNumber(*number);
    return argument;
}

const char* modemLineName(ModemLine line)
{
    return line == ModemLine::Dtr ? "DTR" : "RTS";
}

std::string describeLowLatency(std::optional<bool> lowLatency)
{
    if (!lowLatency)
        return platform::lowLatencyNotApplicable();
    return *lowLatency ? "low-latency mode is on" : "the driver has no low-latency mode (left as it is)";
}

std::string lineSettingsText(const LineSettings& settings)
{
    return std::to_string(settings.baudRate) + "," + settings.parity + "," + std::to_string(settings.dataBits) + ","
           + std::to_string(settings.stopBits);
}
