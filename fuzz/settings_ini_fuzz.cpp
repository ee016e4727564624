// Marlisk.ini as the programmer reads it at start-up: ReadSettings on the
// file, then the validation of port and rate; then the shut-down write and a
// second start.
//
// Invariants: after validation the port is 1 to 4 and the rate is "9600",
// "1200", "115200" or a whole-number text from 1200 to 115200 that rounds to
// a multiple of 1200; a file that reads without failure, written back and
// read again, gives the same values.

#include "fuzz_support.h"

#include "file_access.h"
#include "variables.h"
#include "variables_init.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

class Reporter final : public MessageReporter {
public:
    void showMessage(const std::string&, const std::string&, MessageIcon) override { ++shown; }
    int shown = 0;
};

// A window that takes any placement but a negative size.
class Placement final : public WindowPlacement {
public:
    bool setLeft(float twips) override { return set(values[0], twips, false); }
    bool setTop(float twips) override { return set(values[1], twips, false); }
    bool setWidth(float twips) override { return set(values[2], twips, true); }
    bool setHeight(float twips) override { return set(values[3], twips, true); }
    float left() const override { return values[0]; }
    float top() const override { return values[1]; }
    float width() const override { return values[2]; }
    float height() const override { return values[3]; }
    bool isMinimised() const override { return false; }
    float values[4] = { 1500, 750, 11280, 8115 };

private:
    static bool set(float& field, float value, bool size)
    {
        if (size && value < 0)
            return false;
        field = value;
        return true;
    }
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A rate text that validation lets through unchanged.
bool acceptableRate(const std::string& rate)
{
    if (rate == "9600" || rate == "1200" || rate == "115200")
        return true;
    std::size_t begin = 0;
    std::size_t end = rate.size();
    while (begin < end && isBlank(rate[begin]))
        ++begin;
    while (end > begin && isBlank(rate[end - 1]))
        --end;
    const std::string number = rate.substr(begin, end - begin);
    std::size_t i = 0;
    if (i < number.size() && (number[i] == '+' || number[i] == '-'))
        ++i;
    bool digits = false;
    while (i < number.size() && number[i] >= '0' && number[i] <= '9') {
        ++i;
        digits = true;
    }
    if (i < number.size() && number[i] == '.') {
        ++i;
        while (i < number.size() && number[i] >= '0' && number[i] <= '9') {
            ++i;
            digits = true;
        }
    }
    if (!digits || i != number.size())
        return false;
    const double value = std::strtod(number.c_str(), nullptr);
    const double whole = std::nearbyint(value); // ties to even in the default rounding mode
    return value >= 1200 && value <= 115200 && std::fmod(whole, 1200.0) == 0.0;
}

void reset(Variables& v)
{
    v.ProgramFile.clear();
    v.SerialPortNumber = 0;
    v.BaudRate.clear();
    v.SerialDevice.clear();
    v.SerialDeviceRead = false;
}

fuzz::ScratchFile firstFile("marlisk-ini");
fuzz::ScratchFile secondFile("marlisk-ini-saved");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One shared state for the whole run, as in the program: its 1 MiB buffer
    // is not what is being tested.
    static Variables variables;
    reset(variables);
    firstFile.write(fuzz::asText(data, size));

    Placement window;
    Reporter reporter;
    const bool read = ReadSettings(firstFile.path(), variables, window, reporter);
    FUZZ_CHECK(read == (reporter.shown == 0));
    ValidateSerialValues(variables);
    FUZZ_CHECK(variables.SerialPortNumber >= 1 && variables.SerialPortNumber <= 4);
    FUZZ_CHECK(acceptableRate(variables.BaudRate));
    if (!read)
        return 0;

    const std::int16_t port = variables.SerialPortNumber;
    const std::string rate = variables.BaudRate;
    const std::string file = variables.ProgramFile;
    const std::string device = variables.SerialDevice;
    const bool deviceRead = variables.SerialDeviceRead;
    Placement placement = window;

    ::unlink(secondFile.path().c_str());
    WriteSettings(secondFile.path(), variables, window, reporter);
    FUZZ_CHECK(reporter.shown == 0);

    reset(variables);
    Placement again;
    FUZZ_CHECK(ReadSettings(secondFile.path(), variables, again, reporter));
    FUZZ_CHECK(variables.SerialPortNumber == port);
    FUZZ_CHECK(variables.BaudRate == rate);
    FUZZ_CHECK(variables.ProgramFile == file);
    FUZZ_CHECK(variables.SerialDeviceRead == deviceRead && variables.SerialDevice == device);
    for (int i = 0; i < 4; ++i)
        FUZZ_CHECK(again.values[i] == placement.values[i]);
    return 0;
}
