#pragma once

#include "file_dialog.h"

#include <string>

// The CLI's stand-in for the file dialog: the file named on the command line
// is "chosen" when it can be opened for reading. A file that cannot be opened
// is refused like a cancelled dialog, so the engine ends the command with its
// failure text, and `refusal()` keeps the system's reason for stderr.
class PresetFileDialog final : public FileDialog {
public:
    explicit PresetFileDialog(std::string path) : path_(std::move(path)) {}

    void setFilter(const std::string&) override {}
    void setFileName(const std::string& name) override { fileName_ = name; }
    std::string fileName() const override { return fileName_; }
    void setInitialDirectory(const std::string&) override {}
    void setTitle(const std::string&) override {}
    bool showOpen() override;
    bool showSave() override { return false; }

    const std::string& refusal() const { return refusal_; }

private:
    std::string path_;
    std::string fileName_;
    std::string refusal_;
};
