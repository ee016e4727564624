// The network port backend against a scripted server on its own thread: the
// RFC 2217 opening, data with the Telnet escape both ways, control lines, the
// ways an open fails, and a connection lost while open.

#include "network_port_backend.h"
#include "ser2net_run.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

class QtCoreEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[32] = "network_port_backend_tests";
    char* argv_[2] = { name_, nullptr };
    std::unique_ptr<QCoreApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const environment
    = ::testing::AddGlobalTestEnvironment(new QtCoreEnvironment);

constexpr std::uint8_t IAC = 0xFF, SB = 0xFA, SE = 0xF0, WILL = 0xFB, WONT = 0xFC, DO = 0xFD, DONT = 0xFE;
constexpr std::uint8_t BINARY = 0, SGA = 3, COMPORT = 44;

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes comPort(std::uint8_t command, Bytes value)
{
    return Bytes { IAC, SB, COMPORT, command } + value + Bytes { IAC, SE };
}

// What the client sends first, and a server's full agreement to it.
const Bytes kOpening { IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, COMPORT };
const Bytes kAgreement { IAC, DO, BINARY, IAC, WILL, BINARY, IAC, DO, SGA, IAC, WILL, SGA, IAC, DO, COMPORT };

Bytes baud(std::uint32_t rate)
{
    return { static_cast<std::uint8_t>(rate >> 24), static_cast<std::uint8_t>(rate >> 16),
        static_cast<std::uint8_t>(rate >> 8), static_cast<std::uint8_t>(rate) };
}

// The four settings for rate,n,8,1 as the client asks (command codes 1 to 4)
// or as the server answers (100 more).
Bytes settings(std::uint32_t rate, std::uint8_t base)
{
    return comPort(base + 1, baud(rate)) + comPort(base + 2, { 8 }) + comPort(base + 3, { 1 })
        + comPort(base + 4, { 1 });
}

Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A server on 127.0.0.1 that accepts one client and plays its script on a
// thread of its own: each step waits for exact bytes from the client, sends
// bytes or waits for the client to hang up; at the end it hangs up. Mismatches are kept for the test.
class ScriptedServer {
public:
    struct Step {
        enum Kind { Expect, Send, UntilClosed } kind;
        Bytes bytes;
    };
    static Step expect(Bytes b) { return { Step::Expect, std::move(b) }; }
    static Step send(Bytes b) { return { Step::Send, std::move(b) }; }
    // Takes whatever comes until the client hangs up.
    static Step untilClosed() { return { Step::UntilClosed, {} }; }

    explicit ScriptedServer(std::vector<Step> script)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0
            || ::listen(listener_, 1) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, script = std::move(script)] { play(script); });
    }
    ~ScriptedServer() { finish(); }

    std::string url(const char* scheme = "rfc2217") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }
    // Waits for the script's end; what went wrong on the server's side.
    const std::string& finish()
    {
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(listener_);
        listener_ = -1;
        return failure_;
    }

private:
    void play(const std::vector<Step>& script)
    {
        pollfd waiting { listener_, POLLIN, 0 };
        if (::poll(&waiting, 1, 10000) <= 0) {
            failure_ = "no client";
            return;
        }
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        for (const Step& step : script) {
            if (step.kind == Step::Send) {
                if (::write(client, step.bytes.data(), step.bytes.size()) != static_cast<ssize_t>(step.bytes.size()))
                    failure_ = "cannot send";
                continue;
            }
            if (step.kind == Step::UntilClosed) {
                std::uint8_t buffer[256];
                pollfd fd { client, POLLIN, 0 };
                while (::poll(&fd, 1, 10000) > 0 && ::read(client, buffer, sizeof buffer) > 0) {
                }
                continue;
            }
            Bytes got;
            while (got.size() < step.bytes.size()) {
                pollfd fd { client, POLLIN, 0 };
                std::uint8_t byte = 0;
                if (::poll(&fd, 1, 10000) <= 0 || ::read(client, &byte, 1) != 1)
                    break;
                got.push_back(byte);
            }
            if (got != step.bytes) {
                failure_ = "expected " + hex(step.bytes) + ", got " + hex(got);
                break;
            }
        }
        ::close(client);
    }

    static std::string hex(const Bytes& bytes)
    {
        std::string out;
        char field[4];
        for (std::uint8_t b : bytes) {
            std::snprintf(field, sizeof field, "%02X ", b);
            out += field;
        }
        return out;
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::string failure_;
};

using S = ScriptedServer;

LineSettings at(long rate)
{
    return LineSettings { rate, 'n', 8, 1 };
}

Bytes readAll(QIODevice& device)
{
    const QByteArray got = device.readAll();
    return Bytes(got.begin(), got.end());
}

