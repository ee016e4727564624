#pragma once

#include <string>

// The common open/save file dialog. Settings are kept until changed.
class FileDialog {
public:
    virtual ~FileDialog() = default;

    // Pairs separated by "|": description, pattern, description, pattern...
    // The first pair is in force when the dialog opens.
    virtual void setFilter(const std::string& filter) = 0;
    // Text of the file-name field; after a cancel the name stays as set here.
    virtual void setFileName(const std::string& name) = 0;
    virtual std::string fileName() const = 0;
    virtual void setInitialDirectory(const std::string& directory) = 0;
    // Empty: the dialog's own title.
    virtual void setTitle(const std::string& title) = 0;

    // Modal. True when the user chose a file (fileName() then holds its full
    // path), false when the dialog was cancelled.
    virtual bool showOpen() = 0;
    virtual bool showSave() = 0;
};
