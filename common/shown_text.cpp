/*
 * Checks text for well-formed UTF-8 and makes escaped copies of it. All three public functions
 * walk the text by the sequence length found at its start, where 0 marks a byte that fits no
 * sequence. One escaping function also hides control characters; the other leaves them alone but
 * doubles backslashes.
 */
#include "shown_text.h"

#include <cstdint>

namespace {

// Length of the well-formed UTF-8 sequence at the start of `text`, 0 when
// none starts there (overlong forms and surrogates included).
std::size_t sequenceLength(std::string_view text)
{
    const auto byte = [&text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    // The text must not be empty; the callers' loops ensure it.
    const std::uint8_t lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // range of the second byte
    // C0 and C1 are left out as leads because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 a second byte below A0 would be overlong; after ED one above 9F would reach the
        // surrogates from U+D800.
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
        // U+10FFFF, the last code point.
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The size is tested first, so a sequence cut off by the end of the text returns 0 without
    // reading past it.
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

void appendHex(std::string& out, std::uint8_t byte)
{
    constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    // High half first, always two digits: byte 0A becomes \x0a.
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

}  // namespace

bool isUtf8(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t length = sequenceLength(text);
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string shownText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = sequenceLength(text);
        const auto lead = static_cast<std::uint8_t>(text[0]);
        // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
        const bool c1 = length == 2 && lead == 0xC2 && static_cast<std::uint8_t>(text[1]) < 0xA0;
        if (length == 0 || lead < 0x20 || lead == 0x7F || c1) {
            // A malformed byte is taken alone, so reading resumes at the very next byte: FF 41
            // gives \xffA. A C1 control is escaped whole: C2 85 gives \xc2\x85.
            const std::size_t taken = length == 0 ? 1 : length;
            for (std::size_t i = 0; i < taken; ++i)
                appendHex(out, static_cast<std::uint8_t>(text[i]));
            text.remove_prefix(taken);
            continue;
        }
        out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

std::string escapedBytes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = sequenceLength(text);
        if (length == 0) {
            appendHex(out, static_cast<std::uint8_t>(text[0]));
            text.remove_prefix(1);
        } else if (text[0] == '\\') {
            // Doubling keeps a backslash in the input distinct from an escape: the four characters
            // \xff come out as \\xff, the single byte FF as \xff.
            out += "\\\\";
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return out;
}
