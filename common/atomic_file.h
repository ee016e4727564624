#pragma once

#include "status.h"

#include <filesystem>
#include <string_view>

// Writes a file the user keeps (a configuration, a settings file) so that a
// failed write never destroys the previous file: the contents go to a
// temporary file beside the target, are flushed to disk, and replace the old
// file by a rename. The old file's permissions are kept (on Windows: its
// hidden and system attributes; a read-only file is refused).
Status writeFileAtomically(const std::filesystem::path& target, std::string_view contents);
