/*
 * Computes when each byte crosses a wire that costs ten bit times per byte. Both directions queue
 * chunks and keep in lineFreeAt_ the end of the last one, so a chunk starts at its own time or
 * when the line frees, whichever is later. Outbound bytes are offered by ready() and must then be
 * confirmed through consume(), whose running count also releases notes.
 */
#include "simulated_line.h"

#include <algorithm>
#include <utility>

namespace vt {

Nanoseconds WirePace::duration(std::uint64_t count) const {
    if (baud_ == 0) {
        return Nanoseconds::zero();
    }
    // Ten bit times per byte; 10 * 10^9 ns * count stays inside 64 bits for any
    // count below 9 * 10^8 bytes, far beyond what a session moves.
    return Nanoseconds(static_cast<std::int64_t>(count * 10'000'000'000ULL / baud_));
}

void InboundLine::accept(std::span<const std::uint8_t> bytes, TimePoint readAt) {
    // An empty read has no last byte: size() - 1 below would wrap around.
    if (bytes.empty()) {
        return;
    }
    TimePoint start = readAt;
    if (lineFreeAt_ && *lineFreeAt_ > start) {
        start = *lineFreeAt_;
    }
    Chunk chunk{start, Bytes(bytes.begin(), bytes.end())};
    lineFreeAt_ = arrivalOf(chunk, bytes.size() - 1);
    queued_ += bytes.size();
    chunks_.push_back(std::move(chunk));
}

std::optional<TimePoint> InboundLine::nextArrival() const {
    if (chunks_.empty()) {
        return std::nullopt;
    }
    const Chunk& chunk = chunks_.front();
    return pace_.paced() ? arrivalOf(chunk, chunk.taken) : chunk.start;
}

TimePoint OutboundLine::send(TimePoint due, Bytes bytes) {
    TimePoint start = due + turnaround_;
    if (lineFreeAt_ && *lineFreeAt_ > start) {
        start = *lineFreeAt_;
    }
    const TimePoint end = start + pace_.duration(bytes.size());
    // An empty reply only reports its time and does not occupy the line, so a queued chunk always
    // has a byte left to write.
    if (bytes.empty()) {
        return end;
    }
    lineFreeAt_ = end;
    total_ += bytes.size();
    chunks_.push_back(Chunk{start, std::move(bytes)});
    return end;
}

std::span<const std::uint8_t> OutboundLine::ready(TimePoint now) const {
    if (chunks_.empty()) {
        return {};
    }
    const Chunk& chunk = chunks_.front();
    if (now < chunk.start) {
        return {};
    }
    std::size_t count = chunk.data.size();
    const auto elapsed = std::chrono::duration_cast<Nanoseconds>(now - chunk.start);
    if (pace_.paced() && elapsed < pace_.duration(count)) {
        // Below the whole chunk's time the product stays far inside 64 bits.
        count = static_cast<std::size_t>(static_cast<std::uint64_t>(elapsed.count()) * pace_.baud() /
                                         10'000'000'000ULL);
        // Same rounding as duration(): byte k is out once duration(k) passed.
        if (pace_.duration(count + 1) <= elapsed) {
            // At 9600 baud duration(1) is 1041666 ns; at exactly that time the division gives 0
            // and this makes it 1, so a caller woken at nextReady() finds its byte.
            ++count;
        }
    }
    if (count <= chunk.written) {
        return {};
    }
    return {chunk.data.data() + chunk.written, count - chunk.written};
}

// Needs a queued chunk and at most the bytes ready() offered. After a partial write the chunk
// stays in front and ready() offers the rest.
void OutboundLine::consume(std::size_t count, TimePoint writtenAt) {
    Chunk& chunk = chunks_.front();
    chunk.written += count;
    written_ += count;
    if (chunk.written >= chunk.data.size()) {
        lastWrittenAt_ = writtenAt;
        chunks_.pop_front();
    }
}

std::vector<std::string> OutboundLine::takeNotes() {
    std::vector<std::string> due;
    // total_ never falls, so notes are in order and checking the front suffices: one taken after 5
    // queued bytes waits until written_ is 5.
    while (!notes_.empty() && notes_.front().first <= written_) {
        due.push_back(std::move(notes_.front().second));
        notes_.pop_front();
    }
    return due;
}

std::optional<TimePoint> OutboundLine::nextReady() const {
    if (chunks_.empty()) {
        return std::nullopt;
    }
    const Chunk& chunk = chunks_.front();
    return chunk.start + pace_.duration(chunk.written + 1);
}

}  // namespace vt
