// virtual-target: a simulated controller (bootstrap mode), resident flash
// monitor (monitor mode) or loop-back plug (loopback mode) behind a
// pseudo-terminal. One process, one thread, one poll loop on a monotonic
// clock. The board stays while clients come and go.

#include "boot_then_monitor.h"
#include "bootstrap_target.h"
#include "loopback_target.h"
#include "monitor_target.h"
#include "options.h"
#include "pty_device.h"
#include "simulated_line.h"
#include "system_calls.h"
#include "version.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace vt {
namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) {
    stopRequested = 1;
}

// SIGINT and SIGTERM stay blocked except inside ppoll(), so a stop request can
// never fall between the check of the flag and the wait.
bool installSignals(sigset_t& waitMask) {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGINT, &action, nullptr) != 0 || sigaction(SIGTERM, &action, nullptr) != 0) {
        return false;
    }
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &block, &waitMask) != 0) {
        return false;
    }
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    return true;
}

bool writeReport(const std::string& path, const std::string& text, std::string& error) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        file.flush();
        if (!file) {
            error = "cannot write " + temporary + ": " + std::strerror(errno);
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temporary + " to " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

template <class Target>
std::optional<TimePoint> targetTimer(Target& target) {
    if constexpr (requires { target.nextTimer(); }) {
        return target.nextTimer();
    } else {
        return std::nullopt;
    }
}

template <class Target>
bool targetVanishing(const Target& target) {
    if constexpr (requires { target.vanishing(); }) {
        return target.vanishing();
    } else {
        return false;
    }
}

template <class Target>
void targetMarkVanished(Target& target) {
    if constexpr (requires { target.markVanished(); }) {
        target.markVanished();
    }
}

template <class Target>
std::optional<std::size_t> targetReadQuota(const Target& target) {
    if constexpr (requires { target.readQuota(); }) {
        return target.readQuota();
    } else {
        return std::nullopt;
    }
}

template <class Target>
std::vector<std::string> targetNotes(Target& target) {
    if constexpr (requires { target.takeNotes(); }) {
        return target.takeNotes();
    } else {
        return target.output().takeNotes();
    }
}

template <class Target>
void targetTick(Target& target, TimePoint now) {
    if constexpr (requires { target.tick(now); }) {
        target.tick(now);
    }
}

constexpr Nanoseconds kReplyWakeAhead = std::chrono::microseconds(100);

class EventLoop {
public:
    EventLoop(PtyDevice& pty, const Options& options, const sigset_t& waitMask)
        : pty_(pty), options_(options), waitMask_(waitMask), pace_(options.baud), inbound_(pace_),
          buffer_(64 * 1024) {}

    template <class Target>
    void run(Target& target);
    // The pseudo-terminal's speed when the first byte came.
    long lineBaud() const { return lineBaud_; }

private:
    template <class Target>
    void deliver(Target& target, TimePoint now);
    template <class Target>
    void writeReady(Target& target, TimePoint now);
    // Paced: only what the simulated line takes ahead; Rest: everything up
    // to the vanishing point (the client is gone, so nothing is held back
    // for it to feel); Everything: all, at the end.
    enum class Reading { Paced, Rest, Everything };
    void readMaster(TimePoint now, Reading reading = Reading::Paced);
    void clientGone();
    void tellNotes(std::vector<std::string> notes);
    std::size_t readLimit(Reading reading = Reading::Paced) const;

    PtyDevice& pty_;
    const Options& options_;
    const sigset_t& waitMask_;
    WirePace pace_;
    InboundLine inbound_;
    std::vector<std::uint8_t> buffer_;
    bool seenData_ = false;
    long lineBaud_ = 0;
    // Every client has closed the line; with a board that stays, the slave
    // is held again and the loop goes on.
    bool clientGone_ = false;
    bool hungUp_ = false;
    bool writeBlocked_ = false;
    TimePoint lastByte_ = Clock::now();
    // Bytes the target may still take before its line vanishes; what lies
    // beyond stays unread, as bytes still in a cable that is pulled. Taken
    // after each delivery, the only thing that changes it.
    std::optional<std::size_t> quota_;
};

// A paced line takes in only about 20 ms of wire time ahead, so the pty's own
// buffer holds the rest and the client feels the line's speed.
std::size_t EventLoop::readLimit(Reading reading) const {
    std::size_t limit = buffer_.size();
    if (reading == Reading::Everything) {
        return limit;
    }
    if (pace_.paced() && reading == Reading::Paced) {
        const std::size_t ahead = std::max<std::size_t>(16, pace_.baud() / 10 / 50);
        limit = inbound_.queued() >= ahead ? 0 : std::min(limit, ahead - inbound_.queued());
    }
    if (quota_) {
        limit = std::min(limit, *quota_ > inbound_.queued() ? *quota_ - inbound_.queued() : 0);
    }
    return limit;
}

void EventLoop::readMaster(TimePoint now, Reading reading) {
    for (;;) {
        const std::size_t limit = readLimit(reading);
        if (limit == 0) {
            return;
        }
        const ssize_t n = ::read(pty_.master(), buffer_.data(), limit);
        if (n > 0) {
            inbound_.accept(std::span<const std::uint8_t>(buffer_.data(), static_cast<std::size_t>(n)),
                            now);
            lastByte_ = now;
            if (pty_.holdsSlave()) {
                // A client has begun a session. Its own close must now be a
                // hang-up, so the slave is let go.
                if (!seenData_) {
                    seenData_ = true;
                    lineBaud_ = pty_.lineSpeed();
                }
                pty_.releaseSlave();
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || errno == EIO) {
            // Every slave descriptor is closed: the client has hung up.
            if (seenData_) {
                clientGone_ = true;
            }
        }
        return;
    }
}

// What the client wrote before it closed still crosses the line at its
// pace, as a UART drains its buffer, and the board goes on with it. It is
// taken off the terminal now, so whatever comes while the slave is held
// again is a new client's. Only a run of one session ends here.
void EventLoop::clientGone() {
    if (!options_.stay) {
        clientGone_ = false;
        hungUp_ = true;
        return;
    }
    readMaster(Clock::now(), Reading::Rest);
    clientGone_ = false;
    std::string error;
    if (!pty_.holdSlave(error)) {
        std::fprintf(stderr, "virtual-target: %s\n", error.c_str());
        hungUp_ = true;
    }
}

void EventLoop::tellNotes(std::vector<std::string> notes) {
    if (!options_.events) {
        return;
    }
    for (const std::string& note : notes) {
        std::printf("%s\n", note.c_str());
    }
}

template <class Target>
void EventLoop::deliver(Target& target, TimePoint now) {
    inbound_.deliver(now, [&target](std::span<const std::uint8_t> bytes, TimePoint arrival) {
        target.receive(bytes, arrival);
    });
    targetTick(target, now);
    quota_ = targetReadQuota(target);
}

template <class Target>
void EventLoop::writeReady(Target& target, TimePoint now) {
    OutboundLine& out = target.output();
    for (;;) {
        const std::span<const std::uint8_t> ready = out.ready(now);
        if (ready.empty()) {
            return;
        }
        const ssize_t n = ::write(pty_.master(), ready.data(), ready.size());
        if (n > 0) {
            out.consume(static_cast<std::size_t>(n), now);
            writeBlocked_ = false;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writeBlocked_ = true;
            return;
        }
        if (seenData_) {
            clientGone_ = true;
        }
        return;
    }
}

template <class Target>
void EventLoop::run(Target& target) {
    for (;;) {
        TimePoint now = Clock::now();
        deliver(target, now);
        if (!writeBlocked_) {
            writeReady(target, now);
        }
        tellNotes(targetNotes(target));
        if (clientGone_) {
            clientGone();
        }
        // A pulled cable: once the last answer has left, the terminal goes
        // away mid-session and whatever the client still sends is lost.
        if (targetVanishing(target) && target.output().empty()) {
            pty_.closeMaster();
            targetMarkVanished(target);
            target.finish();
            return;
        }
        if (stopRequested || hungUp_) {
            break;
        }
        if (options_.idleExit && now - lastByte_ >= *options_.idleExit) {
            break;
        }

        std::optional<TimePoint> deadline;
        const auto consider = [&deadline](std::optional<TimePoint> t) {
            if (t && (!deadline || *t < *deadline)) {
                deadline = t;
            }
        };
        consider(inbound_.nextArrival());
        if (!writeBlocked_) {
            const OutboundLine& out = target.output();
            const std::optional<TimePoint> due = out.nextReady();
            // A sleep here ends tens of microseconds late, more on a virtual
            // machine, and a host waiting for an answer would be blamed for
            // it. So the loop wakes a little before a reply is due and polls
            // without sleeping for the rest; only a reply's first byte, so a
            // long reply never keeps the processor busy.
            if (due && pace_.paced() && out.nextBeginsReply()) {
                consider(std::max(now, *due - kReplyWakeAhead));
            } else {
                consider(due);
            }
        }
        consider(targetTimer(target));
        if (options_.idleExit) {
            consider(lastByte_ + *options_.idleExit);
        }

        pollfd fd{pty_.master(), 0, 0};
        if (readLimit() != 0) {
            fd.events |= POLLIN;
        }
        if (writeBlocked_) {
            fd.events |= POLLOUT;
        }
        timespec timeout{};
        timespec* timeoutPtr = nullptr;
        if (deadline) {
            const auto wait = std::max(Nanoseconds::zero(), *deadline - now);
            timeout.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
            timeoutPtr = &timeout;
        }
        const int ready = ::ppoll(&fd, 1, timeoutPtr, &waitMask_);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::fprintf(stderr, "virtual-target: poll failed: %s\n", std::strerror(errno));
            break;
        }
        now = Clock::now();
        if (fd.revents & POLLOUT) {
            writeBlocked_ = false;
        }
        if (fd.revents & POLLIN) {
            readMaster(now);
        }
        if (fd.revents & (POLLHUP | POLLERR)) {
            // Take what is due, then note the hang-up. Before the first byte
            // a hang-up only means no client is there yet.
            readMaster(now);
            if (seenData_) {
                clientGone_ = true;
            }
        }
    }
    // Whatever is still on its way belongs to the session even though the
    // client is gone.
    readMaster(Clock::now(), Reading::Everything);
    inbound_.deliverAll([&target](std::span<const std::uint8_t> bytes, TimePoint arrival) {
        target.receive(bytes, arrival);
    });
    target.finish();
}

// Every mode's report gets the speed the client put on the line, last.
std::string withLineBaud(std::string json, long baud) {
    const std::size_t end = json.rfind('}');
    if (end != std::string::npos) {
        json.insert(end, ",\"lineBaud\":" + std::to_string(baud));
    }
    return json;
}

template <class Target>
int serve(Target& target, PtyDevice& pty, const Options& options, const sigset_t& waitMask) {
    EventLoop loop(pty, options, waitMask);
    loop.run(target);
    if (!options.reportPath.empty()) {
        std::string error;
        if (!writeReport(options.reportPath, withLineBaud(target.reportJson(), loop.lineBaud()), error)) {
            std::fprintf(stderr, "virtual-target: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}

int runMain(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const ParseResult parsed = parseOptions(args);
    if (parsed.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (parsed.version) {
        std::printf("virtual-target %s\n", kProjectVersion);
        return 0;
    }
    if (!parsed.options) {
        std::fprintf(stderr, "virtual-target: %s\nTry 'virtual-target --help'.\n",
                     parsed.error.c_str());
        return 2;
    }
    const Options& options = *parsed.options;

    // A report that cannot be written should fail the run now, not after a
    // long session.
    if (!options.reportPath.empty()) {
        const std::string probe = options.reportPath + ".tmp";
        std::ofstream file(probe, std::ios::binary | std::ios::trunc);
        if (!file) {
            std::fprintf(stderr, "virtual-target: cannot write %s: %s\n", probe.c_str(),
                         std::strerror(errno));
            return 2;
        }
        file.close();
        std::remove(probe.c_str());
    }

    sigset_t waitMask;
    if (!installSignals(waitMask)) {
        std::fprintf(stderr, "virtual-target: cannot set up signals: %s\n", std::strerror(errno));
        return 1;
    }
    PtyDevice pty;
    std::string error;
    if (!pty.open(error)) {
        std::fprintf(stderr, "virtual-target: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", pty.slavePath().c_str());
    std::fflush(stdout);

    // Paced bytes are due every few tens of microseconds; the default timer
    // slack would show up as delay in the host-gap figures.
    platform::sharpenTimers();
    const WirePace pace(options.baud);
    const Nanoseconds turnaround = options.turnaround;
    switch (options.mode) {
    case Mode::Bootstrap: {
        if (options.thenMonitor) {
            BootThenMonitor target(options.bootstrap, options.monitor, pace, turnaround);
            return serve(target, pty, options, waitMask);
        }
        BootstrapTarget target(options.bootstrap, pace, turnaround);
        return serve(target, pty, options, waitMask);
    }
    case Mode::Monitor: {
        MonitorTarget target(options.monitor, pace, turnaround);
        return serve(target, pty, options, waitMask);
    }
    case Mode::Loopback: {
        LoopbackTarget target(pace, turnaround);
        return serve(target, pty, options, waitMask);
    }
    }
    return 1;
}

}  // namespace
}  // namespace vt

int main(int argc, char** argv) {
    return vt::runMain(argc, argv);
}
