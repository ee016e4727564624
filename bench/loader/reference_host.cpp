// reference-host: the least a host can do for an "anywhere" download, with
// none of quellmark-cli's machinery. It writes the zero byte, the two loaders
// and each record, and waits for every answer in a blocking read. Run against
// virtual-target like the CLI, its session time is the floor that the pty,
// the simulator and this machine's wake-ups set for any client, so the CLI's
// own share is the difference between the two.
//
// usage: reference-host DEVICE|socket://127.0.0.1:PORT HEXFILE
// A socket:// port (ser2net's raw TCP port) gives the floor through a
// network serial server in the same way.
// Exit 0 when every checksum matched, 1 otherwise.

#include "reference_records.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int readByte(int fd) {
    std::uint8_t byte = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &byte, 1);
        if (n == 1) {
            return byte;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return -1;
    }
}

// A connected TCP socket without Nagle's delay, or -1.
int connectTo(std::string_view hostAndPort) {
    const auto colon = hostAndPort.rfind(':');
    if (colon == std::string_view::npos) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(std::string(hostAndPort.substr(colon + 1)))));
    if (::inet_pton(AF_INET, std::string(hostAndPort.substr(0, colon)).c_str(), &address.sin_addr) != 1) {
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    if (fd < 0 || ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: reference-host DEVICE HEXFILE\n");
        return 2;
    }
    const std::string_view port = argv[1];
    constexpr std::string_view kSocket = "socket://";
    const int fd = port.starts_with(kSocket) ? connectTo(port.substr(kSocket.size()))
                                             : ::open(argv[1], O_RDWR | O_NOCTTY);
    if (fd < 0) {
        std::fprintf(stderr, "reference-host: cannot open %s: %s\n", argv[1], std::strerror(errno));
        return 2;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    std::ifstream hex(argv[2], std::ios::binary);
    if (!hex) {
        std::fprintf(stderr, "reference-host: cannot open %s\n", argv[2]);
        return 2;
    }

    const int status = reference::download(hex, [fd](const Bytes& bytes) { return writeAll(fd, bytes); },
                                           [fd] { return readByte(fd); });
    ::close(fd);
    return status;
}
