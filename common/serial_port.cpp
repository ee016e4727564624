/*
 * Converts between the text and the structured form of line settings, and turns port arguments and
 * port states into names and messages. Parsing is all or nothing: the fields are split first, then
 * checked from left to right, and the first bad one yields no settings at all.
 */
#include "serial_port.h"

#include "system_calls.h"
#include "text_fields.h"

#include <cctype>
#include <string_view>
#include <vector>

std::string SerialPort::portNameForNumber(int number)
{
    return platform::portNameForNumber(number);
}

namespace {

std::vector<std::string_view> splitFields(std::string_view text)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const auto comma = text.find(',');
        // Stored before the end test, so the last field is kept and empty fields count:
        // "9600,n,8,1," gives five fields and is refused by parseLineSettings.
        fields.push_back(trimBlanks(text.substr(0, comma), " \t"));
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
    const auto baud = parseWhole<long>(fields[0]);
    if (!baud || *baud <= 0)
        return std::nullopt;
    result.baudRate = *baud;

    // The length test comes first because an empty field has no character to read below.
    if (fields[1].size() != 1)
        return std::nullopt;
    // Upper case is accepted but stored in lower case, since bitsPerByte compares with 'n':
    // "9600,N,8,1" must count 1 + 8 + 0 + 1 = 10 bits.
    const char parity = static_cast<char>(std::tolower(static_cast<unsigned char>(fields[1][0])));
    if (std::string_view("neoms").find(parity) == std::string_view::npos)
        return std::nullopt;
    result.parity = parity;

    const auto dataBits = parseWhole<int>(fields[2]);
    if (!dataBits || *dataBits < 5 || *dataBits > 8)
        return std::nullopt;
    result.dataBits = *dataBits;

    const auto stopBits = parseWhole<int>(fields[3]);
    if (!stopBits || (*stopBits != 1 && *stopBits != 2))
        return std::nullopt;
    result.stopBits = *stopBits;
    return result;
}

std::string resolvePortArgument(const std::string& argument)
{
    const auto number = parseWhole<int>(argument);
    // Zero and negative numbers are not port numbers; they fall through and are returned unchanged
    // as names.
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
    // The parity is appended as a character, not a number, so the default settings give
    // "9600,n,8,1", which parseLineSettings reads back.
    return std::to_string(settings.baudRate) + "," + settings.parity + "," + std::to_string(settings.dataBits) + ","
           + std::to_string(settings.stopBits);
}
