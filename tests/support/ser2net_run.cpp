#include "ser2net_run.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Debian installs it in /usr/sbin, which an ordinary user's PATH may lack.
std::string ser2netProgram()
{
    if (const auto onPath = installedProgram("ser2net"))
        return *onPath;
    for (const char* folder : { "/usr/sbin", "/usr/local/sbin", "/sbin" }) {
        const fs::path candidate = fs::path(folder) / "ser2net";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

// A socket of 127.0.0.1:port as the system's table shows it.
struct TcpEntry {
    std::string state;  // 0A listening, 01 established
    unsigned long receiveQueue = 0;
    unsigned long inode = 0;
};

std::vector<TcpEntry> socketsOf(int port)
{
    std::vector<TcpEntry> found;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // headings
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, localAddress, remoteAddress, queues, timer, retransmits, uid, timeout;
        TcpEntry entry;
        fields >> slot >> localAddress >> remoteAddress >> entry.state >> queues >> timer >> retransmits >> uid
            >> timeout >> entry.inode;
        if (localAddress != local)
            continue;
        const auto colon = queues.find(':');
        if (colon != std::string::npos)
            entry.receiveQueue = std::stoul(queues.substr(colon + 1), nullptr, 16);
        found.push_back(entry);
    }
    return found;
}

// The inode of the socket listening on 127.0.0.1:port, or 0.
unsigned long listeningSocket(int port)
{
    for (const TcpEntry& entry : socketsOf(port)) {
        if (entry.state == "0A")
            return entry.inode;
    }
    return 0;
}

bool processHoldsSocket(const std::string& pid, unsigned long inode)
{
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + pid + "/fd", error)) {
        std::error_code linkError;
        if (fs::read_symlink(entry.path(), linkError).string() == wanted)
            return true;
    }
    return false;
}

}  // namespace

int freeLocalPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("cannot make a socket");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    if (!bound)
        throw std::runtime_error("cannot find a free port on 127.0.0.1");
    return ntohs(address.sin_port);
}

bool Ser2netRun::installed()
{
    return !ser2netProgram().empty();
}

Ser2netRun::Ser2netRun(const std::string& device, Accepter accepter, const std::string& lineSettings)
    : accepter_(accepter)
{
    // Another program may take the free port before ser2net binds it.
    constexpr int kAttempts = 5;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (start(device, lineSettings))
            return;
    }
    throw std::runtime_error("ser2net did not start listening: " + (process_ ? process_->stderrText() : ""));
}

Ser2netRun::~Ser2netRun()
{
    if (process_ && process_->sendSignal(SIGTERM))
        process_->wait(10s);
}

bool Ser2netRun::start(const std::string& device, const std::string& lineSettings)
{
    if (process_ && process_->sendSignal(SIGKILL))
        process_->wait(10s);
    port_ = freeLocalPort();
    const std::string accepter = accepter_ == Accepter::Rfc2217 ? "telnet(rfc2217),tcp" : "tcp";
    // chardelay off: ser2net otherwise holds what the device sends for two
    // character times (at least 1 ms) before it passes it on.
    const std::string config = folder_.write("ser2net.yaml",
        "connection: &board\n"
        "    accepter: " + accepter + ",127.0.0.1," + std::to_string(port_) + "\n"
        "    connector: serialdev," + device + "," + lineSettings + ",local\n"
        "    options:\n"
        "      chardelay: false\n");
    const std::string pidFile = folder_.file("ser2net.pid");
    std::error_code ignored;
    fs::remove(pidFile, ignored);
    // -n and -d: in the foreground, errors on stderr; -u: no UUCP lock file,
    // which an ordinary user may not be allowed to write.
    process_ = std::make_unique<ChildProcess>(ser2netProgram(),
        std::vector<std::string> { "-n", "-d", "-u", "-P", pidFile, "-c", config });

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (process_->stderrText().find("Unable to startup") != std::string::npos)
            return false;
        std::string pid;
        std::ifstream(pidFile) >> pid;
        const unsigned long inode = listeningSocket(port_);
        if (!pid.empty() && inode != 0) {
            // Listening, and not some other program on the same port.
            if (processHoldsSocket(pid, inode))
                return true;
        }
        // Waits on ser2net's output and its end, never longer than a moment.
        process_->readLine(20ms);
        if (process_->ended())
            throw std::runtime_error("ser2net ended at start: " + process_->stderrText());
    }
    return false;
}

std::string Ser2netRun::url() const
{
    return std::string(accepter_ == Accepter::Rfc2217 ? "rfc2217" : "socket") + "://127.0.0.1:"
        + std::to_string(port_);
}

bool Ser2netRun::awaitClientData(std::size_t bytes, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const TcpEntry& entry : socketsOf(port_)) {
            if (entry.state == "01" && entry.receiveQueue >= bytes)
                return true;
        }
        // Waits on ser2net's output and its end, never longer than a moment.
        process_->readLine(20ms);
        if (process_->ended())
            return false;
    }
    return false;
}

void Ser2netRun::kill()
{
    if (process_->sendSignal(SIGKILL))
        process_->wait(10s);
}
