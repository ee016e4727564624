#pragma once

#include "download_settings.h"
#include "input_file.h"
#include "status.h"

#include <string>

// Applies a Download Configuration File to the settings as the settings
// window's load followed by "OK and Finish" would: every line is checked and
// every value range-checked. A format error or an out-of-range value is a
// failure naming the line or the field; nothing is half-applied then. The
// file was read once already (`input`); `path` names it.
Status applyConfigFile(const std::string& path, const InputFile& input, DownloadSettings& settings);
