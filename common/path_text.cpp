#include "path_text.h"

#include <algorithm>
#include <array>
#include <cctype>

std::filesystem::path filePath(std::string_view text)
{
    try {
        return std::filesystem::path(
            std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
    } catch (const std::exception&) {
        // Not UTF-8 (only Windows converts, and so only Windows can fail here).
        return std::filesystem::path(std::string(text));
    }
}

std::string pathText(const std::filesystem::path& path)
{
    try {
        const std::u8string text = path.u8string();
        return std::string(reinterpret_cast<const char*>(text.data()), text.size());
    } catch (const std::exception&) {
        // A Windows name with a lone UTF-16 surrogate has no UTF-8 form.
        return path.string();
    }
}

std::FILE* openFile(std::string_view text, const char* mode)
{
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return ::_wfopen(filePath(text).c_str(), wideMode.c_str());
#else
    return std::fopen(filePath(text).c_str(), mode);
#endif
}

#ifdef _WIN32

namespace {

bool sameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

bool isReservedDeviceName(std::string_view text)
{
    if (text.starts_with("\\\\.\\") || text.starts_with("//./"))
        return true;
    // "NUL:" and "C:\any\nul.txt" name the device as well: the last part of
    // the path counts, up to its first dot, without blanks at its end.
    if (text.ends_with(':'))
        text.remove_suffix(1);
    const auto separator = text.find_last_of("\\/:");
    std::string_view name = separator == std::string_view::npos ? text : text.substr(separator + 1);
    name = name.substr(0, name.find('.'));
    while (name.ends_with(' '))
        name.remove_suffix(1);

    static constexpr std::array<std::string_view, 6> kFixed = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (std::any_of(kFixed.begin(), kFixed.end(), [&](std::string_view fixed) { return sameLetters(name, fixed); }))
        return true;
    return name.size() == 4 && (sameLetters(name.substr(0, 3), "COM") || sameLetters(name.substr(0, 3), "LPT"))
        && name[3] >= '1' && name[3] <= '9';
}

#else

bool isReservedDeviceName(std::string_view)
{
    return false;
}

#endif
