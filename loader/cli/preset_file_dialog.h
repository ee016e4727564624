#pragma once

#include "boot_session.h"
#include "file_dialog.h"
#include "input_file.h"

#include <string>

// The CLI's stand-in for the file dialog and the file behind it: the file
// named on the command line, read once before the boards start. It is
// "chosen" when it could be read; one that could not is refused like a
// cancelled dialog, so the engine ends the command with its failure text, and
// `refusal()` keeps the reason for stderr. The engine then takes the bytes
// read (FileSource), never the disk.
class PresetFileDialog final : public FileDialog, public FileSource {
public:
    // `input` must outlive the dialog.
    PresetFileDialog(std::string path, const InputFile& input) : path_(std::move(path)), input_(input) {}

    void setFilter(const std::string&) override {}
    void setFileName(const std::string& name) override { fileName_ = name; }
    std::string fileName() const override { return fileName_; }
    void setInitialDirectory(const std::string&) override {}
    void setTitle(const std::string&) override {}
    bool showOpen() override;
    bool showSave() override { return false; }

    FileContents read(const std::string& path) override;

    const std::string& refusal() const { return refusal_; }

private:
    std::string path_;
    const InputFile& input_;
    std::string fileName_;
    std::string refusal_;
};
