/*
 * Produces the byte sequences that tests feed to the simulated controller, written as hex text and
 * converted by fromHex(). The first loader is a fixed 32 bytes; the second is put together from
 * fixed code and the caller's settings and is 172 bytes long whatever they are, so offsets into it
 * hold for all settings.
 */
#include "loader_bytes.h"

#include <cctype>
#include <stdexcept>
#include <string>

ByteVector fromHex(std::string_view text) {
    ByteVector bytes;
    std::string digits;
    for (const char c : text) {
        // Whatever is not a hex digit is dropped, and digits pair up across the gaps: "1 2" gives
        // the one byte 12.
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits += c;
        }
    }
    if (digits.size() % 2 != 0) {
        throw std::invalid_argument("odd number of hex digits");
    }
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

ByteVector defaultFirstLoader() {
    return fromHex("E6 58 22 00 E6 F1 AB 00 E6 F2 00 F6 7E B7 9A B7 FE 70 A4 02 B2 FE 08 21 A0 11 "
                   "9D F8 EA 00 00 F6");
}

ByteVector secondLoader(const SecondLoaderValues& values) {
    static const std::uint8_t codes[10] = {0x89, 0x86, 0x0C, 0x8A, 0x0D, 0x8B, 0x0E, 0x8C, 0x0F, 0x8D};
    ByteVector bytes = fromHex("E0 05");
    for (int i = 0; i < 10; ++i) {
        bytes.push_back(0xE6);
        bytes.push_back(codes[i]);
        // Low byte first: 3302 goes out as 02 33.
        bytes.push_back(static_cast<std::uint8_t>(values.registers[i] & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(values.registers[i] >> 8));
    }
    const ByteVector middle = fromHex("BB 0A E6 58 55 00 BB 13 BB 30 9A 88 FC 60 9A B6 FE 70");
    bytes.insert(bytes.end(), middle.begin(), middle.end());
    // Both forms take four bytes, which keeps the length at 2 + 40 + 18 + 4 + 108 = 172, as the
    // first loader's length field AB announces. With a reset, the start segment and address go
    // unused.
    if (values.softwareReset) {
        const ByteVector reset = fromHex("B7 48 B7 B7");
        bytes.insert(bytes.end(), reset.begin(), reset.end());
    } else {
        bytes.push_back(0xFA);
        bytes.push_back(values.startSegment);
        bytes.push_back(static_cast<std::uint8_t>(values.startAddress & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(values.startAddress >> 8));
    }
    const ByteVector tail = fromHex(
        "6E 88 E6 F4 00 01 7E B7 CB 00 9A B7 FE 70 F3 F0"
        "B2 FE 7E B7 00 70 CB 00 E0 07 E0 00 BB F6 49 00"
        "2D 07 49 01 2D 15 49 02 2D 10 49 04 2D 0E CB 00"
        "BB EC F0 30 BB EA F1 30 BB E8 F1 20 BB E6 DC 05"
        "B9 01 08 11 A0 13 3D FA CB 00 BB DF F0 50 CB 00"
        "6F 88 CB 00 F6 F7 0E FE CC 00 5B 44 CC 00 F3 FC"
        "0C FE A1 C0 F7 FC B0 FE 7E B6 CB 00");
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}
