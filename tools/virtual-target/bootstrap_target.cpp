/*
 * Plays the controller's part in a download as a byte-driven state machine and records what the
 * host sent. Bytes pass through take(), which collects the first loader, then a program, then
 * records, and calls a check or answer method when a unit is complete. Replies are queued on
 * output_ with a due time, so nothing here waits or reads a clock. A foreign first loader, a
 * damaged loader, a started internal-RAM program or a rightly answered end-of-file record ends the
 * protocol, after which bytes are only counted. finish() adds errors for unfinished input, so it
 * has to run before reportJson() for those to appear.
 */
#include "bootstrap_target.h"

#include "json_writer.h"
#include "loader_tables.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace vt {
namespace {

// The received span is indexed without a check and must hold at least table.size bytes. Positions
// marked variable, such as addresses and register values, are skipped because they may differ
// legitimately.
std::vector<Mismatch> compareWithTemplate(const LoaderTemplate& table,
                                          std::span<const std::uint8_t> received) {
    std::vector<Mismatch> mismatches;
    for (std::size_t i = 0; i < table.size; ++i) {
        if (!table.variable[i] && received[i] != table.bytes[i]) {
            mismatches.push_back(Mismatch{i, table.bytes[i], received[i]});
        }
    }
    return mismatches;
}

// Beyond half the fixed bytes the data are not a damaged copy of our loader
// but something else altogether (a user's own code or program).
bool isForeign(const LoaderTemplate& table, const std::vector<Mismatch>& mismatches) {
    // The comparison is strict: of 20 fixed bytes, 10 wrong ones still count as a damaged copy and
    // 11 as foreign code.
    return 2 * mismatches.size() > table.fixedCount();
}

std::string describeMismatches(const std::vector<Mismatch>& mismatches) {
    std::string text;
    for (const Mismatch& m : mismatches) {
        if (!text.empty()) {
            text += ", ";
        }
        text += "offset " + std::to_string(m.offset) + " expected " + hexByte(m.expected) +
                " got " + hexByte(m.got);
    }
    return text;
}

// Low byte first: the bytes 34 12 give 0x1234. The caller guarantees that offset + 1 is inside the
// span.
std::uint16_t word(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void writeMismatches(JsonWriter& json, const std::vector<Mismatch>& mismatches) {
    json.key("mismatches").beginArray();
    for (const Mismatch& m : mismatches) {
        json.beginObject()
            .key("offset").value(static_cast<std::uint64_t>(m.offset))
            .key("expected").value(hexByte(m.expected))
            .key("got").value(hexByte(m.got))
            .endObject();
    }
    json.endArray();
}

void writeOptionalHex(JsonWriter& json, std::string_view name,
                      const std::optional<std::vector<std::uint8_t>>& bytes) {
    json.key(name);
    if (bytes) {
        json.value(hexBytes(*bytes));
    } else {
        json.null();
    }
}

double toMs(Nanoseconds duration) {
    return static_cast<double>(duration.count()) / 1e6;
}

double toUs(Nanoseconds duration) {
    return static_cast<double>(duration.count()) / 1e3;
}

}  // namespace

std::string_view noiseStageName(NoiseStage stage) {
    switch (stage) {
    case NoiseStage::BeforeId: return "before-id";
    case NoiseStage::AfterId: return "after-id";
    case NoiseStage::BeforeAck1: return "before-ack1";
    case NoiseStage::AfterAck1: return "after-ack1";
    case NoiseStage::BeforeAck2: return "before-ack2";
    case NoiseStage::AfterAck2: return "after-ack2";
    case NoiseStage::MidRecords: return "mid-records";
    }
    return "";
}

std::optional<NoiseStage> noiseStageFromName(std::string_view name) {
    // Searching through noiseStageName() keeps one spelling for both directions. A new stage must
    // be added to this list too, or its name will not be found.
    for (const NoiseStage stage :
         {NoiseStage::BeforeId, NoiseStage::AfterId, NoiseStage::BeforeAck1, NoiseStage::AfterAck1,
          NoiseStage::BeforeAck2, NoiseStage::AfterAck2, NoiseStage::MidRecords}) {
        if (noiseStageName(stage) == name) {
            return stage;
        }
    }
    return std::nullopt;
}

BootstrapTarget::BootstrapTarget(BootstrapOptions options, WirePace pace, Nanoseconds turnaround)
    : options_(std::move(options)), pace_(pace), output_(pace, turnaround) {}

void BootstrapTarget::receive(std::span<const std::uint8_t> bytes, TimePoint arrival) {
    for (const std::uint8_t b : bytes) {
        take(b, arrival);
    }
}

// A stage change takes effect with the next byte, so one chunk may span several stages. All bytes
// of a receive() call carry the same arrival time.
void BootstrapTarget::take(std::uint8_t byte, TimePoint arrival) {
    ++bytesIn_;
    switch (stage_) {
    case Stage::WaitZero:
        if (byte != 0x00) {
            ignoredBeforeZero_.push_back(byte);
            return;
        }
        zeroAt_ = arrival;
        stage_ = Stage::FirstLoader;
        {
            Bytes answer;
            appendNoise(answer, NoiseStage::BeforeId);
            // Without an id, neither the extra byte nor the AfterId noise goes out, but BeforeId
            // noise still does. If that leaves nothing to send, no reply is queued at all.
            if (options_.id) {
                answer.push_back(*options_.id);
                if (options_.idExtra) {
                    answer.push_back(*options_.idExtra);
                }
                idSent_ = options_.id;
                appendNoise(answer, NoiseStage::AfterId);
            }
            if (!answer.empty()) {
                reply(arrival, std::move(answer));
            }
        }
        return;
    case Stage::FirstLoader:
        first_.push_back(byte);
        if (first_.size() == kFirstLoaderSize) {
            checkFirstLoader(arrival);
        }
        return;
    case Stage::Program:
        program_.push_back(byte);
        // programLength_ is at least 1 by the time this stage is entered, so the test after the
        // push cannot miss its mark.
        if (program_.size() == programLength_) {
            checkProgram(arrival);
        }
        return;
    case Stage::Records:
        ++bytesSinceAnswer_;
        recordByte(byte, arrival);
        return;
    case Stage::Done:
        // Counting goes on after the end because vanishing() also looks at this counter in the
        // Done stage.
        ++bytesSinceAnswer_;
        ++bytesAfterDone_;
        return;
    }
}

void BootstrapTarget::checkFirstLoader(TimePoint at) {
    const LoaderTemplate& table = firstLoaderTemplate();
    firstMismatches_ = compareWithTemplate(table, first_);
    // Both fields are read before the verdict, so the report can show them for foreign or damaged
    // code as well.
    lengthField_ = word(first_, kFirstLengthOffset);
    iramStart_ = word(first_, kFirstIramOffset);
    // Foreign code is tested first, as it also has mismatches and would otherwise be reported as a
    // damaged loader.
    if (isForeign(table, firstMismatches_)) {
        userBootstrap_ = first_;
        endProtocol("the user's bootstrap code");
        return;
    }
    if (!firstMismatches_.empty()) {
        // A damaged loader would not run, so nothing answers.
        error("first-level loader differs from ours at " +
                          describeMismatches(firstMismatches_));
        endProtocol("the damaged first-level loader");
        return;
    }
    firstOurs_ = true;
    const std::uint16_t jumpTo = word(first_, kFirstIramJumpOffset);
    // This is recorded as an error but does not stop the session; the program is still expected
    // and later stored at iramStart_.
    if (jumpTo != iramStart_) {
        error("first-level loader stores at " + hexWord(iramStart_) +
                          " but jumps to " + hexWord(jumpTo));
    }
    // The field holds the length less one: 0x001F means 32 bytes. Widening before the addition
    // lets 0xFFFF become 65536 instead of wrapping to 0.
    programLength_ = std::size_t{lengthField_} + 1;
    stage_ = Stage::Program;
    acknowledge(at, options_.ack1Before, options_.ack1, kFirstLoaderAck, NoiseStage::BeforeAck1,
                NoiseStage::AfterAck1);
}

void BootstrapTarget::checkProgram(TimePoint at) {
    // Size alone does not decide: a program of just this length that is foreign to the template
    // falls through and is treated as an internal-RAM program.
    if (program_.size() == kSecondLoaderSize) {
        const LoaderTemplate& table = secondLoaderTemplate();
        std::vector<Mismatch> mismatches = compareWithTemplate(table, program_);
        if (!isForeign(table, mismatches)) {
            secondChecked_ = true;
            secondMismatches_ = std::move(mismatches);
            if (!secondMismatches_.empty()) {
                error("second-level loader differs from ours at " +
                                  describeMismatches(secondMismatches_));
                endProtocol("the damaged second-level loader");
                return;
            }
            std::array<std::uint16_t, kRegisterCount> values{};
            for (std::size_t i = 0; i < kRegisterCount; ++i) {
                // Register groups are four bytes apart with the value in the last two, so register
                // 1 is read from group offset 4 + 2 = 6.
                values[i] = word(program_, kRegisterGroupOffset + 4 * i + 2);
            }
            registers_ = values;
            const std::span<const std::uint8_t> tail(program_.data() + kAfterLoadOffset, 4);
            // The four bytes are either the reset sequence or a jump: opcode, segment, then
            // address low byte first, so 01 00 80 behind the opcode means segment 0x01, address
            // 0x8000. For anything else afterLoad_ stays empty; records are still served, but
            // programStarted_ will not become true.
            if (std::equal(tail.begin(), tail.end(), kSoftwareResetCode.begin())) {
                afterLoad_ = AfterLoad{true, 0, 0};
            } else if (tail[0] == kJumpSegmentOpcode) {
                afterLoad_ = AfterLoad{false, tail[1], word(tail, 2)};
            } else {
                error("second-level loader: after-load bytes " + hexBytes(tail) +
                                  " are neither a software reset nor a jump");
            }
            stage_ = Stage::Records;
            acknowledge(at, options_.ack2Before, options_.ack2, kSecondLoaderAck,
                        NoiseStage::BeforeAck2, NoiseStage::AfterAck2);
            return;
        }
    }
    // An internal-RAM program gets no acknowledgement. It is kept twice, as the raw image and in
    // memory_ at the address the first loader named.
    iramImage_ = program_;
    memory_.write(iramStart_, program_);
    programStarted_ = true;
    endProtocol("the internal-RAM program");
}

void BootstrapTarget::recordByte(std::uint8_t byte, TimePoint arrival) {
    // An empty record_ means this byte is a type byte. The ordinal therefore counts retries and
    // unknown types too, unlike line_, which moves on with correct answers.
    if (record_.empty()) {
        ++recordOrdinal_;
        if (lastChecksumEnd_) {
            // The host can react only once the answer is in the pty; how
            // late this simulator wrote it is its own share, kept apart.
            const TimePoint due = *lastChecksumEnd_;
            const std::optional<TimePoint> written = output_.lastWrittenAt();
            // Splits the wait into the simulator's share and the host's. With an answer due at
            // 10.0 ms, written at 10.3 ms and the next first bit at 11.0 ms, lateness is 0.3 ms
            // and the host gap 0.7 ms.
            const TimePoint handedOver = written && *written > due ? *written : due;
            // The arrival time marks the end of the byte, so one byte time is taken off to reach
            // its first bit.
            const TimePoint firstBitAt = arrival - pace_.duration(1);
            hostGapsNs_.push_back(std::max(Nanoseconds::zero(), firstBitAt - handedOver).count());
            replyLatenessNs_.push_back((handedOver - due).count());
            // Clearing it gives one sample per answer; a record that got no answer leaves no time
            // to measure the next one from.
            lastChecksumEnd_.reset();
        }
        switch (byte) {
        case 0x00: recordLength_ = 0; break;  // known once the count is in
        case 0x01: recordLength_ = 1; break;
        case 0x02:
        case 0x04: recordLength_ = 2; break;
        default:
            // The loader has no branch for it; nothing is stored or answered.
            error("record " + std::to_string(recordOrdinal_) + ": unknown type " +
                              hexByte(byte));
            // record_ is still empty here, so the next byte is again read as a type. A host that
            // has lost step can thus cause one error per byte.
            return;
        }
    }
    record_.push_back(byte);
    if (record_[0] == 0x00 && record_.size() == 2) {
        // Type, count and two address bytes come before the data: a count of 0x10 makes a record
        // of 20 bytes. A count of 0 gives 4, so the record ends after its address.
        recordLength_ = 4 + std::size_t{record_[1]};
    }
    // Zero stands for a length not yet known, which is the state of a data record after its type
    // byte alone.
    if (recordLength_ != 0 && record_.size() == recordLength_) {
        answerRecord(arrival);
    }
}

void BootstrapTarget::answerRecord(TimePoint at) {
    // Copied out because record_ is cleared further down, while the type is needed again at the
    // end.
    const std::uint8_t type = record_[0];
    ++recordTypes_[type];
    switch (type) {
    case 0x00: {
        // The loader counts the address in 16 bits: data that run past the
        // end of the record's 64 KiB window go on at the window's start.
        const std::uint32_t offset = (std::uint32_t{record_[2]} << 8) | record_[3];
        const auto data = std::span<const std::uint8_t>(record_).subspan(4);
        // With offset 0xFFF0 and 32 data bytes, 16 go to base_ + 0xFFF0 and the other 16 to base_
        // itself.
        const std::size_t before = std::min<std::size_t>(data.size(), 0x10000 - offset);
        memory_.write(base_ + offset, data.first(before));
        if (before < data.size()) {
            memory_.write(base_, data.subspan(before));
        }
        recordLengths_.push_back(record_[1]);
        break;
    }
    case 0x01: eofReceived_ = true; break;
    // The base stays in force for later data records until another one replaces it. Type 02 counts
    // in 4 KiB steps, so 08 gives 0x8000; type 04 counts in 64 KiB steps, so 01 gives 0x10000.
    case 0x02: base_ = std::uint32_t{record_[1]} << 12; break;
    case 0x04: base_ = std::uint32_t{record_[1]} << 16; break;
    default: break;
    }
    const std::uint8_t sum = std::accumulate(record_.begin(), record_.end(), std::uint8_t{0},
                                             [](std::uint8_t a, std::uint8_t b) {
                                                 return static_cast<std::uint8_t>(a + b);
                                             });
    // The answer brings the sum of the whole record, type included, to zero modulo 256. For 00 02
    // 10 00 AA 55 the sum is 0x11 and the answer 0xEF; a sum of 0 gives 0x100, which the cast
    // turns into 00.
    const auto correct = static_cast<std::uint8_t>(0x100 - sum);
    // Cleared ahead of the early returns below, so that an unanswered record does not swallow the
    // bytes of the next one.
    record_.clear();
    recordLength_ = 0;

    // By now the record has already changed memory_, base_ or eofReceived_; only its answer is
    // withheld. Since recordsAnswered_ no longer grows, the silence is permanent.
    if (options_.silentAfter && recordsAnswered_ >= *options_.silentAfter) {
        return;
    }
    // The line is about to vanish: nothing more gets an answer.
    if (options_.vanishAfter && recordsAnswered_ >= *options_.vanishAfter) {
        return;
    }
    bool wrong = false;
    for (const BadChecksumFault& fault : options_.badChecksums) {
        if (fault.record == line_ && wrongAnswersForLine_ < fault.times) {
            wrong = true;
        }
    }
    if (wrong) {
        ++wrongAnswersForLine_;
    } else {
        ++line_;
        wrongAnswersForLine_ = 0;
    }
    ++recordsAnswered_;
    bytesSinceAnswer_ = 0;
    Bytes answer;
    appendNoise(answer, NoiseStage::MidRecords, recordOrdinal_);
    TimePoint due = at + options_.recordDelay;
    if (!answer.empty() && options_.noiseGap.count() > 0) {
        // The exchange leaves answer empty, so the checksum below goes out in a separate write,
        // later by the gap.
        reply(due, std::exchange(answer, Bytes{}));
        due += options_.noiseGap;
    }
    // Inverting all bits guarantees a value different from the correct one.
    answer.push_back(static_cast<std::uint8_t>(wrong ? correct ^ 0xFF : correct));
    lastChecksumEnd_ = reply(due, std::move(answer));
    // A wrongly answered end-of-file record is sent again; serve that too.
    if (type == 0x01 && !wrong) {
        // The program counts as started only if the after-load bytes were recognised as a reset or
        // a jump.
        programStarted_ = afterLoad_.has_value();
        endProtocol("the end-of-file record");
    }
}

void BootstrapTarget::acknowledge(TimePoint at, std::optional<std::uint8_t> before,
                                  std::optional<std::uint8_t> replacement, std::uint8_t real,
                                  NoiseStage noiseBefore, NoiseStage noiseAfter) {
    // The extra byte goes out in a write of its own, and the real acknowledge moves back by
    // ackGap. Noise, by contrast, shares the write with the acknowledge.
    if (before) {
        reply(at, Bytes{*before});
        at += options_.ackGap;
    }
    Bytes answer;
    appendNoise(answer, noiseBefore);
    answer.push_back(replacement.value_or(real));
    appendNoise(answer, noiseAfter);
    reply(at, std::move(answer));
}

void BootstrapTarget::appendNoise(Bytes& out, NoiseStage stage, std::uint32_t record) const {
    for (const NoiseBurst& burst : options_.noise) {
        // The record number matters for MidRecords alone. Matching bursts are joined in the order
        // the options list them.
        if (burst.stage == stage && (stage != NoiseStage::MidRecords || burst.record == record)) {
            out.insert(out.end(), burst.bytes.begin(), burst.bytes.end());
        }
    }
}

std::optional<std::size_t> BootstrapTarget::readQuota() const {
    // Works hand in hand with vanishing(): once the limit is reached, one byte may be read, which
    // makes bytesSinceAnswer_ non-zero; the quota then drops to 0 and vanishing() turns true. With
    // vanishAfter 0 this happens on the first byte of the first record.
    if (!options_.vanishAfter || vanished_ || !registers_ ||
        recordsAnswered_ < *options_.vanishAfter) {
        return std::nullopt;
    }
    // One byte of the next record shows the host is on; the rest stays unread.
    return bytesSinceAnswer_ == 0 ? 1 : 0;
}

bool BootstrapTarget::vanishing() const {
    if (!options_.vanishAfter || vanished_) {
        return false;
    }
    // Only once the record exchange has begun: the cable is pulled mid-transfer.
    // The line goes once the host has begun its next record: it then has
    // read every answer, so the last one is not lost in the closing terminal.
    const bool inRecords = registers_ && (stage_ == Stage::Records || stage_ == Stage::Done);
    return inRecords && recordsAnswered_ >= *options_.vanishAfter && bytesSinceAnswer_ != 0;
}

// Every reply passes through here, which is how options_.delay reaches all of them. The returned
// time serves as the due time in the gap measurement.
TimePoint BootstrapTarget::reply(TimePoint due, Bytes bytes) {
    return output_.send(due + options_.delay, std::move(bytes));
}

void BootstrapTarget::error(std::string text) {
    // A client streaming garbage must not grow the report without bound.
    constexpr std::size_t kMaxErrors = 100;
    // The list stops at 101 entries: 100 errors and the closing note, after which neither branch
    // applies.
    if (errors_.size() < kMaxErrors) {
        errors_.push_back(std::move(text));
    } else if (errors_.size() == kMaxErrors) {
        errors_.push_back("further errors not listed");
    }
}

void BootstrapTarget::endProtocol(std::string reason) {
    stage_ = Stage::Done;
    doneReason_ = std::move(reason);
}

void BootstrapTarget::finish() {
    // A second call must not add the same errors again.
    if (finished_) {
        return;
    }
    finished_ = true;
    switch (stage_) {
    case Stage::WaitZero:
        if (!ignoredBeforeZero_.empty()) {
            error("no zero byte received; " + std::to_string(ignoredBeforeZero_.size()) +
                              " bytes ignored");
        }
        break;
    // A host that only asked for the identification and left has sent nothing of the loader, so
    // that is no error. The later stages likewise report just a unit that was begun.
    case Stage::FirstLoader:
        if (!first_.empty()) {
            error("first-level loader incomplete: " + std::to_string(first_.size()) +
                              " of 32 bytes");
        }
        break;
    case Stage::Program:
        if (!program_.empty()) {
            error("loaded program incomplete: " + std::to_string(program_.size()) +
                              " of " + std::to_string(programLength_) + " bytes");
        }
        break;
    case Stage::Records:
        if (!record_.empty()) {
            error("record " + std::to_string(recordOrdinal_) + " incomplete: " +
                              std::to_string(record_.size()) + " bytes of type " +
                              hexByte(record_[0]));
        }
        break;
    case Stage::Done:
        if (bytesAfterDone_ != 0) {
            error(std::to_string(bytesAfterDone_) + " bytes received after " +
                              doneReason_);
        }
        break;
    }
}

namespace {

// Takes a copy, so sorting leaves the members in order of arrival. Input is in nanoseconds,
// results in microseconds; an empty list gives all zeros.
HostGapStats statsOf(std::vector<std::int64_t> sorted) {
    HostGapStats stats;
    stats.count = sorted.size();
    if (sorted.empty()) {
        return stats;
    }
    std::sort(sorted.begin(), sorted.end());
    const double total = std::accumulate(sorted.begin(), sorted.end(), 0.0);
    stats.meanUs = total / static_cast<double>(sorted.size()) / 1e3;
    // Nearest-rank percentile.
    const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(sorted.size())));
    stats.p99Us = static_cast<double>(sorted[std::max<std::size_t>(rank, 1) - 1]) / 1e3;
    stats.maxUs = static_cast<double>(sorted.back()) / 1e3;
    return stats;
}

}  // namespace

