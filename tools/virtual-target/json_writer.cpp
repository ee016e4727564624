/*
 * Builds indented JSON text by appending to one string. Keys, values and opening brackets pass
 * through separate(), which decides from a stack of per-container flags and the after-key flag
 * whether a comma, a line break or nothing comes first. Calls must nest properly: a container is
 * opened before it is closed, and a key is followed by its value.
 */
#include "json_writer.h"

#include <cmath>
#include <cstdio>

namespace vt {

void JsonWriter::separate() {
    // The value after a key stays on the key's line, so the flag is used up here and no comma is
    // added.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    // At top level the stack is empty and nothing is put in front. Inside two containers a new
    // item is indented by four spaces.
    if (!first_.empty()) {
        if (!first_.back()) {
            text_ += ',';
        }
        first_.back() = false;
        text_ += '\n';
        text_.append(2 * first_.size(), ' ');
    }
}

JsonWriter& JsonWriter::beginObject() {
    separate();
    text_ += '{';
    // Pushed only after separate(), which has to mark the parent as non-empty first.
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
    // Needs an open container. An empty one closes on the same line, as {} or []; otherwise the
    // bracket is indented at the parent's depth, hence the pop first.
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) {
        text_ += '\n';
        text_.append(2 * first_.size(), ' ');
    }
    text_ += bracket;
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    return close('}');
}

JsonWriter& JsonWriter::beginArray() {
    separate();
    text_ += '[';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    return close(']');
}

JsonWriter& JsonWriter::key(std::string_view name) {
    // Writing the name as a string value gives it the comma, indentation and escaping; the flag is
    // set afterwards, or separate() would consume it here.
    value(name);
    text_ += ": ";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
    separate();
    text_ += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': text_ += "\\\""; break;
        case '\\': text_ += "\\\\"; break;
        case '\n': text_ += "\\n"; break;
        case '\r': text_ += "\\r"; break;
        case '\t': text_ += "\\t"; break;
        default:
            if (byte < 0x20 || byte >= 0x7F) {
                // Texts here are ASCII; anything else is shown as its code so
                // the report stays valid UTF-8 whatever a client sent.
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                text_ += escaped;
            } else {
                text_ += c;
            }
        }
    }
    text_ += '"';
    return *this;
}

JsonWriter& JsonWriter::value(std::int64_t number) {
    separate();
    text_ += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::value(std::uint64_t number) {
    separate();
    text_ += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::value(double number) {
    separate();
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(number)) {
        text_ += "null";
        return *this;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", number);
    text_ += buffer;
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    separate();
    text_ += flag ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    text_ += "null";
    return *this;
}

std::string hexBytes(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * bytes.size());
    for (const std::uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

std::string hexByte(std::uint8_t value) {
    return hexBytes(std::span<const std::uint8_t>(&value, 1));
}

std::string hexWord(std::uint16_t value) {
    // High byte first whatever the host's byte order: 0x12AB gives "12AB".
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value & 0xFF)};
    return hexBytes(bytes);
}

JsonWriter& JsonWriter::stringArray(std::string_view name, const std::vector<std::string>& items) {
    key(name).beginArray();
    for (const std::string& item : items) {
        value(item);
    }
    return endArray();
}

}  // namespace vt
