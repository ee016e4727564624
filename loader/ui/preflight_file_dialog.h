#pragma once

#include "file_dialog.h"
#include "hex_check.h"
#include "input_file.h"
#include "session_ports.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

// The window program's file dialog for the download commands, in front of
// the real one. The file the user chooses is read once, there and then, and,
// while checking is on, checked as the command will read it. With findings,
// `confirm` decides whether the command goes on; a refusal ends it as a
// cancelled dialog does, before the port is opened. The engine then takes
// the bytes read here (FileSource), so the board gets what was checked even
// when the file on disk changes before the transfer reads it.
//
// A file that cannot be read is not checked and not refused: the engine
// fails over it as it always has (the internal and bootstrap commands at
// once, the anywhere transfer after the loaders). A named FIFO that nobody
// feeds counts as such once `feedWait` has passed, so the window is never
// held for longer.
class PreflightFileDialog final : public FileDialog, public FileSource {
public:
    // True: download all the same.
    using Confirm = std::function<bool(const std::string& path, const HexCheck& check)>;

    PreflightFileDialog(FileDialog& dialog, Confirm confirm) : dialog_(dialog), confirm_(std::move(confirm))
    {
    }

    // How the next command reads its file, and where an internal-RAM image goes.
    void setMode(CheckMode mode) { mode_ = mode; }
    void setIramStart(std::uint16_t iramStart) { iramStart_ = iramStart; }
    // Off: the file is read once all the same, but neither checked nor
    // questioned.
    void setChecking(bool on) { checking_ = on; }
    // How long a FIFO may keep the window waiting for its first bytes and
    // its end.
    void setFeedWait(std::chrono::milliseconds wait) { feedWait_ = wait; }
    // Lets go of the bytes once no session needs them.
    void release() { input_.reset(); }

    // FileDialog, the real dialog's settings.
    void setFilter(const std::string& filter) override { dialog_.setFilter(filter); }
    void setFileName(const std::string& name) override { dialog_.setFileName(name); }
    std::string fileName() const override { return dialog_.fileName(); }
    void setInitialDirectory(const std::string& directory) override
    {
        dialog_.setInitialDirectory(directory);
    }
    void setTitle(const std::string& title) override { dialog_.setTitle(title); }
    bool showOpen() override;
    bool showSave() override { return dialog_.showSave(); }

    // FileSource: the bytes read when the file was chosen.
    FileContents read(const std::string& path) override;

private:
    InputFile readChosen(const std::string& path) const;

    FileDialog& dialog_;
    Confirm confirm_;
    CheckMode mode_ = CheckMode::AnywhereInRam;
    std::uint16_t iramStart_ = kDefaultIramStart;
    bool checking_ = true;
    std::chrono::milliseconds feedWait_ { 5000 };
    std::string path_;
    std::optional<InputFile> input_;
};
