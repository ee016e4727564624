#include "path_text.h"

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
