#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class TerminalPort;

// Size of the flash image the verification collects: the monitor's five
// leading bytes and up to 1,048,571 bytes of flash.
inline constexpr std::size_t kFlashBufferSize = 1048576;

// The programmer's shared state. It exists once, for the whole run; the shell
// fills the file and port values, the link the upload and capture values.
struct Variables {
    Variables();
    Variables(const Variables&) = delete;
    Variables& operator=(const Variables&) = delete;

    // Start folder of the program, always ending in a path separator.
    std::string AppFolder;
    // Marlisk.ini as chosen at start-up: in AppFolder, or in the per-user
    // configuration folder for an installed copy.
    std::string SettingsFile;
    // Full path of the current program file; empty when there is none.
    std::string ProgramFile;
    std::int32_t ProgramFileLength = 0;

    std::int16_t SerialPortNumber = 0;
    // Exactly as the settings file gave it once validated ("9600", "09600").
    std::string BaudRate;
    // Optional device name that takes the place of the port number
    // (/dev/ttyUSB0, COM7). Written back only when the file had the key.
    std::string SerialDevice;
    bool SerialDeviceRead = false;

    std::int32_t UploadLength = 0;
    bool CaptureActive = false;
    std::int32_t FlashBytesReceived = 0;
    // Allocated once here and never replaced: the receive path stores into it
    // byte by byte without allocating.
    const std::unique_ptr<std::uint8_t[]> FlashBuffer;
};

// The line settings text of the port: BaudRate followed by ",n,8,1".
std::string LineSettingsText(const Variables& variables);

// Gives the port its number (or the configured device in its place) and the
// line settings; the port stays closed.
void ConfigurePort(TerminalPort& port, const Variables& variables);
