#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The serial wire between host and target, simulated on a pseudo-terminal that
// itself moves bytes instantly. With a baud rate every byte costs ten bit
// times (start, eight data, stop) in each direction; without one the line is
// unpaced and a byte arrives the moment it is read.
namespace vt {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Nanoseconds = std::chrono::nanoseconds;
using Bytes = std::vector<std::uint8_t>;

class WirePace {
public:
    explicit WirePace(std::uint32_t baud = 0) : baud_(baud) {}

    bool paced() const { return baud_ != 0; }
    std::uint32_t baud() const { return baud_; }
    // Wire time of `count` bytes, computed from the count so that rounding
    // never accumulates over long transfers.
    Nanoseconds duration(std::uint64_t count) const;

private:
    std::uint32_t baud_;
};

// Host to target. Bytes read from the pty are queued with the moment their
// last bit would have arrived; they go to the protocol only once that moment
// has passed.
class InboundLine {
public:
    explicit InboundLine(WirePace pace) : pace_(pace) {}

    void accept(std::span<const std::uint8_t> bytes, TimePoint readAt);
    std::size_t queued() const { return queued_; }
    std::optional<TimePoint> nextArrival() const;

    // Hands every byte that has arrived by `now` to `sink(span, arrival)`.
    // Unpaced lines hand over whole chunks; paced ones byte by byte with each
    // byte's own arrival time.
    template <class Sink>
    void deliver(TimePoint now, Sink&& sink);
    // Everything queued, regardless of time (the simulator is ending), each
    // byte of a paced line still with its own arrival time.
    template <class Sink>
    void deliverAll(Sink&& sink);

private:
    struct Chunk {
        TimePoint start;  // first bit of the chunk's first byte
        Bytes data;
        std::size_t taken = 0;
    };
    TimePoint arrivalOf(const Chunk& chunk, std::size_t index) const {
        return chunk.start + pace_.duration(index + 1);
    }
    std::span<const std::uint8_t> takeRest(Chunk& chunk) {
        const std::span<const std::uint8_t> rest(chunk.data.data() + chunk.taken,
                                                 chunk.data.size() - chunk.taken);
        chunk.taken = chunk.data.size();
        queued_ -= rest.size();
        return rest;
    }

    WirePace pace_;
    std::deque<Chunk> chunks_;
    std::size_t queued_ = 0;
    std::optional<TimePoint> lineFreeAt_;
};

// Target to host. Replies are queued with the moment they may start; each
// byte becomes ready to write to the pty when its last bit has left. A
// turn-around holds every reply that long past its due time, as a USB
// adapter's latency timer holds what it has received before passing it on.
class OutboundLine {
public:
    explicit OutboundLine(WirePace pace, Nanoseconds turnaround = Nanoseconds::zero())
        : pace_(pace), turnaround_(turnaround) {}

    // Queues `bytes` to start no earlier than `due` plus the turn-around,
    // after whatever is queued. Returns the moment the last bit of the last
    // byte has left.
    TimePoint send(TimePoint due, Bytes bytes);
    Nanoseconds turnaround() const { return turnaround_; }

    // The bytes of the front reply whose last bit has left by `now`.
    std::span<const std::uint8_t> ready(TimePoint now) const;
    // `writtenAt`: when the bytes were handed to the pty (the loop's wake-up
    // before the write), kept for the last reply written whole.
    void consume(std::size_t count, TimePoint writtenAt);
    std::optional<TimePoint> lastWrittenAt() const { return lastWrittenAt_; }
    // When the next not yet written byte is ready; none when all are written.
    std::optional<TimePoint> nextReady() const;
    // Whether that byte begins a reply (the line was quiet before it).
    bool nextBeginsReply() const { return !chunks_.empty() && chunks_.front().written == 0; }
    bool empty() const { return chunks_.empty(); }
    std::uint64_t totalBytes() const { return total_; }
    std::optional<TimePoint> lastEnd() const { return lineFreeAt_; }

    // `text` becomes due once every byte queued so far has been handed to
    // the pty: what the target has said is then waiting in the line.
    void note(std::string text) { notes_.emplace_back(total_, std::move(text)); }
    // The notes that have become due, oldest first.
    std::vector<std::string> takeNotes();

private:
    struct Chunk {
        TimePoint start;
        Bytes data;
        std::size_t written = 0;
    };

    WirePace pace_;
    Nanoseconds turnaround_;
    std::deque<Chunk> chunks_;
    std::optional<TimePoint> lineFreeAt_;
    std::optional<TimePoint> lastWrittenAt_;
    std::uint64_t total_ = 0;
    std::uint64_t written_ = 0;
    std::deque<std::pair<std::uint64_t, std::string>> notes_;
};

template <class Sink>
void InboundLine::deliver(TimePoint now, Sink&& sink) {
    while (!chunks_.empty()) {
        Chunk& chunk = chunks_.front();
        if (!pace_.paced()) {
            if (chunk.start > now) {
                return;
            }
            sink(takeRest(chunk), chunk.start);
            chunks_.pop_front();
            continue;
        }
        while (chunk.taken < chunk.data.size()) {
            const TimePoint arrival = arrivalOf(chunk, chunk.taken);
            if (arrival > now) {
                return;
            }
            const std::span<const std::uint8_t> one(&chunk.data[chunk.taken], 1);
            ++chunk.taken;
            --queued_;
            sink(one, arrival);
        }
        chunks_.pop_front();
    }
}

template <class Sink>
void InboundLine::deliverAll(Sink&& sink) {
    if (!chunks_.empty() && pace_.paced()) {
        // A whole chunk at its last byte's time would look like a pause
        // before it (a monitor would end its LOAD there).
        deliver(arrivalOf(chunks_.back(), chunks_.back().data.size() - 1), sink);
    }
    while (!chunks_.empty()) {
        Chunk& chunk = chunks_.front();
        sink(takeRest(chunk), chunk.start);
        chunks_.pop_front();
    }
}

}  // namespace vt
