#pragma once

#include "child_process.h"
#include "temp_folder.h"

#include <QJsonObject>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// One virtual-target for an end-to-end test, with its JSON report in a
// directory of its own. The device path is read from its first output line.
// The board stays while clients come and go, as a real one does; the test
// ends it with SIGTERM, which has it write its report at once.
class VirtualTargetRun {
public:
    // `program` is the built simulator (builtProgram(VIRTUAL_TARGET_PATH)).
    VirtualTargetRun(const std::string& program, std::vector<std::string> arguments);
    ~VirtualTargetRun();

    ChildProcess& process() { return *process_; }
    const std::string& device() const { return device_; }
    const std::filesystem::path& directory() const { return directory_.path(); }
    const std::string& reportPath() const { return reportPath_; }

    // Ends the simulator with SIGTERM, waits for it and reads its report; a
    // test failure when it does not end cleanly or writes none. A simulator
    // that has ended by itself (a line that vanished) is only waited for.
    QJsonObject finish();
    QJsonObject report() const;

    // Waits until the board says `note` on stdout (it runs with --events):
    // what it has said before is then waiting in the line. False when the
    // deadline passes or the simulator ends first.
    bool awaitNote(const std::string& note, std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    TempFolder directory_;
    std::string reportPath_;
    std::unique_ptr<ChildProcess> process_;
    std::string device_;
};
