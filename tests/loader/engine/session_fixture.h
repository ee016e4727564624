#pragma once

#include "boot_session.h"
#include "fake_timer.h"
#include "loader_images.h"
#include "recording_log_sink.h"
#include "scripted_file_dialog.h"
#include "scripted_serial_port.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Texts as the log must hold them, written out here rather than built by the
// engine's own helpers.
inline const std::string kNl = "\r\n";
inline const std::string kRule37 = "*************************************";
inline const std::string kFailureText =
    " Operation cancelled !\r\n\r\n or Serial Port used by another application ";

inline std::string lineBlockText(std::initializer_list<std::string> messages)
{
    std::string text = kNl;
    for (const std::string& m : messages)
        text += m + kNl;
    return text;
}

inline std::string framedText(std::initializer_list<std::string> messages)
{
    std::string text = kNl + kRule37 + kNl;
    for (const std::string& m : messages)
        text += m + kNl;
    return text + kRule37 + kNl;
}

// The first-level loader for the default IRAM start F600 with a length field.
inline Bytes firstLoaderBytes(int lengthLow = 0xAB, int lengthHigh = 0x00)
{
    return bytesOf({0xE6, 0x58, 0x22, 0x00, 0xE6, 0xF1, lengthLow, lengthHigh,
                    0xE6, 0xF2, 0x00, 0xF6, 0x7E, 0xB7, 0x9A, 0xB7, 0xFE, 0x70, 0xA4, 0x02,
                    0xB2, 0xFE, 0x08, 0x21, 0xA0, 0x11, 0x9D, 0xF8, 0xEA, 0x00, 0x00, 0xF6});
}

// One "Line n   ok" confirmation.
inline std::string lineOk(std::int64_t n)
{
    return "Line " + std::to_string(n) + "   ok" + kNl;
}

// A data record with its checksum: ":LLAAAA00<data>CC".
inline std::string dataRecord(unsigned address, const Bytes& data)
{
    static const char* digits = "0123456789ABCDEF";
    std::string line = ":";
    unsigned sum = 0;
    auto put = [&](unsigned v) {
        sum += v;
        line += digits[(v >> 4) & 0xF];
        line += digits[v & 0xF];
    };
    put(static_cast<unsigned>(data.size()));
    put((address >> 8) & 0xFF);
    put(address & 0xFF);
    put(0x00);
    for (std::uint8_t v : data)
        put(v);
    put((256 - sum % 256) % 256);
    return line;
}

// 16 bytes counting up from firstValue.
inline Bytes countingBytes(unsigned firstValue, std::size_t count = 16)
{
    Bytes data(count);
    for (std::size_t i = 0; i < count; ++i)
        data[i] = static_cast<std::uint8_t>(firstValue + i);
    return data;
}

class SessionListenerLog : public SessionListener {
public:
    void recordAcknowledged(std::int64_t lineNumber) override { acknowledged.push_back(lineNumber); }
    void sessionEnded(Verdict verdict) override { ended.push_back(verdict); }

    std::vector<std::int64_t> acknowledged;
    std::vector<Verdict> ended;
};

class SessionTest : public ::testing::Test {
protected:
    SessionTest()
    {
        timer.onExpiry([this] { engine.Timer_Timer(); });
        port.onNotify([this] { engine.COM_OnComm(); });
    }

    // Writes a file in the test's own folder and returns its path.
    std::string writeFile(const std::string& name, const std::string& contents)
    {
        return folder_.write(name, contents);
    }

    std::string missingFile() const { return folder_.file("missing.hex"); }

    // Bytes arrive; the port's notification runs the receive handler.
    void receive(std::initializer_list<int> values) { port.deliver(bytesOf(values)); }

    CommandOutcome startAnywhere(const std::string& path)
    {
        dialog.choose(path);
        return engine.main__Click();
    }
    CommandOutcome startInternal(const std::string& path)
    {
        dialog.choose(path);
        return engine.mainRam__Click();
    }
    CommandOutcome startProper(const std::string& path)
    {
        dialog.choose(path);
        return engine.proper__Click();
    }

    // A session in AnywhereInRam up to the first record sent: identification
    // C5, both acknowledges.
    void runToTransfer(const std::string& hexText)
    {
        ASSERT_TRUE(startAnywhere(writeFile("prog.hex", hexText)).started);
        receive({0xC5});
        receive({0x22});
        receive({0x55});
    }

    // After a wrong checksum byte the line is given a short while to bring
    // what the record's first sending still has coming; its end sends the
    // record again.
    void endQuietWait()
    {
        ASSERT_TRUE(timer.running());
        ASSERT_TRUE(timer.period().has_value()) << "no short wait before the retry";
        ASSERT_TRUE(timer.expire());
    }

    // The expiry that ends every session, and what must hold after it.
    void expireAndExpectIdle()
    {
        ASSERT_TRUE(timer.expire());
        EXPECT_FALSE(engine.running());
        EXPECT_FALSE(timer.running());
        EXPECT_TRUE(menus.visible());
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(engine.session().mode, SessionMode::Idle);
    }

    // The writes after the zero byte, the first loader and the second loader.
    std::vector<Bytes> recordWrites() const
    {
        const auto& w = port.writes();
        return w.size() > 3 ? std::vector<Bytes>(w.begin() + 3, w.end()) : std::vector<Bytes>{};
    }

    ScriptedSerialPort port;
    FakeTimer timer;
    RecordingLogSink log;
    RecordingMenuGate menus;
    ScriptedFileDialog dialog;
    DownloadSettings settings;
    std::string baudRateText = "9600";
    BootEngine engine{EnginePorts{port, timer, log, menus, dialog, settings, baudRateText}};

private:
    TempFolder folder_;
};

// The log a main_ command leaves, up to the block that opens the transfer.
inline std::string anywhereOpeningLog(const std::string& idBlock)
{
    return kNl + "     Select the Main Program to be downloaded anywhere in the RAM !" + kNl + kNl +
           "     Sending the zero byte to the uC... " + kNl + idBlock +
           lineBlockText({"     First level loader routine sent to the uC "}) +
           lineBlockText({"     The uC is ready for downloading the second loader routine..."}) +
           lineBlockText({"     Second loader routine sent."}) +
           lineBlockText({"     The uC is ready for downloading the Hex-File",
                          "     anywhere in the RAM ..."});
}

inline const std::string kBrennaBlock =
    lineBlockText({"     Identification byte from the Brenna received"});

// What the transfer of the hex file writes besides the confirmations.
inline const std::string kHexFault = framedText({"     There is an error in the Hex-File !"});
inline const std::string kRetryBlock =
    framedText({" A CheckSum Error occurred.   I'll try that line again ! "});
inline const std::string kStopBlock =
    framedText({" A CheckSum Error occurred once again !   I'll stop. "});
inline const std::string kWholeFile = "     The whole file has been successfully transmitted " + kNl;
inline const std::string kSuccess = lineBlockText({"     The transmission was successful !"});
