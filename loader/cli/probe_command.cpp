// quellmark-cli probe: the turn-around of a loop-back plug, and what it costs
// a download.

#include "probe_command.h"

#include "cli_exit.h"
#include "cli_say.h"
#include "interrupts.h"
#include "probe_figures.h"
#include "qt_serial_port.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRoundTrips = 200;
// The limit applies to each round trip, not to the whole run.
constexpr int kEchoTimeoutMs = 1000;

// A wait for an echo goes in pieces this long, so an interrupt ends it
// promptly.
constexpr int kWaitPieceMs = 100;

// Waits for one byte back; none within the deadline (or an interrupt) gives
// an empty result.
QByteArray awaitEcho(QtSerialPort& port, const QElapsedTimer& clock, qint64 deadlineNs)
{
    PortBytes line(port);
    while (line.bytesAvailable() == 0) {
        // The deadline is a reading of the same clock, in nanoseconds. Division drops fractions,
        // so less than 1 ms left counts as expired.
        const qint64 leftMs = (deadlineNs - clock.nsecsElapsed()) / 1000000;
        if (leftMs <= 0 || !port.isOpen() || port.failed() || InterruptWatch::caught() != 0)
            return {};
        // With 1000 ms left this waits at most 100 ms, with 40 ms left at most 40; the loop then
        // checks the port and the interrupt again.
        line.waitForReadyRead(static_cast<int>(std::min<qint64>(leftMs, kWaitPieceMs)));
    }
    // Takes one byte only; a further one would stay queued and be compared with the next trip's
    // byte.
    return line.read(1);
}

}  // namespace

int runProbe(const CliOptions& options)
{
    // Set up before the port opens, so the check after the open can see a signal that arrived
    // meanwhile.
    InterruptWatch interrupts;
    QtSerialPort port;
    port.setPortName(resolvePortArgument(options.ports.front()));
    port.setLineSettings(LineSettings::at(std::stol(options.baud)));
    const auto interrupted = [&port] {
        const int signal = InterruptWatch::caught();
        // Dropped through the adapter, which restores the driver's flags.
        port.abort();
        say(interruptedWithPortsClosed(signal));
        return InterruptWatch::exitStatusFor(signal);
    };
    // The open waits in the event loop; a signal ends it.
    const Status opened = port.open();
    // Tested before the result of the open, so that an interrupted open ends with the interrupt's
    // message and exit status, not as a port that cannot be opened.
    if (InterruptWatch::caught() != 0)
        return interrupted();
    if (!opened) {
        say("cannot open " + port.portName() + ": " + opened.reason());
        return CliExit::kError;
    }

    const long baud = std::stol(options.baud);
    std::vector<double> trips;
    trips.reserve(kRoundTrips);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kRoundTrips; ++i) {
        if (InterruptWatch::caught() != 0)
            return interrupted();
        // The cast keeps the low eight bits: trips 0, 1 and 7 send 11, 48 and 14 (from 270). As 37
        // is odd, the values repeat only after 256 trips, so within these 200 a late echo of an
        // earlier byte cannot match.
        const char sent = static_cast<char>(i * 37 + 11);
        // Taken before the write, so the time spent in the write counts towards the round trip.
        const qint64 start = clock.nsecsElapsed();
        if (!PortBytes(port).write(&sent, 1)) {
            say("cannot write to " + port.portName() + ": " + port.errorString());
            return CliExit::kError;
        }
        const QByteArray echo = awaitEcho(port, clock, start + qint64{kEchoTimeoutMs} * 1000000);
        // An empty echo has three causes, told apart in this order: an interrupt, a failed port,
        // and plain silence until the deadline.
        if (echo.isEmpty() && InterruptWatch::caught() != 0)
            return interrupted();
        if (echo.isEmpty()) {
            say(port.failed() ? "lost the port " + port.portName() + ": " + port.errorString()
                                   : "no echo: is the loop-back plug in?");
            return CliExit::kError;
        }
        if (echo[0] != sent) {
            say("the echo differs from what was sent: is this a loop-back plug, at the same rate?");
            return CliExit::kError;
        }
        trips.push_back(static_cast<double>(clock.nsecsElapsed() - start) / 1000.0);
    }
    // Asked while the port is still open, for the report printed after the close.
    const std::optional<bool> lowLatency = port.lowLatency();
    port.close();
    port.waitUntilClosed();

    const TurnaroundFigures turn = turnaroundFigures(trips, byteTimeUs(baud));
    // 65536 bytes in 16-byte lines make 4096 data records, 4097 with the end of file. Merging
    // under 255 joins 15 lines into 240 bytes, which gives 274 data records and 275 in all.
    const SessionEstimate plain = estimateAnywhereSession(kEstimateBytes, kEstimateLine, 0, baud, turn.medianUs);
    const SessionEstimate merged
        = estimateAnywhereSession(kEstimateBytes, kEstimateLine, kEstimateMerged, baud, turn.medianUs);
    // A turn-around of zero leaves just the time of the bytes on the wire, the floor for both
    // estimates.
    const SessionEstimate wire = estimateAnywhereSession(kEstimateBytes, kEstimateLine, 0, baud, 0);

    std::printf("%s at %ld baud: %d round trips of one byte\n", port.portName().c_str(), baud, kRoundTrips);
    std::printf("%s\n", describeLowLatency(lowLatency).c_str());
    std::printf("turn-around (round trip less the byte's own %.0f us on the wire):\n", byteTimeUs(baud));
    std::printf("  median  %8.0f us\n  p99     %8.0f us\n  max     %8.0f us\n", turn.medianUs, turn.p99Us,
                turn.maxUs);
    std::printf("estimated anywhere session, 64 KiB in 16-byte lines (wire time alone %.1f s):\n", wire.seconds);
    std::printf("  as the lines are          %6.1f s  (%ld records)\n", plain.seconds, plain.records);
    std::printf("  with --merge-records 255  %6.1f s  (%ld records)\n", merged.seconds, merged.records);
    return CliExit::kSuccess;
}
