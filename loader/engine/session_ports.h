#pragma once

#include "supervision_timer.h"

#include <optional>
#include <string>
#include <string_view>

// The small ports the bootstrap session acts through besides the serial port
// and the file dialog. The window program and the CLI bind them to Qt; tests
// bind them to fakes.

// The supervision timer (common/supervision_timer.h) runs 2000 ms; its expiry
// calls BootEngine::Timer_Timer.

// Where the session log text goes (the log box, stdout).
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void replaceAll(const std::string& text) = 0;
    virtual void append(const std::string& text) = 0;
};

// Hides and shows the menus "&Download Hex-File", "&Communication-Settings"
// and "&Download-Settings" while a session runs.
class MenuGate {
public:
    virtual ~MenuGate() = default;
    virtual void setSessionMenusVisible(bool visible) = 0;
};

// Where a download command takes the bytes of the file the dialog chose, for
// a front end that has read that file already: the CLI reads each input once,
// so its check, its session record and every board use the same bytes, and a
// pipe or FIFO is read only once. Without a source (EnginePorts::files null)
// the engine opens the file by its path when it needs it, as the window
// program always has: the internal and bootstrap commands at once, the
// anywhere command after the second acknowledge.
//
// read() is called at those same moments, once per command. `bytes` must stay
// valid and unchanged until the session has ended.
struct FileContents {
    std::optional<std::string_view> bytes;  // none: the file cannot be used
    // Why not, as a command's cause ("cannot open x.hex: No such file or
    // directory"). The internal and bootstrap commands fail with it; the
    // anywhere transfer stops with "There is an error in the Hex-File !", as
    // for a file that cannot be opened.
    std::string error;
};

class FileSource {
public:
    virtual ~FileSource() = default;
    // `path` is what the dialog gave (FileDialog::fileName()).
    virtual FileContents read(const std::string& path) = 0;
};