HostGapStats BootstrapTarget::hostGaps() const {
    return statsOf(hostGapsNs_);
}

HostGapStats BootstrapTarget::replyLateness() const {
    return statsOf(replyLatenessNs_);
}

std::string BootstrapTarget::reportJson() const {
    JsonWriter json;
    json.beginObject();
    json.key("mode").value("bootstrap");
    json.key("ignoredBeforeZero").value(hexBytes(ignoredBeforeZero_));
    json.key("id");
    if (idSent_) {
        json.value(hexByte(*idSent_));
    } else {
        json.null();
    }

    json.key("firstLoader");
    // The object appears only for a loader received in full; a partial one shows up as null here
    // and as an error from finish().
    if (first_.size() == kFirstLoaderSize) {
        json.beginObject()
            .key("received").value(hexBytes(first_))
            .key("ours").value(firstOurs_);
        // For foreign code the list is written empty, since nearly every byte could differ and
        // "ours" already says false.
        writeMismatches(json, userBootstrap_ ? std::vector<Mismatch>{} : firstMismatches_);
        json.key("lengthField").value(unsigned{lengthField_})
            .key("iramStart").value(hexWord(iramStart_))
            .endObject();
    } else {
        json.null();
    }
    writeOptionalHex(json, "userBootstrap", userBootstrap_);
    writeOptionalHex(json, "iramImage", iramImage_);

    json.key("secondLoader");
    if (secondChecked_) {
        // registers_ is filled only after a comparison without mismatches, so its presence doubles
        // as the verdict.
        json.beginObject().key("ours").value(registers_.has_value());
        writeMismatches(json, secondMismatches_);
        json.endObject();
    } else {
        json.null();
    }

    json.key("registers");
    if (registers_) {
        json.beginObject();
        for (std::size_t i = 0; i < kRegisterCount; ++i) {
            json.key(registerNames()[i]).value(hexWord((*registers_)[i]));
        }
        json.endObject();
    } else {
        json.null();
    }

    json.key("afterLoad");
    if (afterLoad_) {
        json.beginObject().key("softwareReset").value(afterLoad_->softwareReset);
        if (afterLoad_->softwareReset) {
            json.key("segment").null().key("address").null();
        } else {
            json.key("segment").value(hexByte(afterLoad_->segment))
                .key("address").value(hexWord(afterLoad_->address));
        }
        json.endObject();
    } else {
        json.null();
    }

    json.key("records").value(recordsAnswered_);
    json.key("recordTypes").beginObject();
    // Starting from zeros makes the four known types appear even when none arrived, always in the
    // same order.
    std::map<std::uint8_t, std::uint32_t> types{{0x00, 0}, {0x01, 0}, {0x02, 0}, {0x04, 0}};
    for (const auto& [type, count] : recordTypes_) {
        types[type] = count;
    }
    for (const auto& [type, count] : types) {
        json.key(hexByte(type)).value(count);
    }
    json.endObject();
    json.key("recordLengths").beginArray();
    for (const std::uint8_t length : recordLengths_) {
        json.value(unsigned{length});
    }
    json.endArray();
    json.key("eofReceived").value(eofReceived_);

    json.key("memory").beginArray();
    for (const SparseMemory::Segment& segment : memory_.segments()) {
        json.beginObject()
            .key("address").value(std::uint64_t{segment.address})
            .key("data").value(hexBytes(segment.data))
            .endObject();
    }
    json.endArray();

    // Pure transmission time of the bytes of both directions added up, without any pauses;
    // sessionMs below runs from the zero byte to the end of the last reply.
    json.key("wireTimeMs").value(toMs(pace_.duration(bytesIn_ + output_.totalBytes())));
    const std::optional<TimePoint> lastReplyEnd = output_.lastEnd();
    json.key("sessionMs").value(zeroAt_ && lastReplyEnd && *lastReplyEnd > *zeroAt_
                                    ? toMs(*lastReplyEnd - *zeroAt_)
                                    : 0.0);
    const auto timing = [&json](const char* name, const HostGapStats& stats) {
        json.key(name).beginObject()
            .key("count").value(static_cast<std::uint64_t>(stats.count))
            .key("meanUs").value(stats.meanUs)
            .key("p99Us").value(stats.p99Us)
            .key("maxUs").value(stats.maxUs)
            .endObject();
    };
    timing("hostGaps", hostGaps());
    timing("replyLateness", replyLateness());
    json.key("turnaroundUs").value(toUs(output_.turnaround()));

    // Lists the options that depart from normal behaviour, so an undisturbed run gives an empty
    // object. ackGap appears only when an extra byte makes it matter.
    json.key("faults").beginObject();
    if (!options_.id) {
        json.key("noId").value(true);
    } else if (*options_.id != 0xC5) {
        json.key("id").value(hexByte(*options_.id));
    }
    if (options_.idExtra) {
        json.key("idExtra").value(hexByte(*options_.idExtra));
    }
    const std::pair<const char*, const std::optional<std::uint8_t>*> acks[] = {
        {"ack1", &options_.ack1},
        {"ack1Before", &options_.ack1Before},
        {"ack2", &options_.ack2},
        {"ack2Before", &options_.ack2Before},
    };
    for (const auto& [name, ack] : acks) {
        if (*ack) {
            json.key(name).value(hexByte(**ack));
        }
    }
    if (options_.ack1Before || options_.ack2Before) {
        json.key("ackGapMs").value(static_cast<std::int64_t>(options_.ackGap.count()));
    }
    if (!options_.badChecksums.empty()) {
        json.key("badChecksum").beginArray();
        for (const BadChecksumFault& fault : options_.badChecksums) {
            json.beginObject().key("record").value(fault.record).key("times").value(fault.times).endObject();
        }
        json.endArray();
    }
    if (options_.silentAfter) {
        json.key("silentAfter").value(*options_.silentAfter);
    }
    if (options_.delay.count() != 0) {
        json.key("delayMs").value(static_cast<std::int64_t>(options_.delay.count()));
    }
    if (options_.recordDelay.count() != 0) {
        json.key("recordDelayMs").value(static_cast<std::int64_t>(options_.recordDelay.count()));
    }
    if (!options_.noise.empty()) {
        json.key("noise").beginArray();
        for (const NoiseBurst& burst : options_.noise) {
            json.beginObject().key("stage").value(noiseStageName(burst.stage));
            if (burst.stage == NoiseStage::MidRecords) {
                json.key("record").value(burst.record);
            }
            json.key("bytes").value(hexBytes(burst.bytes)).endObject();
        }
        json.endArray();
    }
    if (options_.noiseGap.count() != 0) {
        json.key("noiseGapMs").value(static_cast<std::int64_t>(options_.noiseGap.count()));
    }
    if (options_.vanishAfter) {
        json.key("vanishAfter").value(*options_.vanishAfter);
    }
    json.endObject();
    json.key("vanished").value(vanished_);

    json.stringArray("errors", errors_);
    json.endObject();
    return json.text() + "\n";
}

}  // namespace vt
