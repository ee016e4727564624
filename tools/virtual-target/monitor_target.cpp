/*
 * Models a monitor with two states, command entry and LOAD, told apart by loading_. receive()
 * gives each byte either to commandByte(), which collects a line and runs it at its end, or to
 * loadBytes(), which copies raw data into the flash image. A LOAD carries no length or end mark,
 * so it ends when loadSilence has passed since its last byte, as seen by receive() or tick(). Echo
 * and answers go to output_ with the time they are due; times come from the caller, since no clock
 * is read here.
 */
#include "monitor_target.h"

#include "json_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace vt {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kDelete = 0x7F;
constexpr std::size_t kMaxLine = 1024;
constexpr std::size_t kMaxCommandsListed = 10000;

// Trims blanks and tabs at both ends and upper-cases ASCII letters, so " ufd " becomes "UFD".
// Inner blanks stay, so "LOAD 1" matches no command, and a line of blanks gives the empty string.
std::string normalised(const std::string& line) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = line.find_last_not_of(" \t");
    std::string text = line.substr(first, last - first + 1);
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

}  // namespace

MonitorTarget::MonitorTarget(MonitorOptions options, WirePace pace, Nanoseconds turnaround)
    : options_(options), pace_(pace), output_(pace, turnaround), flash_(options.flashSize, 0xFF) {}

void MonitorTarget::receive(std::span<const std::uint8_t> bytes, TimePoint arrival) {
    bytesIn_ += bytes.size();
    if (!bytes.empty()) {
        firstByteAt_ = firstByteAt_.value_or(arrival);
        lastByteAt_ = arrival;
    }
    // The silence is checked before the new bytes are looked at, as tick() may not have run in
    // between. With 500 ms of silence and a last byte at 1000 ms, bytes arriving at 1500 ms are
    // already a command, and the answer is due at 1500 ms however late they come.
    if (loading_ && arrival >= lastLoadByte_ + options_.loadSilence) {
        endLoad(lastLoadByte_ + options_.loadSilence);
    }
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Asked again on each pass because a carriage return may start a LOAD in mid-buffer; the
        // rest of the buffer is then data.
        if (loading_) {
            i += loadBytes(bytes.subspan(i), arrival);
        } else {
            commandByte(bytes[i], arrival);
            ++i;
        }
    }
    flushEcho(arrival);
}

void MonitorTarget::commandByte(std::uint8_t byte, TimePoint arrival) {
    // Read before it is overwritten below. The flag outlives the call, so CR and LF split over two
    // reads still end one line.
    const bool afterCr = lastWasCr_;
    lastWasCr_ = byte == kCr;
    switch (byte) {
    case kLf:
        // The line feed of a CR LF terminal is dropped; a lone line feed (text
        // piped from a file) ends the command like a carriage return.
        if (afterCr) {
            return;
        }
        [[fallthrough]];
    case kCr:
        echo_.push_back(kCr);
        echo_.push_back(kLf);
        runCommand(arrival);
        return;
    case kBackspace:
    case kDelete:
        if (!line_.empty()) {
            line_.pop_back();
            echo_.insert(echo_.end(), {kBackspace, ' ', kBackspace});
        }
        return;
    default:
        echo_.push_back(byte);
        if (line_.size() < kMaxLine) {
            line_.push_back(static_cast<char>(byte));
        }
        return;
    }
}

void MonitorTarget::runCommand(TimePoint arrival) {
    if (commands_.size() < kMaxCommandsListed) {
        commands_.push_back(line_);
    }
    const std::string command = normalised(line_);
    line_.clear();
    // The echo must be queued before the answer, or the host would see them in the wrong order.
    flushEcho(arrival);
    if (command.empty()) {
        emit(arrival, "> ");
    } else if (command == "UFD") {
        if (!options_.silent) {
            // Only the part below highWater_ is sent, so the dump is empty after an ERASE. The
            // inversion below changes this copy and leaves flash_ as it was.
            Bytes dump(flash_.begin(), flash_.begin() + static_cast<std::ptrdiff_t>(highWater_));
            if (options_.corruptOffset && *options_.corruptOffset < dump.size()) {
                dump[*options_.corruptOffset] ^= 0xFF;
            }
            output_.send(arrival, std::move(dump));
        }
        emit(arrival, "\r\n> ");
    } else if (command == "LOAD") {
        emit(arrival, "READY\r\n");
        loading_ = true;
        // Each LOAD writes from offset 0 again, over what an earlier one left.
        loadCount_ = 0;
        loadDropped_ = 0;
        // Silence is counted from when READY has left, so a slow line does
        // not end the load before the host could have started.
        lastLoadByte_ = std::max(arrival, output_.lastEnd().value_or(arrival));
    } else if (command == "ERASE") {
        std::fill(flash_.begin(), flash_.end(), std::uint8_t{0xFF});
        highWater_ = 0;
        emit(arrival, "OK\r\n> ");
    } else {
        emit(arrival, "?\r\n> ");
    }
}

