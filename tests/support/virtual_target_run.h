#pragma once

#include "child_process.h"
#include "temp_folder.h"

#include <QJsonObject>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// One virtual-target for an end-to-end test, with its JSON report in a
// directory of its own. The device path is read from its first output line.
class VirtualTargetRun {
public:
    // `program` is the built simulator (builtProgram(VIRTUAL_TARGET_PATH)).
    VirtualTargetRun(const std::string& program, std::vector<std::string> arguments);
    ~VirtualTargetRun();

    ChildProcess& process() { return *process_; }
    const std::string& device() const { return device_; }
    const std::filesystem::path& directory() const { return directory_.path(); }
    const std::string& reportPath() const { return reportPath_; }

    // Waits for the simulator to end (it ends when its client hangs up) and
    // reads its report; a test failure when there is none.
    QJsonObject finish();
    QJsonObject report() const;

private:
    TempFolder directory_;
    std::string reportPath_;
    std::unique_ptr<ChildProcess> process_;
    std::string device_;
};
