/*
 * Plays back queued answers: both kinds of show count themselves, then take the front answer,
 * which decides the result and the file name.
 */
#include "scripted_file_dialog.h"

#include <gtest/gtest.h>

void ScriptedFileDialog::setFileName(const std::string& name)
{
    fileName_ = name;
    namesSet_.push_back(name);
}

bool ScriptedFileDialog::showOpen()
{
    ++openShows_;
    return answer();
}

bool ScriptedFileDialog::showSave()
{
    ++saveShows_;
    return answer();
}

bool ScriptedFileDialog::answer()
{
    if (answers_.empty()) {
        ADD_FAILURE() << "file dialog shown without a scripted answer";
        return false;
    }
    // Moved out before the pop, which destroys the front element.
    std::optional<std::string> next = std::move(answers_.front());
    answers_.pop_front();
    if (!next)
        return false;  // a cancel leaves the name as it was set
    fileName_ = std::move(*next);
    return true;
}
