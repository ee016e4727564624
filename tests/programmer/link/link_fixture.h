/*
 * Gives link tests a Serial whose port events come back to it: the constructor routes the port's
 * callbacks into that Serial's handlers, so a test acts through clicks and port calls, then reads
 * what the fakes recorded.
 */
#pragma once

#include "link_fakes.h"
#include "scripted_file_dialog.h"
#include "scripted_terminal_port.h"
#include "serial.h"
#include "temp_folder.h"
#include "variables.h"

#include <gtest/gtest.h>

#include <string>

// One Serial over scripted controls, with a scratch folder for program files.
class LinkFixture : public ::testing::Test {
protected:
    LinkFixture()
    {
        variables.SerialPortNumber = 2;
        variables.BaudRate = "9600";
        port.setCommHandler([this] { serial.SaxComm1_OnComm(); });
        port.setErrorHandler([this](const std::string& reason) { serial.SaxComm1_OnError(reason); });
    }
    std::string writeFile(const std::string& name, const Bytes& contents)
    {
        return folder_.writeBytes(name, contents);
    }
    std::string missingFile() const { return folder_.file("gone.bin"); }

    // A failed ASSERT_TRUE leaves only this function; the calling test runs on.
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
    // Declared after everything passed to it, since members are constructed in declaration order.
    Serial serial{variables, port, dialog, controls, reporter, status, verify, events};

private:
    TempFolder folder_;
};

// Bytes 0..n-1 with every value 0 to 255 (0x00, 0x0D and 0xFF among them).
inline Bytes patternBytes(std::size_t n)
{
    Bytes bytes(n);
    // 7 is odd, so each full 256-byte block holds every value once; i / 256 shifts the next block,
    // making byte 0 0x00 but byte 256 0x01.
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF);
    return bytes;
}
