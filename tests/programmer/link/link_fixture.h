#pragma once

#include "link_fakes.h"
#include "scripted_file_dialog.h"
#include "scripted_terminal_port.h"
#include "serial.h"
#include "variables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

// One Serial over scripted controls, with a scratch folder for program files.
class LinkFixture : public ::testing::Test {
protected:
    LinkFixture()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        folder_ = std::filesystem::temp_directory_path() / ("marlisk_link_" + name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        variables.SerialPortNumber = 2;
        variables.BaudRate = "9600";
        port.setCommHandler([this] { serial.SaxComm1_OnComm(); });
        port.setErrorHandler([this](const std::string& reason) { serial.SaxComm1_OnError(reason); });
    }
    ~LinkFixture() override { std::filesystem::remove_all(folder_); }

    std::string writeFile(const std::string& name, const Bytes& contents)
    {
        const std::string path = (folder_ / name).string();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
        return path;
    }
    std::string missingFile() const { return (folder_ / "gone.bin").string(); }

    void connect()
    {
        serial.cmdConnect_Click();
        ASSERT_TRUE(port.isOpen());
        port.forgetRecord();
    }

    Variables variables;
    ScriptedTerminalPort port;
    ScriptedFileDialog dialog;
    FakeControls controls;
    RecordingReporter reporter;
    FakeStatusWindow status;
    FakeVerifyWindow verify;
    ScriptedEventPump events;
    Serial serial{variables, port, dialog, controls, reporter, status, verify, events};

private:
    std::filesystem::path folder_;
};

// Bytes 0..n-1 with every value 0 to 255 (0x00, 0x0D and 0xFF among them).
inline Bytes patternBytes(std::size_t n)
{
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF);
    return bytes;
}
