#pragma once

#include "simulated_line.h"
#include "sparse_memory.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The controller side of a bootstrap session: the built-in loader's zero-byte
// handshake, then our first- and second-level loaders as they behave once
// loaded, down to the per-record checksum bytes. Fed received bytes with their
// arrival times; its replies go into an outbound line with the times they may
// leave, so it runs the same under a test's fake clock and on a pty.
namespace vt {

using Milliseconds = std::chrono::milliseconds;

struct BadChecksumFault {
    std::uint32_t record = 0;  // 1-based line of the transfer
    std::uint32_t times = 1;   // how many answers to that line are wrong
};

// Where a burst of noise bytes goes out: in the same write as the reply it is
// named after, or, for MidRecords with a noise gap, on its own ahead of it.
enum class NoiseStage {
    BeforeId,    // ahead of the identification byte (or alone with --no-id)
    AfterId,     // behind the identification byte
    BeforeAck1,  // ahead of the first acknowledge 22
    AfterAck1,
    BeforeAck2,  // ahead of the second acknowledge 55
    AfterAck2,
    MidRecords,  // ahead of the checksum byte of one record
};

struct NoiseBurst {
    NoiseStage stage = NoiseStage::BeforeId;
    std::uint32_t record = 1;  // MidRecords: 1-based count of records received, retries included
    std::vector<std::uint8_t> bytes;
};

std::string_view noiseStageName(NoiseStage stage);
std::optional<NoiseStage> noiseStageFromName(std::string_view name);

struct BootstrapOptions {
    std::optional<std::uint8_t> id = 0xC5;  // none: the controller stays quiet
    std::optional<std::uint8_t> idExtra;    // sent together with the id
    std::optional<std::uint8_t> ack1;       // in place of 22
    std::optional<std::uint8_t> ack1Before; // sent ackGap ahead of the acknowledge
    std::optional<std::uint8_t> ack2;       // in place of 55
    std::optional<std::uint8_t> ack2Before;
    Milliseconds ackGap{100};
    std::vector<BadChecksumFault> badChecksums;
    std::optional<std::uint32_t> silentAfter;  // records answered before falling silent
    Milliseconds delay{0};                     // added to every reply
    Milliseconds recordDelay{0};               // added to every record's checksum answer
    std::vector<NoiseBurst> noise;
    // MidRecords noise goes out this long ahead of the checksum answer, in a
    // write of its own, so the host reads it alone: a stray byte on the line.
    Milliseconds noiseGap{0};
    // Once this many records are answered and the host has begun the next
    // one, the pseudo-terminal is closed and the program ends: a pulled cable.
    std::optional<std::uint32_t> vanishAfter;
};

struct Mismatch {
    std::size_t offset;
    std::uint8_t expected;
    std::uint8_t got;
};

struct AfterLoad {
    bool softwareReset = false;
    std::uint8_t segment = 0;
    std::uint16_t address = 0;
};

struct HostGapStats {
    std::size_t count = 0;
    double meanUs = 0;
    double p99Us = 0;
    double maxUs = 0;
};

class BootstrapTarget {
public:
    BootstrapTarget(BootstrapOptions options, WirePace pace, Nanoseconds turnaround = Nanoseconds::zero());

    void receive(std::span<const std::uint8_t> bytes, TimePoint arrival);
    // The client is gone: notes whatever was left half done.
    void finish();

    // The line should vanish now (--vanish-after reached and the host has
    // begun the next record); the event loop closes the pseudo-terminal.
    bool vanishing() const;
    // How many more bytes may be read before the line vanishes; none: no limit.
    std::optional<std::size_t> readQuota() const;
    void markVanished() { vanished_ = true; }

    OutboundLine& output() { return output_; }