TEST(NetworkPortBackend, Rfc2217SetsTheLineThenCarriesEveryByteAndTheControlLines)
{
    ScriptedServer server({ S::expect(kOpening), S::send(kAgreement), S::expect(settings(115200, 0)),
        S::send(settings(115200, 100)),
        // The user's FF goes doubled; the server's doubled FF comes single,
        // and its notifications between the data are no data.
        S::expect({ 'A', IAC, IAC, 'B' }),
        S::send(Bytes { 'x', IAC, IAC } + comPort(107, { 0x30 }) + Bytes { 'y' }),
        S::expect(comPort(5, { 8 }) + comPort(5, { 12 })),
        // Only a notification: a reader waiting for data goes on waiting.
        S::send(comPort(106, { 0x60 })), S::expect({ 'g' }), S::send({ 'z' }) });
    NetworkPortBackend port;
    QIODevice& line = port.device();

    const Status opened = port.open(server.url(), at(115200));
    ASSERT_TRUE(opened) << opened.reason();
    EXPECT_TRUE(port.isOpen());
    EXPECT_TRUE(port.hasModemLines());
    EXPECT_EQ(port.nativeHandle(), -1);
    EXPECT_FALSE(port.lowLatency().has_value());

    ASSERT_EQ(line.write("A\xFF" "B", 3), 3);
    EXPECT_TRUE(port.drain(10000));
    Bytes got;
    while (got.size() < 3 && (line.bytesAvailable() > 0 || line.waitForReadyRead(10000)))
        got = got + readAll(line);
    EXPECT_EQ(got, (Bytes { 'x', IAC, 'y' }));

    EXPECT_TRUE(port.setModemLine(ModemLine::Dtr, true));
    EXPECT_TRUE(port.setModemLine(ModemLine::Rts, false));
    EXPECT_FALSE(line.waitForReadyRead(300)) << "a notification alone is not data";
    ASSERT_EQ(line.write("g", 1), 1);
    ASSERT_TRUE(line.waitForReadyRead(10000));
    EXPECT_EQ(readAll(line), text("z"));
    EXPECT_EQ(server.finish(), "");
}

TEST(NetworkPortBackend, RawTcpPassesEveryByteAsItIsAndHasNoControlLines)
{
    ScriptedServer server({ S::expect({ IAC, 0x00, 'C' }), S::send({ IAC, IAC, 0x0D }) });
    NetworkPortBackend port;
    QIODevice& line = port.device();
    const Status opened = port.open(server.url("socket"), at(9600));
    ASSERT_TRUE(opened) << opened.reason();
    EXPECT_FALSE(port.hasModemLines());
    EXPECT_FALSE(port.setModemLine(ModemLine::Dtr, true));

    ASSERT_EQ(line.write("\xFF\0C", 3), 3);
    Bytes got;
    while (got.size() < 3 && line.waitForReadyRead(10000))
        got = got + readAll(line);
    EXPECT_EQ(got, (Bytes { IAC, IAC, 0x0D }));
    EXPECT_EQ(server.finish(), "");
}

TEST(NetworkPortBackend, ConnectionLostWhileOpenFailsAndClosesThePort)
{
    ScriptedServer server({ S::expect(kOpening), S::send(kAgreement), S::expect(settings(9600, 0)),
        S::send(settings(9600, 100)), S::expect({ 'q' }) });
    NetworkPortBackend port;
    std::vector<QString> failures;
    QObject::connect(&port, &PortBackend::failed, [&](const QString& reason) { failures.push_back(reason); });
    ASSERT_TRUE(port.open(server.url(), at(9600)));
    ASSERT_EQ(port.device().write("q", 1), 1);
    EXPECT_EQ(server.finish(), "");  // the server hangs up

    EXPECT_FALSE(port.device().waitForReadyRead(10000));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].toStdString(), "the connection to " + server.url().substr(10) + " was lost");
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.device().write("x", 1), -1);
}

struct OpenFailure {
    const char* name;
    std::vector<S::Step> script;
    std::string reason;
};

class NetworkPortOpenFailures : public testing::TestWithParam<OpenFailure> {};

TEST_P(NetworkPortOpenFailures, NameTheCause)
{
    ScriptedServer server(GetParam().script);
    NetworkPortBackend port(NetworkPortTimeouts { 5000ms, 300ms, 1000ms });
    const Status opened = port.open(server.url(), at(115200));
    server.finish();
    EXPECT_FALSE(opened);
    EXPECT_FALSE(port.isOpen());
    EXPECT_NE(opened.reason().find(GetParam().reason), std::string::npos) << opened.reason();
}

INSTANTIATE_TEST_SUITE_P(Servers, NetworkPortOpenFailures,
    testing::Values(
        OpenFailure { "NoComPortControl",
            { S::expect(kOpening), S::send({ IAC, DO, BINARY, IAC, WILL, BINARY, IAC, DONT, COMPORT }),
                S::untilClosed() },
            "refuses com port control (RFC 2217); for a raw TCP port write socket://" },
        OpenFailure { "NoBinary",
            { S::expect(kOpening), S::send({ IAC, WONT, BINARY, IAC, DO, COMPORT }), S::untilClosed() },
            "refuses binary transmission" },
        // A server that takes the connection and says nothing: no hang.
        OpenFailure { "Silent", { S::expect(kOpening), S::untilClosed() },
            "no answer to the line settings from 127.0.0.1:" },
        OpenFailure { "SilentAfterAgreeing", { S::expect(kOpening), S::send(kAgreement), S::untilClosed() },
            "within 300 ms (for a raw TCP port write socket://" },
        OpenFailure { "DeviceCannotOpen", { S::expect(kOpening), S::send(text("Device open failure: busy\r\n")) },
            " closed the connection: Device open failure: busy" },
        OpenFailure { "OtherRate",
            { S::expect(kOpening), S::send(kAgreement), S::expect(settings(115200, 0)), S::send(settings(9600, 100)),
                S::untilClosed() },
            " set the line to 9600,n,8,1 instead of 115200,n,8,1" }),
    [](const testing::TestParamInfo<OpenFailure>& info) { return std::string(info.param.name); });

TEST(NetworkPortBackend, NobodyListeningOrAMalformedNameCannotOpen)
{
    NetworkPortBackend backend;
    const Status refused = backend.open("socket://127.0.0.1:" + std::to_string(freeLocalPort()), at(9600));
    EXPECT_EQ(refused.reason(), "connection refused");
    const Status malformed = backend.open("rfc2217://127.0.0.1", at(9600));
    EXPECT_NE(malformed.reason().find("no port after the host"), std::string::npos) << malformed.reason();
    EXPECT_FALSE(backend.isOpen());
}

}  // namespace
