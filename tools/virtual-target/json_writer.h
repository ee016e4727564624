#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A small JSON text builder for the end-of-run report: objects, arrays,
// strings, numbers, booleans and null, with commas placed by nesting level.
namespace vt {

class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);

    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(std::int64_t number);
    JsonWriter& value(std::uint64_t number);
    JsonWriter& value(int number) { return value(static_cast<std::int64_t>(number)); }
    JsonWriter& value(unsigned number) { return value(static_cast<std::uint64_t>(number)); }
    JsonWriter& value(double number);
    JsonWriter& value(bool flag);
    JsonWriter& null();
    // An array of strings under `name`.
    JsonWriter& stringArray(std::string_view name, const std::vector<std::string>& items);

    const std::string& text() const { return text_; }

private:
    void separate();
    JsonWriter& close(char bracket);

    std::string text_;
    std::vector<bool> first_;  // per open container: nothing written yet
    bool afterKey_ = false;
};

// Upper-case hexadecimal text, two digits per byte, no separators.
std::string hexBytes(std::span<const std::uint8_t> bytes);
std::string hexByte(std::uint8_t value);
std::string hexWord(std::uint16_t value);

}  // namespace vt
