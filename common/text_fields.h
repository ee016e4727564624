#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

// Fields of text as users and files write them: a value with blanks around
// it, a whole number in decimal digits.

// The text without the blanks at either end; `blanks` says which characters
// count as blanks (a space unless told otherwise).
constexpr std::string_view trimBlanks(std::string_view text, std::string_view blanks = " ")
{
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// One decimal digit or more, and nothing else: no sign, no blank.
constexpr bool allDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A whole number written in decimal digits only, within the range of T; none
// for any other text.
template <typename T>
std::optional<T> parseWhole(std::string_view text)
{
    if (!allDigits(text))
        return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}
