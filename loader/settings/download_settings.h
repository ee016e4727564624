#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A 16-bit register value, held as the two bytes the loader sends (low first).
struct Word {
    std::uint8_t low = 0;
    std::uint8_t high = 0;

    constexpr std::uint16_t value() const { return static_cast<std::uint16_t>(high * 256 + low); }
    static constexpr Word fromValue(std::uint16_t v)
    {
        return Word{static_cast<std::uint8_t>(v % 256), static_cast<std::uint8_t>(v / 256)};
    }
    friend constexpr bool operator==(Word, Word) = default;
};

// How the external bus is set up during a download, where an internal-RAM
// program starts, and what the controller does after loading.
struct DownloadSettings {
    Word syscon = Word::fromValue(0x1080);
    Word buscon0 = Word::fromValue(0x0680);
    Word buscon1, buscon2, buscon3, buscon4;
    Word addrsel1, addrsel2, addrsel3, addrsel4;
    bool chipSelect1 = false, chipSelect2 = false, chipSelect3 = false, chipSelect4 = false;
    Word iramStart = Word::fromValue(0xF600);
    std::uint8_t startSegment = 0;
    Word startAddress;
    bool softwareReset = false;
    // Only the settings window reads these: a window closed and opened again
    // shows the same file label.
    bool fileLabelVisible = false;
    std::string fileLabelText;

    // Row n (1 to 4) of the chip-select table.
    Word& addrsel(int n);
    Word& buscon(int n);  // n = 0 to 4
    bool& chipSelect(int n);
    const Word& addrsel(int n) const;
    const Word& buscon(int n) const;
    bool chipSelect(int n) const;

    friend bool operator==(const DownloadSettings&, const DownloadSettings&) = default;
};

// Text forms shown in the settings window (without the "0x" the window draws).
std::string formatWord(Word w);            // four upper-case hex digits: "1080"
std::string formatSegment(std::uint8_t s); // two upper-case hex digits: "00"

// The hexadecimal text rule: blanks, tabs and line feeds anywhere are ignored;
// the leading hex digits give the value; no leading digit gives 0.
// Returns nullopt when the value is beyond `limit`, however many digits the
// text has (never an overflowed or wrapped value).
std::optional<unsigned> parseHexText(std::string_view text, unsigned limit);

inline constexpr unsigned kWordLimit = 0xFFFF;
inline constexpr unsigned kSegmentLimit = 0xFF;