    // What happened, for the report and for tests.
    const std::vector<Mismatch>& firstLoaderMismatches() const { return firstMismatches_; }
    const std::optional<std::vector<std::uint8_t>>& userBootstrap() const { return userBootstrap_; }
    const std::optional<std::vector<std::uint8_t>>& iramImage() const { return iramImage_; }
    bool secondLoaderChecked() const { return secondChecked_; }
    bool secondLoaderOurs() const { return registers_.has_value(); }
    const std::vector<Mismatch>& secondLoaderMismatches() const { return secondMismatches_; }
    // Register values in loader order (SYSCON, BUSCON0, ADDRSEL1, BUSCON1, ...).
    const std::optional<std::array<std::uint16_t, 10>>& registers() const { return registers_; }
    const std::optional<AfterLoad>& afterLoad() const { return afterLoad_; }
    std::uint32_t recordsAnswered() const { return recordsAnswered_; }
    // The count byte of every data record received, retries included, so a
    // test sees how a host cut its file into records.
    const std::vector<std::uint8_t>& recordLengths() const { return recordLengths_; }
    bool eofReceived() const { return eofReceived_; }
    // The download has ended well and the controller runs what it loaded:
    // the end-of-file record of an anywhere transfer answered rightly after
    // our second-level loader, or an internal-RAM program taken whole.
    bool programStarted() const { return programStarted_; }
    const SparseMemory& memory() const { return memory_; }
    const std::vector<std::string>& errors() const { return errors_; }
    // From each checksum answer handed to the pty to the first bit of the
    // next record: the host's reaction plus the pty's and this simulator's
    // wake-ups on the way back.
    HostGapStats hostGaps() const;
    // How long after its due time on the wire each checksum answer reached
    // the pty: the simulator's own delay, which the host cannot help.
    HostGapStats replyLateness() const;

    std::string reportJson() const;

private:
    enum class Stage { WaitZero, FirstLoader, Program, Records, Done };

    void take(std::uint8_t byte, TimePoint arrival);
    void checkFirstLoader(TimePoint at);
    void checkProgram(TimePoint at);
    void recordByte(std::uint8_t byte, TimePoint arrival);
    void answerRecord(TimePoint at);
    void acknowledge(TimePoint at, std::optional<std::uint8_t> before,
                     std::optional<std::uint8_t> replacement, std::uint8_t real,
                     NoiseStage noiseBefore, NoiseStage noiseAfter);
    void appendNoise(Bytes& out, NoiseStage stage, std::uint32_t record = 0) const;
    TimePoint reply(TimePoint due, Bytes bytes);
    void endProtocol(std::string reason);
    void error(std::string text);

    BootstrapOptions options_;
    WirePace pace_;
    OutboundLine output_;
    Stage stage_ = Stage::WaitZero;

    std::vector<std::uint8_t> ignoredBeforeZero_;
    std::optional<std::uint8_t> idSent_;
    std::optional<TimePoint> zeroAt_;
    std::uint64_t bytesIn_ = 0;

    std::vector<std::uint8_t> first_;
    bool firstOurs_ = false;
    std::vector<Mismatch> firstMismatches_;
    std::uint16_t lengthField_ = 0;
    std::uint16_t iramStart_ = 0;
    std::optional<std::vector<std::uint8_t>> userBootstrap_;

    std::vector<std::uint8_t> program_;
    std::size_t programLength_ = 0;
    std::optional<std::vector<std::uint8_t>> iramImage_;
    bool secondChecked_ = false;
    std::vector<Mismatch> secondMismatches_;
    std::optional<std::array<std::uint16_t, 10>> registers_;
    std::optional<AfterLoad> afterLoad_;

    std::vector<std::uint8_t> record_;  // bytes of the record being received
    std::size_t recordLength_ = 0;      // its full length once known, else 0
    std::uint32_t recordOrdinal_ = 0;   // records begun, for messages
    std::uint32_t recordsAnswered_ = 0;
    std::map<std::uint8_t, std::uint32_t> recordTypes_;
    std::vector<std::uint8_t> recordLengths_;
    bool eofReceived_ = false;
    bool programStarted_ = false;
    std::uint32_t line_ = 1;            // advances with each correct answer
    std::uint32_t wrongAnswersForLine_ = 0;
    std::uint32_t base_ = 0;
    SparseMemory memory_;

    std::optional<TimePoint> lastChecksumEnd_;
    std::vector<std::int64_t> hostGapsNs_;
    std::vector<std::int64_t> replyLatenessNs_;

    std::string doneReason_;
    std::uint64_t bytesAfterDone_ = 0;
    std::vector<std::string> errors_;
    bool finished_ = false;
    bool vanished_ = false;
    std::uint64_t bytesSinceAnswer_ = 0;  // bytes received since the last record was complete
};

}  // namespace vt
