/*
 * Answers the engine's file choice and file read from input already in memory.
 */
#include "preset_file_dialog.h"

#include "path_text.h"

#include <filesystem>
#include <system_error>

bool PresetFileDialog::showOpen()
{
    switch (input_.fault) {
    case InputFile::Fault::None: break;
    case InputFile::Fault::Folder: refusal_ = "cannot open " + path_ + ": Is a directory"; return false;
    default: refusal_ = inputFailure(path_, input_); return false;
    }
    std::error_code ec;
    // The error code overload reports failure through ec instead of throwing; the path as given
    // then serves.
    fileName_ = pathText(std::filesystem::absolute(filePath(path_), ec));
    if (ec)
        fileName_ = path_;
    refusal_.clear();
    return true;
}

FileContents PresetFileDialog::read(const std::string& path)
{
    if (!input_.ok())
        return {std::nullopt, inputFailure(path, input_)};
    // The view points into input_ without a copy.
    return {std::string_view(input_.bytes), {}};
}
