// The network port backend, and the serial port adapter over it, against a
// scripted server on the loopback: the RFC 2217 opening, data with the Telnet
// escape both ways, control lines, the ways an open fails, a connection lost
// while open, a server that withdraws com port control, an open that leaves
// the event loop free, and the closing step that waits for the far line and
// fails when the connection ends too soon.

#include "loopback_server.h"
#include "network_port_backend.h"
#include "qt_serial_port.h"
#include "rfc2217_bytes.h"
#include "ser2net_run.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

using namespace rfc2217;

using S = LoopbackServer;

// A server's side of a good RFC 2217 opening at `rate`.
std::vector<S::Step> opened(std::uint32_t rate, std::vector<S::Step> then)
{
    std::vector<S::Step> script { S::expect(kOpening), S::send(kAgreement), S::expect(settings(rate, 0)),
        S::send(settings(rate, 100)) };
    script.insert(script.end(), then.begin(), then.end());
    return script;
}

LineSettings at(long rate)
{
    return LineSettings { rate, 'n', 8, 1 };
}

Bytes readAll(QIODevice& device)
{
    const QByteArray got = device.readAll();
    return Bytes(got.begin(), got.end());
}

// Runs the event loop until `signal` of `sender` comes, after `start`; its
// Status, or a failure after a generous deadline.
template <typename Sender, typename Signal, typename Start>
Status awaitStatus(Sender& sender, Signal signal, Start start)
{
    std::optional<Status> result;
    QEventLoop loop;
    QObject::connect(&sender, signal, &loop, [&](const Status& status) {
        result = status;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    start();
    if (!result)
        loop.exec();
    return result.value_or(Status::failure("no outcome within 60 s"));
}

Status openPort(NetworkPortBackend& port, const std::string& url, const LineSettings& settings)
{
    return awaitStatus(port, &PortBackend::opened, [&] { port.startOpen(url, settings); });
}

Status closePort(PortBackend& port, std::chrono::milliseconds stall = 10s)
{
    return awaitStatus(port, &PortBackend::closed, [&] { port.startClose(stall); });
}

// Runs the event loop until `done` holds, up to a generous deadline.
template <typename Done>
bool spinUntil(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 30000) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

TEST(NetworkPortBackend, Rfc2217SetsTheLineThenCarriesEveryByteAndTheControlLines)
{
    LoopbackServer server(opened(115200,
        { // The user's FF goes doubled; the server's doubled FF comes single,
          // and its notifications between the data are no data.
            S::expect({ 'A', IAC, IAC, 'B' }), S::send(Bytes { 'x', IAC, IAC } + comPort(107, { 0x30 }) + Bytes { 'y' }),
            S::expect(comPort(5, { 8 }) + comPort(5, { 12 })), S::send(comPort(105, { 8 }) + comPort(105, { 12 })),
            // Only a notification: a reader waiting for data goes on waiting.
            S::send(comPort(106, { 0x60 })), S::expect({ 'g' }), S::send({ 'z' }), S::untilClosed() }));
    NetworkPortBackend port;
    QIODevice& line = port.device();

    const Status opened = openPort(port, server.url(), at(115200));
    ASSERT_TRUE(opened) << opened.reason();
    EXPECT_TRUE(port.isOpen());
    EXPECT_TRUE(port.hasModemLines());
    EXPECT_EQ(port.nativeHandle(), -1);
    EXPECT_FALSE(port.lowLatency().has_value());

    ASSERT_EQ(line.write("A\xFF" "B", 3), 3);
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

    const Status closed = closePort(port);
    EXPECT_TRUE(closed) << closed.reason();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(server.finish(), "");
}

TEST(NetworkPortBackend, RawTcpPassesEveryByteAsItIsAndHasNoControlLines)
{
    LoopbackServer server({ S::expect({ IAC, 0x00, 'C' }), S::send({ IAC, IAC, 0x0D }) });
    NetworkPortBackend port;
    QIODevice& line = port.device();
    const Status opened = openPort(port, server.url("socket"), at(9600));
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
    LoopbackServer server(opened(9600, { S::expect({ 'q' }) }));
    NetworkPortBackend port;
    std::vector<QString> failures;
    QObject::connect(&port, &PortBackend::failed, [&](const QString& reason) { failures.push_back(reason); });
    ASSERT_TRUE(openPort(port, server.url(), at(9600)));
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
void PrintTo(const OpenFailure& c, std::ostream* os)
{
    *os << c.name;
}

class NetworkPortOpenFailures : public testing::TestWithParam<OpenFailure> {};

TEST_P(NetworkPortOpenFailures, NameTheCause)
{
    LoopbackServer server(GetParam().script);
    NetworkPortBackend port(NetworkPortTimeouts { 5000ms, 300ms, 1000ms });
    const Status opened = openPort(port, server.url(), at(115200));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(port.isOpen());
    EXPECT_NE(opened.reason().find(GetParam().reason), std::string::npos) << opened.reason();
    server.finish();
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
        OpenFailure { "NeverReads", { S::hold() }, "no answer to the line settings from 127.0.0.1:" },
        OpenFailure { "SilentAfterAgreeing", { S::expect(kOpening), S::send(kAgreement), S::untilClosed() },
            "within 300 ms (for a raw TCP port write socket://" },
        OpenFailure { "WithdrawsAndNeverAgreesAgain",
            { S::expect(kOpening), S::send(kAgreement), S::expect(settings(115200, 0)),
                S::send({ IAC, DONT, COMPORT }), S::untilClosed() },
            " withdrew com port control (RFC 2217) and did not agree again within 300 ms" },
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
    const Status refused = openPort(backend, "socket://127.0.0.1:" + std::to_string(freeLocalPort()), at(9600));
    EXPECT_EQ(refused.reason(), "connection refused");
    const Status malformed = openPort(backend, "rfc2217://127.0.0.1", at(9600));
    EXPECT_NE(malformed.reason().find("no port after the host"), std::string::npos) << malformed.reason();
    EXPECT_FALSE(backend.isOpen());
}

// A name is looked up without blocking, and each of its addresses is tried:
// localhost may stand for ::1 first, where nothing listens.
TEST(NetworkPortBackend, NamesAreLookedUpAndEachAddressIsTried)
{
    LoopbackServer server({ S::expect(text("n")), S::untilClosed() });
    NetworkPortBackend port;
    const Status opened = openPort(port, "socket://localhost:" + std::to_string(server.port()), at(9600));
    ASSERT_TRUE(opened) << opened.reason();
    ASSERT_EQ(port.device().write("n", 1), 1);
    EXPECT_TRUE(closePort(port));
    EXPECT_EQ(server.finish(), "");

    const Status unknown = openPort(port, "socket://no-such-host.invalid:4000", at(9600));
    EXPECT_FALSE(unknown);
    EXPECT_NE(unknown.reason().find("host no-such-host.invalid "), std::string::npos) << unknown.reason();
}

// A server that withdraws com port control and agrees again has forgotten
// the line settings: they go out again, and the open waits for their answers.
TEST(NetworkPortBackend, ServerAgreeingAgainGetsTheLineSettingsAgain)
{
    LoopbackServer server({ S::expect(kOpening), S::send(kAgreement), S::expect(settings(115200, 0)),
        S::send({ IAC, DONT, COMPORT }), S::expect({ IAC, WONT, COMPORT }), S::send({ IAC, DO, COMPORT }),
        S::expect(Bytes { IAC, WILL, COMPORT } + settings(115200, 0)), S::send(settings(115200, 100)),
        S::untilClosed() });
    NetworkPortBackend port(NetworkPortTimeouts { 5000ms, 10000ms, 1000ms });
    const Status opened = openPort(port, server.url(), at(115200));
    EXPECT_TRUE(opened) << opened.reason();
    port.abort();
    EXPECT_EQ(server.finish(), "");
}

// Without com port control a SET-CONTROL cannot be carried out: it fails
// instead of passing unseen, and one the server dropped unanswered when it
// withdrew fails the closing step.
TEST(NetworkPortBackend, ControlLinesAfterTheServerWithdrewComPortControlFail)
{
    LoopbackServer server(opened(115200,
        { S::expect(comPort(5, { 8 })), S::send(Bytes { IAC, DONT, COMPORT } + text("w")), S::untilClosed() }));
    NetworkPortBackend port;
    ASSERT_TRUE(openPort(port, server.url(), at(115200)));
    EXPECT_TRUE(port.setModemLine(ModemLine::Dtr, true));
    // The withdrawal comes before the data byte.
    ASSERT_TRUE(port.device().waitForReadyRead(10000));

    const Status dtr = port.setModemLine(ModemLine::Dtr, false);
    EXPECT_FALSE(dtr);
    EXPECT_EQ(dtr.reason(), "cannot set DTR: " + server.url().substr(10) + " withdrew com port control (RFC 2217)");
    const Status closed = closePort(port);
    EXPECT_FALSE(closed);
    EXPECT_NE(closed.reason().find("withdrew com port control (RFC 2217) before it answered a SET-CONTROL"),
        std::string::npos)
        << closed.reason();
    EXPECT_EQ(server.finish(), "");
}

// A board beside a network port whose server never answers goes on at its
// own pace: the open is a step on the event loop, not a wait in it.
TEST(NetworkPortBackend, AnOpenThatWaitsLeavesTheEventLoopFree)
{
    LoopbackServer server({ S::hold() });
    NetworkPortBackend port(NetworkPortTimeouts { 5000ms, 2000ms, 1000ms });
    QElapsedTimer clock;
    qint64 otherBoardAt = -1;
    clock.start();
    QTimer otherBoard;
    otherBoard.setSingleShot(true);
    QObject::connect(&otherBoard, &QTimer::timeout, [&] { otherBoardAt = clock.elapsed(); });
    const Status opened = awaitStatus(port, &PortBackend::opened, [&] {
        port.startOpen(server.url(), at(9600));
        otherBoard.start(50);
    });
    const qint64 openedAt = clock.elapsed();

    EXPECT_FALSE(opened);
    EXPECT_GE(openedAt, 2000);
    ASSERT_GE(otherBoardAt, 0);
    EXPECT_LT(otherBoardAt, 1000) << "the other board's timer waited for the open";
    port.abort();
    server.finish();
}

// --- the closing step --------------------------------------------------------

struct ClosingCase {
    const char* name;
    std::size_t bytes;  // written by the client
    long rate;          // the far line's, as stated
    std::vector<S::Step> script;
    bool succeeds;
    std::string reason;  // a piece of it, when the step fails
    qint64 atLeastMs;    // the far line's time, which the step waits out
};
void PrintTo(const ClosingCase& c, std::ostream* os)
{
    *os << c.name;
}

class NetworkPortClosing : public testing::TestWithParam<ClosingCase> {};

TEST_P(NetworkPortClosing, EndsOnlyOnceTheFarLineCanHaveCarriedEveryByte)
{
    const ClosingCase& c = GetParam();
    LoopbackServer server(c.script);
    NetworkPortBackend port;
    ASSERT_TRUE(openPort(port, server.url("socket"), at(c.rate)));
    const std::string data(c.bytes, 'u');
    ASSERT_EQ(port.device().write(data.data(), static_cast<qint64>(data.size())), static_cast<qint64>(data.size()));
    QElapsedTimer clock;
    clock.start();
    std::optional<std::chrono::milliseconds> left;
    const Status closed = awaitStatus(port, &PortBackend::closed, [&] {
        port.startClose(500ms);
        QTimer::singleShot(0, [&] {
            if (const auto ends = port.closingEnds())
                left = std::chrono::ceil<std::chrono::milliseconds>(*ends - std::chrono::steady_clock::now());
        });
    });

    EXPECT_EQ(closed.ok(), c.succeeds) << closed.reason();
    if (!c.succeeds) {
        EXPECT_NE(closed.reason().find(c.reason), std::string::npos) << closed.reason();
    }
    EXPECT_GE(clock.elapsed(), c.atLeastMs);
    if (c.atLeastMs > 0) {
        ASSERT_TRUE(left.has_value()) << "no time left while the far line carries the bytes";
        EXPECT_GT(left->count(), c.atLeastMs / 2);
    }
    EXPECT_FALSE(port.isOpen());
    server.finish();
}

// 300 bytes at 2400 baud take 1.25 s, at 1200 2.5 s.
INSTANTIATE_TEST_SUITE_P(Servers, NetworkPortClosing,
    testing::Values(
        ClosingCase { "FarLineGetsItsTime", 300, 2400, { S::take(300), S::untilClosed() }, true, {}, 1250 },
        ClosingCase { "ServerClosesBeforeTheLineCouldCarryIt", 300, 1200, { S::take(300) }, false,
            "was lost before the line could have carried every byte", 0 },
        ClosingCase { "ServerResetsWithDataUnread", 300, 1200, { S::take(10), S::unread(290), S::reset() }, false,
            "was lost before the line could have carried every byte", 0 },
        // More than the system's buffers hold: what a server that stopped
        // reading leaves unacknowledged.
        ClosingCase { "ServerStopsReading", 16 << 20, 115200, { S::take(1), S::hold() }, false, "took no data for",
            0 }),
    [](const testing::TestParamInfo<ClosingCase>& info) { return std::string(info.param.name); });

// --- the serial port adapter over it -----------------------------------------

// An open started ahead is what the engine's own open() takes: the same
// connection, or the very failure.
TEST(QtSerialPortOverTheNetwork, OpenTakesTheResultOfTheOpenStartedAhead)
{
    LoopbackServer server({ S::expect(text("\r")), S::untilClosed() });
    QtSerialPort port;
    port.setPortName(server.url("socket"));
    port.setLineSettings("9600,n,8,1");
    const Status ahead = awaitStatus(port, &QtSerialPort::openFinished, [&] { port.startOpen(); });
    ASSERT_TRUE(ahead) << ahead.reason();
    EXPECT_FALSE(port.opening());
    ASSERT_TRUE(port.open());
    EXPECT_TRUE(port.write(Bytes { '\r' }));
    const Status closed = awaitStatus(port, &QtSerialPort::closeFinished, [&] { port.close(); });
    EXPECT_TRUE(closed) << closed.reason();
    EXPECT_FALSE(port.closing());
    EXPECT_EQ(server.finish(), "");

    const std::string nobody = "socket://127.0.0.1:" + std::to_string(freeLocalPort());
    port.setPortName(nobody);
    const Status refused = awaitStatus(port, &QtSerialPort::openFinished, [&] { port.startOpen(); });
    EXPECT_EQ(refused.reason(), "connection refused");
    const Status taken = port.open();
    EXPECT_EQ(taken.reason(), "connection refused");
}

// Without an open started ahead, open() waits for the result itself; a
// closing step that fails says why.
TEST(QtSerialPortOverTheNetwork, OpenWaitsAndAClosingStepThatFailsSaysWhy)
{
    LoopbackServer server({ S::take(200) });
    QtSerialPort port;
    port.setPortName(server.url("socket"));
    port.setLineSettings("1200,n,8,1");
    const Status opened = port.open();
    ASSERT_TRUE(opened) << opened.reason();
    ASSERT_TRUE(port.write(Bytes(200, 'u')));
    port.close();
    EXPECT_TRUE(port.closing());
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(port.write(Bytes { 'x' })) << "a closing port takes no data";
    const Status closed = port.waitUntilClosed();
    EXPECT_FALSE(closed);
    EXPECT_NE(closed.reason().find("was lost before the line could have carried every byte"), std::string::npos)
        << closed.reason();
    server.finish();
}

}  // namespace
