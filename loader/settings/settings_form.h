#pragma once

#include "config_file.h"
#include "download_settings.h"

#include <optional>

// Fills a form from the model, as the settings window does when it opens.
SettingsForm formFromSettings(const DownloadSettings& settings);

// "OK and Finish": range-checks and commits the form into the model in the
// window's order. Rows whose chip select is unchecked are zeroed in the model
// and their two texts set to "0000" in the form. A failed range check stops
// there; everything committed before it stays committed.
struct CommitResult {
    std::optional<FormField> outOfRange;  // set: the first field that failed
    bool formChanged = false;             // the commit rewrote texts of the form
    bool ok() const { return !outOfRange; }
};
CommitResult commitForm(SettingsForm& form, DownloadSettings& settings);
