/*
 * Screens a path before it is opened, has platform::readWholeFile read what passes, and words a
 * failed result for the user. A refusal travels as a fault inside the returned InputFile, so
 * callers test ok() before using the bytes. inputFailure gets the path again because InputFile
 * does not hold it.
 */
#include "input_file.h"

#include "path_text.h"
#include "system_calls.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

InputFile fault(InputFile::Fault kind)
{
    return InputFile::failed(kind);
}

}  // namespace

InputFile readInputFile(const std::string& path, const std::function<bool()>& stopped, std::size_t limit)
{
    if (isReservedDeviceName(path))
        return fault(InputFile::Fault::Device);
    const fs::path name = filePath(path);
    std::error_code ec;
    // A missing or unreadable name also lands in default, and `ec` is not consulted: the open that
    // follows fails and supplies the errno for the message.
    switch (fs::status(name, ec).type()) {
    case fs::file_type::directory: return fault(InputFile::Fault::Folder);
    case fs::file_type::character:
    case fs::file_type::block: return fault(InputFile::Fault::Device);
    default: break;
    }
    return platform::readWholeFile(name, limit, stopped);
}

std::string inputFailure(const std::string& path, const InputFile& input)
{
    constexpr std::size_t kMiB = 1024 * 1024;
    switch (input.fault) {
    case InputFile::Fault::None: break;
    case InputFile::Fault::Open:
        return "cannot open " + path + ": " + (input.error ? std::strerror(input.error) : "cannot be read");
    case InputFile::Fault::Folder: return "cannot read " + path + ": a folder, not a file";
    case InputFile::Fault::Device: return "cannot read " + path + ": a device, not a file";
    case InputFile::Fault::Read:
        return "cannot read " + path + (input.error ? std::string(": ") + std::strerror(input.error) : "");
    case InputFile::Fault::TooLarge:
        // 67108864 prints as "64 MiB"; 1500000 is no whole multiple and prints as "1500000 bytes".
        return "cannot read " + path + ": larger than "
               + (input.limit % kMiB == 0 ? std::to_string(input.limit / kMiB) + " MiB"
                                          : std::to_string(input.limit) + " bytes");
    case InputFile::Fault::Stopped: return "cannot read " + path + ": interrupted";
    }
    return {};
}
