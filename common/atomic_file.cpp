#include "atomic_file.h"

#include "path_text.h"
#include "system_calls.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

Status failure(const fs::path& target, const std::string& reason)
{
    return Status::failure("cannot write " + pathText(target) + ": " + reason);
}

// As many links in a row as the system itself follows.
constexpr int kMostLinks = 40;

}  // namespace

Status writeFileAtomically(const std::filesystem::path& target, std::string_view contents)
{
    const WriteTarget resolved = resolveWriteTarget(target);
    if (!resolved.refusal.empty())
        return failure(target, resolved.refusal);
    if (std::string reason = platform::replaceFile(resolved.file, contents); !reason.empty())
        return failure(target, reason);
    return Status::success();
}

WriteTarget resolveWriteTarget(const fs::path& target)
{
    // AUX, COM3.json and their like name a device in every folder on Windows:
    // what is written there goes to the device, not into a file.
    if (isReservedDeviceName(pathText(target)))
        return {target, "it is a device, not a file"};
    std::error_code ec;
    // stat() follows every link, /dev/stdout's to a pipe or a terminal too.
    const fs::file_status status = fs::status(target, ec);
    switch (status.type()) {
    case fs::file_type::not_found: {
        // Nothing there, or a link to a file not made yet: that file is made
        // and the link stays.
        fs::path file = target;
        for (int links = 0; fs::is_symlink(fs::symlink_status(file, ec)); ++links) {
            if (links == kMostLinks)
                return {target, std::strerror(ELOOP)};
            const fs::path next = fs::read_symlink(file, ec);
            if (ec)
                return {target, ec.message()};
            file = next.is_absolute() ? next : file.parent_path() / next;
        }
        return {file, {}};
    }
    case fs::file_type::regular: {
        fs::path file = fs::canonical(target, ec);
        if (ec)
            file = target;
        return {file, platform::existingFileRefusal(file)};
    }
    case fs::file_type::directory: return {target, std::strerror(EISDIR)};
    case fs::file_type::none: return {target, ec.message()};
    default: return {target, "not a regular file"};
    }
}

Status checkWriteTarget(const fs::path& target)
{
    const WriteTarget resolved = resolveWriteTarget(target);
    if (!resolved.refusal.empty())
        return Status::failure(resolved.refusal);
    if (std::string refusal = platform::newFileRefusal(resolved.file); !refusal.empty()) {
        fs::path folder = resolved.file.parent_path();
        return Status::failure("cannot make a file in " + (folder.empty() ? std::string(".") : pathText(folder))
                               + ": " + refusal);
    }
    return Status::success();
}
