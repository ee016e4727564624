#pragma once

#include "file_dialog.h"


class QWidget;

// FileDialog over QFileDialog. The "description|pattern|..." filter list is
// turned into Qt's "description (pattern);;..." form. A pattern chosen as the
// name, such as the initial "*.cfg", filters the listing instead of ending
// the dialog.
class QtFileDialog final : public FileDialog {
public:
    explicit QtFileDialog(QWidget* parent = nullptr) : parent_(parent) {}

    void setFilter(const std::string& filter) override { filter_ = filter; }
    void setFileName(const std::string& name) override { fileName_ = name; }
    std::string fileName() const override { return fileName_; }
    void setInitialDirectory(const std::string& directory) override { directory_ = directory; }
    void setTitle(const std::string& title) override { title_ = title; }

    bool showOpen() override;
    bool showSave() override;

private:
    bool show(bool save);

    QWidget* parent_;
    std::string filter_;
    std::string fileName_;
    std::string directory_;
    std::string title_;
};
