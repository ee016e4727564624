#pragma once

#include "child_process.h"
#include "temp_folder.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

// ser2net serving one device (a virtual-target's pseudo-terminal) on
// 127.0.0.1 at a free port, from a configuration of its own, for end-to-end
// tests of network ports. Stopped at the end of the test.
//
//   if (!Ser2netRun::installed()) GTEST_SKIP() << Ser2netRun::kNotInstalled;
//   Ser2netRun server(target.device(), Ser2netRun::Accepter::Rfc2217);
//   ... "--port", server.url() ...
class Ser2netRun {
public:
    enum class Accepter { Rfc2217, Raw };

    static constexpr const char* kNotInstalled = "ser2net is not installed (scripts/install-deps.sh installs it)";
    static bool installed();

    // `lineSettings` is the device's own setting ("9600n81"): what a raw TCP
    // client gets, and what an RFC 2217 client starts from. Throws
    // std::runtime_error when ser2net does not come up.
    Ser2netRun(const std::string& device, Accepter accepter, const std::string& lineSettings = "9600n81");
    ~Ser2netRun();
    Ser2netRun(const Ser2netRun&) = delete;
    Ser2netRun& operator=(const Ser2netRun&) = delete;

    // rfc2217://127.0.0.1:PORT or socket://127.0.0.1:PORT
    std::string url() const;
    int port() const { return port_; }

    // Waits until a client's data is on its way through: at least `bytes`
    // wait in the server's receive queue. False at the deadline.
    bool awaitClientData(std::size_t bytes, std::chrono::milliseconds timeout);

    // Ends it at once with SIGKILL, as a crashed server or a pulled network
    // cable would end the connection.
    void kill();

    ChildProcess& process() { return *process_; }

private:
    bool start(const std::string& device, const std::string& lineSettings);

    TempFolder folder_;
    Accepter accepter_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call.
int freeLocalPort();
