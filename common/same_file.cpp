/*
 * Decides whether two names reach one file by asking the system about files that exist, then by
 * comparing resolved paths. The list search applies that test in order and turns to the program's
 * own output streams only when no entry matches.
 */
#include "same_file.h"

#include "atomic_file.h"
#include "path_text.h"
#include "system_calls.h"

#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

fs::path resolvedPath(const fs::path& path)
{
    std::error_code ec;
    const fs::path file = resolveWriteTarget(path).file;
    fs::path resolved = fs::weakly_canonical(fs::absolute(file, ec), ec);
    // On an error the path is only tidied as text, so a/./b still equals a/b.
    return ec ? file.lexically_normal() : resolved;
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b)
{
    const fs::path first = filePath(a);
    const fs::path second = filePath(b);
    std::error_code ec;
    // Identity catches hard links, whose paths differ; if either file is missing, the path
    // comparison below decides.
    if (fs::exists(first, ec) && fs::exists(second, ec) && platform::sameExistingFile(first, second))
        return true;
    return resolvedPath(first) == resolvedPath(second);
}

std::optional<NamedFile> sameFileAmong(const std::string& path, const std::vector<NamedFile>& files)
{
    for (const NamedFile& file : files)
        if (sameFile(path, file.path))
            return file;
    switch (platform::standardStreamAt(filePath(path))) {
    case 1: return NamedFile{"stdout", {}};
    case 2: return NamedFile{"stderr", {}};
    default: return std::nullopt;
    }
}
