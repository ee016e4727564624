/*
 * Gives numbered access to the separately named chip-select registers and converts between
 * register values and the hex text of the settings window. The accessors return references into
 * the settings object, so callers also store through them. Formatting has a fixed width, and
 * parsing its output gives the same value back.
 */
#include "download_settings.h"

#include "hex_digit.h"

#include <cstdint>

Word& DownloadSettings::addrsel(int n)
{
    // Callers must keep n within 1 to 4: whatever the cases do not name falls to row 4.
    switch (n) {
    case 1: return addrsel1;
    case 2: return addrsel2;
    case 3: return addrsel3;
    default: return addrsel4;
    }
}

Word& DownloadSettings::buscon(int n)
{
    switch (n) {
    case 0: return buscon0;
    case 1: return buscon1;
    case 2: return buscon2;
    case 3: return buscon3;
    default: return buscon4;
    }
}

bool& DownloadSettings::chipSelect(int n)
{
    switch (n) {
    case 1: return chipSelect1;
    case 2: return chipSelect2;
    case 3: return chipSelect3;
    default: return chipSelect4;
    }
}

const Word& DownloadSettings::addrsel(int n) const
{
    // The cast lets the const overload share the switch above; nothing is written through it.
    return const_cast<DownloadSettings*>(this)->addrsel(n);
}

const Word& DownloadSettings::buscon(int n) const
{
    return const_cast<DownloadSettings*>(this)->buscon(n);
}

bool DownloadSettings::chipSelect(int n) const
{
    return const_cast<DownloadSettings*>(this)->chipSelect(n);
}

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendByte(std::string& out, std::uint8_t b)
{
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0x0F]);
}

}  // namespace

std::string formatWord(Word w)
{
    std::string out;
    appendByte(out, w.high);
    appendByte(out, w.low);
    return out;
}

std::string formatSegment(std::uint8_t s)
{
    std::string out;
    appendByte(out, s);
    return out;
}

std::optional<unsigned> parseHexText(std::string_view text, unsigned limit)
{
    // Ignored characters may sit between digits ("1 2" is 12), so they are
    // skipped wherever they occur rather than trimmed.
    std::uint64_t value = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n')
            continue;
        const int digit = hexDigitValue(c);
        // The first foreign character ends the number: "12x4" gives 0x12 and "x" gives 0.
        if (digit < 0)
            break;
        // With limit 0xFFFF, "12345" is refused at its fifth digit, while "00012" passes as 0x12.
        value = value * 16 + static_cast<unsigned>(digit);
        // Checked per digit: a long run of digits stops here instead of wrapping.
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<unsigned>(value);
}
