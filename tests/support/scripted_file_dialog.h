#pragma once

#include "file_dialog.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

// A file dialog for tests: each show returns the next scripted answer (a path
// or a cancel) and records the settings it was given. A show without a
// scripted answer fails the test and acts as a cancel.
class ScriptedFileDialog : public FileDialog {
public:
    void choose(std::string path) { answers_.push_back(std::move(path)); }
    void cancel() { answers_.push_back(std::nullopt); }

    // FileDialog
    void setFilter(const std::string& filter) override { filter_ = filter; }
    void setFileName(const std::string& name) override;
    std::string fileName() const override { return fileName_; }
    void setInitialDirectory(const std::string& directory) override { directory_ = directory; }
    void setTitle(const std::string& title) override { title_ = title; }
    bool showOpen() override;
    bool showSave() override;

    const std::string& filter() const { return filter_; }
    const std::string& initialDirectory() const { return directory_; }
    const std::string& title() const { return title_; }
    // Every name set before a show, in order.
    const std::vector<std::string>& namesSet() const { return namesSet_; }
    int openShows() const { return openShows_; }
    int saveShows() const { return saveShows_; }

private:
    bool answer();

    std::deque<std::optional<std::string>> answers_;
    std::string filter_;
    std::string fileName_;
    std::string directory_;
    std::string title_;
    std::vector<std::string> namesSet_;
    int openShows_ = 0;
    int saveShows_ = 0;
};
