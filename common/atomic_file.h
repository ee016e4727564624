#pragma once

#include "status.h"

#include <filesystem>
#include <string>
#include <string_view>

// Writes a file the user keeps (a configuration, a settings file) so that a
// failed write never destroys the previous file: the contents go to a
// temporary file beside the target, are flushed to disk, and replace the old
// file by a rename. The old file's permissions are kept (on Windows: its
// hidden and system attributes; a read-only file is refused).
//
// Through a symbolic link the file it names is written and the link stays,
// also when that file does not exist yet (as the shell's > does).
Status writeFileAtomically(const std::filesystem::path& target, std::string_view contents);

// The rule writeFileAtomically follows to find the file it replaces or makes
// (`file`), and why it refuses one at once (`refusal`, empty when it does
// not): a folder, anything but a regular file (a FIFO, /dev/stdout on a pipe
// or a terminal), a link loop; on Windows also a read-only file.
struct WriteTarget {
    std::filesystem::path file;
    std::string refusal;
};
WriteTarget resolveWriteTarget(const std::filesystem::path& target);

// Whether writeFileAtomically(target) can succeed, as far as can be known
// before the work whose result it will hold: the rule above, and the folder
// of the file takes a new one (a temporary file is made there and removed).
// The reason in words when not.
Status checkWriteTarget(const std::filesystem::path& target);
