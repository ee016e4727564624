#include "preset_file_dialog.h"

#include "loader_images.h"
#include "path_text.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <filesystem>

bool PresetFileDialog::showOpen()
{
    std::error_code ec;
    const auto type = std::filesystem::status(filePath(path_), ec).type();
    if (type == std::filesystem::file_type::directory) {
        refusal_ = "cannot open " + path_ + ": Is a directory";
        return false;
    }
    if (isDevice(path_)) {
        refusal_ = deviceError(path_);
        return false;
    }
    errno = 0;
    std::ifstream probe(filePath(path_), std::ios::binary);
    if (!probe) {
        const int err = errno;
        refusal_ = "cannot open " + path_ + ": " + (err ? std::strerror(err) : "cannot be read");
        return false;
    }
    fileName_ = pathText(std::filesystem::absolute(filePath(path_), ec));
    if (ec)
        fileName_ = path_;
    refusal_.clear();
    return true;
}
