// reference-host for Windows: the least a Win32 host can do on a serial
// port, the floor that loader_bench.py --windows sets quellmark-cli.exe and
// marlisk-cli.exe against under the same Wine. A port opened for blocking
// calls, plain ReadFile and WriteFile, and the timeouts that make a read
// return as soon as a byte is there.
//
// usage: reference-host COMn HEXFILE          an "anywhere" download, as
//                                             reference-host on Linux
//        reference-host --upload COMn FILE    writes FILE to the port in
//                                             blocking writes of 64 KiB
// Exit 0 when every checksum matched (every byte was taken), 1 otherwise,
// 2 when the port or the file cannot be opened.

#include "reference_records.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace {

// A read that gets no byte within this long has failed.
constexpr DWORD kAnswerWaitMs = 5000;
constexpr std::size_t kUploadPiece = 65536;

bool writeAll(HANDLE port, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD sent = 0;
        if (!::WriteFile(port, data, static_cast<DWORD>(size), &sent, nullptr) || sent == 0) {
            return false;
        }
        data += sent;
        size -= sent;
    }
    return true;
}

int readByte(HANDLE port) {
    unsigned char byte = 0;
    DWORD got = 0;
    if (!::ReadFile(port, &byte, 1, &got, nullptr) || got != 1) {
        return -1;
    }
    return byte;
}

// COM10 and up only in the device namespace.
std::wstring devicePath(std::string_view name) {
    return L"\\\\.\\" + std::wstring(name.begin(), name.end());
}

HANDLE openPort(std::string_view name) {
    const HANDLE port = ::CreateFileW(devicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        return port;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (::GetCommState(port, &dcb)) {
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = dcb.fInX = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        ::SetCommState(port, &dcb);
    }
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = kAnswerWaitMs;
    ::SetCommTimeouts(port, &timeouts);
    return port;
}

}  // namespace

int main(int argc, char** argv) {
    const bool upload = argc == 4 && std::string_view(argv[1]) == "--upload";
    if (argc != 3 && !upload) {
        std::fprintf(stderr, "usage: reference-host COMn HEXFILE | --upload COMn FILE\n");
        return 2;
    }
    const char* portName = argv[upload ? 2 : 1];
    const char* fileName = argv[upload ? 3 : 2];
    std::ifstream file(fileName, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "reference-host: cannot open %s\n", fileName);
        return 2;
    }
    const HANDLE port = openPort(portName);
    if (port == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "reference-host: cannot open %s (error %lu)\n", portName, ::GetLastError());
        return 2;
    }
    int status = 0;
    if (upload) {
        const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        for (std::size_t done = 0; done < bytes.size() && status == 0; done += kUploadPiece) {
            const std::size_t piece = std::min(kUploadPiece, bytes.size() - done);
            if (!writeAll(port, bytes.data() + done, piece)) {
                std::fprintf(stderr, "reference-host: the port took %zu bytes of %zu\n", done, bytes.size());
                status = 1;
            }
        }
        // Everything reaches the line before the port closes.
        COMSTAT queues{};
        DWORD errors = 0;
        while (status == 0 && ::ClearCommError(port, &errors, &queues) && queues.cbOutQue > 0) {
            ::Sleep(1);
        }
        if (status == 0) {
            std::printf("%zu bytes\n", bytes.size());
        }
    } else {
        status = reference::download(
            file,
            [port](const Bytes& bytes) {
                return writeAll(port, reinterpret_cast<const char*>(bytes.data()), bytes.size());
            },
            [port] { return readByte(port); });
    }
    ::CloseHandle(port);
    return status;
}