std::size_t MonitorTarget::loadBytes(std::span<const std::uint8_t> bytes, TimePoint arrival) {
    // The full size is returned even if the bytes are cut or dropped below, so that receive()
    // moves past them.
    const std::size_t consumed = bytes.size();
    if (options_.vanishAfterBytes) {
        // Bytes beyond the vanishing point were still in the cable: never taken.
        const std::uint64_t taken = loadedSoFar();
        const std::uint64_t left = *options_.vanishAfterBytes - std::min(taken, *options_.vanishAfterBytes);
        bytes = bytes.first(static_cast<std::size_t>(std::min<std::uint64_t>(left, bytes.size())));
    }
    const std::size_t room = flash_.size() - std::min(flash_.size(), loadCount_);
    // With a flash of 1000 bytes and 990 loaded, a span of 64 stores 10 and adds 54 to
    // loadDropped_.
    const std::size_t stored = std::min(room, bytes.size());
    if (stored != 0) {
        std::memcpy(flash_.data() + loadCount_, bytes.data(), stored);
    }
    loadCount_ += stored;
    loadDropped_ += bytes.size() - stored;
    lastLoadByte_ = arrival;
    return consumed;
}

std::optional<std::size_t> MonitorTarget::readQuota() const {
    if (!options_.vanishAfterBytes || vanished_) {
        return std::nullopt;
    }
    const std::uint64_t taken = loadedSoFar();
    if (taken >= *options_.vanishAfterBytes) {
        return 0;
    }
    // Commands are read in small pieces, so the LOAD that starts the count is
    // seen before more of what follows it is taken off the line; a LOAD that
    // begins inside a read takes the bytes behind it only up to the vanishing
    // point (see loadBytes).
    if (!loading_) {
        return kCommandReadPiece;
    }
    return static_cast<std::size_t>(std::min<std::uint64_t>(*options_.vanishAfterBytes - taken, SIZE_MAX));
}

bool MonitorTarget::vanishing() const {
    // Turns false again after markVanished(), so the event loop acts on it once.
    return options_.vanishAfterBytes && !vanished_ && loadedSoFar() >= *options_.vanishAfterBytes;
}

std::uint64_t MonitorTarget::loadedSoFar() const {
    // loadCount_ keeps its value after a LOAD ends, when loaded_ already includes it; without the
    // test on loading_ it would count twice.
    return loaded_ + (loading_ ? loadCount_ : 0);
}

void MonitorTarget::endLoad(TimePoint at) {
    loading_ = false;
    // A shorter LOAD does not lower the mark: 200 bytes after 500 leave it at 500, and UFD still
    // shows the older tail.
    highWater_ = std::max(highWater_, loadCount_);
    loaded_ += loadCount_;
    if (loadDropped_ != 0) {
        errors_.push_back("LOAD: " + std::to_string(loadDropped_) +
                          " bytes beyond the flash size were dropped");
    }
    emit(at, "\r\nOK " + std::to_string(loadCount_) + "\r\n> ");
    output_.note("loaded " + std::to_string(loadCount_) + " bytes");
}

void MonitorTarget::tick(TimePoint now) {
    if (loading_ && now >= lastLoadByte_ + options_.loadSilence) {
        endLoad(lastLoadByte_ + options_.loadSilence);
    }
}

std::optional<TimePoint> MonitorTarget::nextTimer() const {
    if (!loading_) {
        return std::nullopt;
    }
    return lastLoadByte_ + options_.loadSilence;
}

void MonitorTarget::finish() {
    // Same bookkeeping as endLoad(), but no answer is queued.
    if (loading_) {
        loading_ = false;
        highWater_ = std::max(highWater_, loadCount_);
        loaded_ += loadCount_;
    }
}

void MonitorTarget::emit(TimePoint due, std::string_view text) {
    if (!options_.silent) {
        output_.send(due, Bytes(text.begin(), text.end()));
        if (text.ends_with("> ")) {
            output_.note("prompt");
        }
    }
}

void MonitorTarget::flushEcho(TimePoint due) {
    if (echo_.empty()) {
        return;
    }
    if (!options_.silent) {
        output_.send(due, std::move(echo_));
    }
    // A moved-from vector has no specified content, so it is emptied explicitly; in silent mode
    // this discards the echo.
    echo_.clear();
}

std::string MonitorTarget::reportJson() const {
    JsonWriter json;
    json.beginObject();
    json.key("mode").value("monitor");
    json.key("flashSize").value(static_cast<std::uint64_t>(flash_.size()));
    json.key("loaded").value(loaded_);
    json.stringArray("commands", commands_);
    json.key("wireTimeMs")
        .value(static_cast<double>(pace_.duration(bytesIn_ + output_.totalBytes()).count()) / 1e6);
    json.key("turnaroundUs").value(static_cast<double>(output_.turnaround().count()) / 1e3);
    json.key("sessionMs")
        .value(firstByteAt_ ? std::chrono::duration<double, std::milli>(lastByteAt_ - *firstByteAt_).count() : 0.0);
    json.key("faults").beginObject();
    if (options_.silent) {
        json.key("silent").value(true);
    }
    if (options_.corruptOffset) {
        json.key("corrupt").value(static_cast<std::uint64_t>(*options_.corruptOffset));
    }
    if (options_.vanishAfterBytes) {
        json.key("vanishAfterBytes").value(*options_.vanishAfterBytes);
    }
    json.endObject();
    json.key("vanished").value(vanished_);
    json.stringArray("errors", errors_);
    json.endObject();
    return json.text() + "\n";
}

}  // namespace vt
