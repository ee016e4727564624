/*
 * Reads a hex file line by line the way the chosen load mode would treat it, and gathers findings
 * and byte totals without sending anything. checkHexFile feeds every line to a Checker, which
 * either plays the exchange with the target record by record (transferLine) or gathers one image
 * in file order (imageLine). Both paths leave line numbers, written ranges and counts in shared
 * fields, and finish() draws from them the findings that need the whole file. finish() moves those
 * results out, so it is called once, after the last line. wireSeconds turns a byte total into time
 * on the line.
 */
#include "hex_check.h"

#include "loader_images.h"
#include "serial_port.h"
#include "text_lines.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <string_view>

namespace {

using Kind = HexFinding::Kind;

// The quotation marks are part of both texts, so the messages below append them as they are.
constexpr std::string_view kHexFileError = "\"There is an error in the Hex-File !\"";
constexpr std::string_view kNoChecksumError = "\"No checksum byte received from the microcontroller !\"";

std::string hexDigits(std::uint64_t value, int width)
{
    // `width` is a minimum: a larger value still prints in full. The longest 64-bit value takes 16
    // digits and the terminator, which fits for the widths of 2 to 8 used here.
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", width, static_cast<unsigned long long>(value));
    return text;
}

std::string hexByte(unsigned value)
{
    return hexDigits(value, 2);
}

// Addresses in as many digits as the highest of those shown together needs,
// in pairs, at least four.
std::string address(std::uint64_t value, std::uint64_t highest = 0)
{
    // Taking the maximum lets callers pass any other address of the same message, higher or lower.
    // FFFE shown next to 10007 becomes 00FFFE, so both have six digits; alone it stays FFFE.
    highest = std::max(value, highest);
    return hexDigits(value, highest > 0xFFFFFF ? 8 : highest > 0xFFFF ? 6 : 4);
}

std::string counted(std::uint64_t n, std::string_view one, std::string_view many)
{
    // Zero takes the plural: "0 data bytes".
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string recordTypeName(unsigned type)
{
    switch (type) {
    case 0x03: return "03 (start segment address)";
    case 0x05: return "05 (start linear address)";
    default: return hexByte(type);
    }
}

// Blank lines after the end-of-file record are never a concern; 1A is the
// end-of-text mark old editors leave.
bool isBlank(std::string_view line)
{
    // An empty line counts as blank too, since the search then finds nothing.
    return line.find_first_not_of(" \t\x1A") == std::string_view::npos;
}

std::uint8_t twosComplement(unsigned sum)
{
    // The subtraction gives 1 to 256, and the cast turns 256 into 0: a sum of 100 hex needs the
    // checksum 00, a sum of 42 hex needs BE.
    return static_cast<std::uint8_t>(256 - sum % 256);
}

// The line's checksum field and what its bytes give, by the usual Intel-hex
// rule: the field makes the sum of all bytes of the record 0.
struct LineChecksum {
    std::uint8_t field = 0;
    std::uint8_t computed = 0;
    bool agrees() const { return field == computed; }
};

// Works out both halves of the comparison from the same data length: the bytes recordData returns
// are summed, and their number also says where the checksum field lies. One data byte 41 at
// address 0000 sums to 01 + 00 + 00 + 00 + 41 = 42, so the field should read BE.
LineChecksum lineChecksum(std::string_view line)
{
    const Bytes data = recordData(line);
    unsigned sum = static_cast<unsigned>(data.size()) + hexField(line, 4) + hexField(line, 6) +
                   hexField(line, kTypeField);
    for (std::uint8_t byte : data)
        sum += byte;
    return {static_cast<std::uint8_t>(hexField(line, kTypeField + 2 + 2 * data.size())), twosComplement(sum)};
}

std::string checksumText(const LineChecksum& c)
{
    return "checksum field is " + hexByte(c.field) + ", but the line's bytes give " + hexByte(c.computed);
}

// Keeps the findings with the lowest line numbers, however many there are.
class FindingList {
public:
    explicit FindingList(std::size_t keep) : keep_(keep) {}

    // Counts every finding but builds the text only for one that is stored, so a file with very
    // many faults costs little. The text is made before add() returns, which is why callers may
    // pass lambdas that capture locals by reference.
    template <class MakeText>
    void add(std::int64_t line, Kind kind, MakeText&& makeText)
    {
        ++count_;
        if (line == 0) {
            fileLevel_.push_back({0, kind, makeText()});
            return;
        }
        // The test for 0 comes first because an empty map has no last element to look at. On an
        // equal line number the finding added earlier stays.
        if (kept_.size() >= keep_ && (keep_ == 0 || line >= std::prev(kept_.end())->first))
            return;
        kept_.emplace(line, HexFinding{line, kind, makeText()});
        if (kept_.size() > keep_)
            kept_.erase(std::prev(kept_.end()));
    }

    std::int64_t count() const { return count_; }

    // Moves the findings out, those with a line number first in ascending order, then those about
    // the whole file. The count is not touched and may exceed the number returned.
    std::vector<HexFinding> take()
    {
        std::vector<HexFinding> all;
        for (auto& [line, finding] : kept_)
            all.push_back(std::move(finding));
        for (auto& finding : fileLevel_)
            all.push_back(std::move(finding));
        return all;
    }

private:
    std::size_t keep_;
    std::int64_t count_ = 0;
    std::multimap<std::int64_t, HexFinding> kept_;
    std::vector<HexFinding> fileLevel_;
};

// One run of target addresses, both ends included, and the line that wrote it. An empty run cannot
// be expressed, so callers add one only for at least one byte.
struct Written {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::int64_t line = 0;
};

// Joins ranges that overlap or touch. After sorting by start, a range either extends the last
// result or opens a new one: 0000-000F and 0010-001F become 0000-001F, while a start at 0011 would
// leave a gap and begin a second range.
std::vector<AddressRange> merged(std::vector<Written> written)
{
    std::sort(written.begin(), written.end(),
              [](const Written& a, const Written& b) { return a.first < b.first; });
    std::vector<AddressRange> ranges;
    for (const Written& w : written) {
        if (!ranges.empty() && w.first <= ranges.back().last + 1)
            ranges.back().last = std::max(ranges.back().last, w.last);
        else
            ranges.push_back({w.first, w.last});
    }
    return ranges;
}

// Holds the state of one pass over one file. Line numbers start at 1, so 0 in a line field means
// that the event has not happened.
class Checker {
public:
    Checker(CheckMode mode, std::size_t keep, std::uint16_t iramStart)
        : mode_(mode), findings_(keep), iramStart_(iramStart)
    {
    }

    void read(std::string_view line)
    {
        // Counted before the line is looked at, so findings made while reading it carry its own
        // number.
        ++lineNumber_;
        if (mode_ == CheckMode::AnywhereInRam)
            transferLine(line);
        else
            imageLine(line);
    }

    HexCheck finish(bool readError)
    {
        // The order matters: the mode's finishing step still reads written_ and adds findings, so
        // the ranges are merged and the findings taken only after it.
        summary_.lines = lineNumber_;
        if (mode_ == CheckMode::AnywhereInRam)
            finishTransfer();
        else
            finishImage();
        summary_.addresses = merged(std::move(written_));

        HexCheck check;
        check.findingCount = findings_.count();
        check.findings = findings_.take();
        check.summary = std::move(summary_);
        check.readError = readError;
        return check;
    }

private:
    void checkRecordMark(std::string_view line, unsigned type)
    {
        if (!line.empty() && line.front() == ':')
            return;
        findings_.add(lineNumber_, Kind::NoRecordMark, [&] {
            if (line.empty())
                return std::string{mode_ == CheckMode::AnywhereInRam
                                       ? "empty line: the loader sends it as a data record of no bytes"
                                       : "empty line"};
            return "the line does not start with ':'; the loader reads its fields all the same, "
                   "as a record of type " + hexByte(type);
        });
    }

    // The loaders read every field where the count field puts it, so a line
    // of another length is read otherwise than it was written.
    void checkLength(std::string_view line)
    {
        if (line.empty() || line.front() != ':')
            return;
        // Trailing blanks and end-of-text marks do not count as length. The line starts with ':',
        // so at least one character remains.
        const std::string_view text = line.substr(0, line.find_last_not_of(" \t\x1A") + 1);
        const std::size_t count = hexField(line, kCountField);
        // Mark, count, address, type and checksum make 11 characters, and each data byte adds two:
        // a count field of 10 hex (16 bytes) needs 43.
        const std::size_t needed = kTypeField + 3 + 2 * count;
        if (text.size() == needed)
            return;
        findings_.add(lineNumber_, Kind::LengthMismatch, [&] {
            const std::string says = "the count field says " + counted(count, "data byte", "data bytes");
            // Exactly two characters short is told apart because it is what a line without its
            // checksum looks like: the real data are then all there, but their last byte is read
            // twice over in meaning, as the text explains.
            if (text.size() + 2 == needed)
                return says + ", but the line is 2 characters short of them and a checksum: the loader sends "
                              "the line's checksum field as the last data byte and reads the checksum as 00";
            if (text.size() < needed)
                return says + ", but the line is " + counted(needed - text.size(), "character", "characters") +
                       " short of them and a checksum: the loader sends what stands in their places as data, "
                       "and 00 for what lies past the line's end";
            return says + ", but the line has " + counted(text.size() - needed, "character", "characters") +
                   " more than they and a checksum take: the loader ignores those and takes the two characters "
                   "after the data it sends for the checksum";
        });
    }

    // --- anywhere in the RAM: record by record, one answer each -----------

    void transferLine(std::string_view line)
    {
        // Three states, tested in this order: stopped, past the end-of-file record, still sending.
        // Once stopped, lines are merely counted, and an end-of-file record among them is
        // remembered for the message.
        if (stopLine_ != 0) {
            ++unsent_;
            unsentEndOfFile_ = unsentEndOfFile_ || hexField(line, kTypeField) == 0x01;
            return;
        }
        if (endOfFileLine_ != 0) {
            noteAfterEndOfFile(line, 0);
            return;
        }

        const RecordTransfer record = recordTransfer(line);
        checkRecordMark(line, record.type);
        checkLength(line);
        if (!record.taken) {
            // The cause is stored instead of reported because the message also says how many lines
            // follow, which is known only in finishTransfer. This line does not count as used.
            stopLine_ = lineNumber_;
            stopKind_ = Kind::UnsupportedType;
            stopCause_ = "record type " + recordTypeName(record.type) +
                         " is not taken by the loader: the transfer will stop here with " +
                         std::string(kHexFileError);
            if (record.type == 0x03 || record.type == 0x05)
                stopHint_ = "; the download settings, not the file, say where the program starts: "
                            "delete this line";
            return;
        }

        ++summary_.linesUsed;
        ++summary_.records[record.type];
        std::uint64_t sent = 0;
        for (const Bytes& write : record.writes)
            sent += write.size();
        // The target's reply is computed from the bytes that would go out and compared with the
        // checksum the loader expects. A mismatch ends the simulated transfer.
        const std::uint8_t answer = loaderAnswer(record.writes);
        summary_.hostBytes += sent;
        summary_.targetBytes += 1;
        if (answer != record.expectedChecksum) {
            // The loader sends the same record once more, then stops at a
            // second wrong answer; a target that listens no more leaves the
            // second sending unanswered.
            summary_.hostBytes += sent;
            stopLine_ = lineNumber_;
            stopKind_ = Kind::BadChecksum;
            if (record.type == 0x01)
                stopCause_ = "the end-of-file record's checksum field is " +
                             hexByte(record.expectedChecksum) + ", but the target answers " + hexByte(answer);
            else
                stopCause_ = checksumText({record.expectedChecksum, answer});
            // Whether a second answer comes depends on the record type. If the target still
            // listens, its second reply is added to the byte total; otherwise only the resent
            // bytes are.
            if (loaderListensAfter(record.type)) {
                summary_.targetBytes += 1;
                stopCause_ += ": the target will reject this record twice and the transfer will stop here";
            } else {
                stopCause_ += ": the loader sends the record again, but the target has already started the "
                              "program and answers no more, so the download ends with " +
                              std::string(kNoChecksumError);
            }
            // Leaving here keeps the rejected record out of dataBytes and written_, so it takes no
            // part in the address ranges or the overlap search.
            return;
        }

        switch (record.type) {
        case 0x00: {
            // A data record's third write holds its data, and its second holds the address with
            // the high byte at index 1 and the low byte at index 2: 12 and 34 give offset 1234.
            const std::size_t n = record.writes[2].size();
            summary_.dataBytes += n;
            // placeData computes the last address as offset + n - 1, so it must not be called for
            // a record of no bytes.
            if (n > 0) {
                const Bytes& header = record.writes[1];
                placeData((std::uint64_t{header[1]} << 8) + header[2], n);
            }
            break;
        }
        case 0x01:
            endOfFileLine_ = lineNumber_;
            break;
        default:
            extendedAddress(line, record.type);
            break;
        }
    }

    // The loader counts a record's address in 16 bits: data that run past
    // the end of the 64 KiB window go on at its start.
    void placeData(std::uint64_t offset, std::size_t n)
    {
        constexpr std::uint64_t kWindow = 0x10000;
        // An end exactly on the window's edge still fits. Otherwise the run is split in two:
        // offset FFF8 with 16 bytes gives over = 8, so FFF8-FFFF and 0000-0007 are recorded, both
        // relative to base_ and under the same line number.
        if (offset + n <= kWindow) {
            written_.push_back({base_ + offset, base_ + offset + n - 1, lineNumber_});
            return;
        }
        const std::uint64_t over = offset + n - kWindow;
        written_.push_back({base_ + offset, base_ + kWindow - 1, lineNumber_});
        written_.push_back({base_, base_ + over - 1, lineNumber_});
        findings_.add(lineNumber_, Kind::WindowCrossed, [&] {
            // The address the data would end at without the wrap. It is the highest one shown, so
            // it sets the digit count for the whole message.
            const std::uint64_t top = base_ + offset + n - 1;
            return "data at " + address(base_ + offset, top) + "-" + address(top) +
                   " run past the end of their 64 KiB window: the loader counts the address in 16 bits, so the "
                   "last " + counted(over, "byte lands", "bytes land") + " at " + address(base_, top) + "-" +
                   address(base_ + over - 1, top) + ", the window's start";
        });
    }

    // 02 and 04: the loader sends one byte and works out the checksum itself,
    // so a damaged line passes unnoticed and only this check can tell.
    void extendedAddress(std::string_view line, unsigned type)
    {
        // A wrong checksum is noted but does not stop the transfer, and the address still takes
        // effect for the records that follow.
        if (const LineChecksum c = lineChecksum(line); !c.agrees())
            findings_.add(lineNumber_, Kind::BadChecksum, [&] {
                return checksumText(c) + ": the line may be damaged, and the loader does not check it "
                                         "(it sends only the address byte)";
            });
        const unsigned high = hexField(line, 10);
        const unsigned low = hexField(line, 12);
        const std::uint64_t value = (high << 8) | low;
        if (type == 0x02) {
            // Only the high byte counts, as bits 12 and up: 1000 gives base 10000, the same as the
            // full value shifted by 4. 1234 gives 12000 instead of 12340, and the non-zero low
            // byte brings the finding.
            base_ = std::uint64_t{high} << 12;
            if (low != 0)
                findings_.add(lineNumber_, Kind::AddressCut, [&] {
                    return "extended segment address " + hexDigits(value, 4) +
                           ": the loader sends only its first byte (" + hexByte(high) +
                           "), so the target places the data that follow at " + address(base_, value << 4) +
                           " instead of " + address(value << 4);
                });
        } else {
            // Here the low byte counts: 0001 gives base 10000. 0102 gives 20000 instead of
            // 1020000, which is reported because the high byte is not zero.
            base_ = std::uint64_t{low} << 16;
            if (high != 0)
                findings_.add(lineNumber_, Kind::AddressCut, [&] {
                    return "extended linear address " + hexDigits(value, 4) +
                           ": the loader sends only its second byte (" + hexByte(low) +
                           "), so the target places the data that follow at " + address(base_, value << 16) +
                           " instead of " + address(value << 16);
                });
        }
    }

    void finishTransfer()
    {
        summary_.stopLine = stopLine_;
        summary_.endOfFileLine = endOfFileLine_;
        // Zero byte, first-level and second-level loader; identification
        // byte and both acknowledges.
        summary_.hostBytes += 1 + kFirstLoaderSize + kSecondLoaderSize;
        summary_.targetBytes += 3;

        // At most one of these three is reported. A stop hides a missing end-of-file record, and
        // an empty file is named only when the end-of-file record was reached properly.
        if (stopLine_ != 0) {
            findings_.add(stopLine_, stopKind_, [&] {
                std::string text = stopCause_;
                if (unsent_ == 1)
                    text += unsentEndOfFile_ ? "; the line after it, the end-of-file record, is never sent"
                                             : "; the line after it is never sent";
                else if (unsent_ > 1)
                    text += "; the " + std::to_string(unsent_) + " lines after it" +
                            (unsentEndOfFile_ ? ", the end-of-file record among them," : "") +
                            " are never sent";
                // The hint comes last, so that the advice follows the count of unsent lines.
                return text + stopHint_;
            });
        } else if (endOfFileLine_ == 0) {
            findings_.add(0, Kind::NoEndOfFile, [&] {
                if (lineNumber_ == 0)
                    return "the file holds no lines: the transfer stops at once with " +
                           std::string(kHexFileError);
                return "no end-of-file record: after the last line (" + std::to_string(lineNumber_) +
                       ") the transfer stops with " + std::string(kHexFileError) +
                       ", and the loader never starts the program";
            });
        } else if (summary_.dataBytes == 0) {
            findings_.add(0, Kind::ImageEmpty, [] {
                return std::string{"the file gives no data bytes: the board gets nothing but the "
                                   "end-of-file record"};
            });
        }
        if (afterEndOfFile_ > 0)
            findings_.add(firstAfterEndOfFile_, Kind::AfterEndOfFile, [&] {
                return counted(afterEndOfFile_, "line", "lines") + " after the end-of-file record (line " +
                       std::to_string(endOfFileLine_) + ") " + (afterEndOfFile_ == 1 ? "is" : "are") +
                       " never sent";
            });
        reportOverlaps();
    }

    // Two records that write the same target address: the later one wins on
    // the target, which is rarely what the file meant.
    void reportOverlaps()
    {
        // Works on a copy sorted by start address, then by line. The pointer kept below refers
        // into this vector, which must not change while the loop runs.
        std::vector<Written> sorted = written_;
        std::sort(sorted.begin(), sorted.end(), [](const Written& a, const Written& b) {
            return a.first != b.first ? a.first < b.first : a.line < b.line;
        });
        struct Pair {
            Written later;
            Written earlier;
        };
        std::vector<Pair> pairs;
        const Written* reach = nullptr;
        for (const Written& w : sorted) {
            if (reach != nullptr && w.first <= reach->last)
                pairs.push_back(w.line > reach->line ? Pair{w, *reach} : Pair{*reach, w});
            if (reach == nullptr || w.last > reach->last)
                reach = &w;
        }
        // Grouping by the later line lets the loop below report each such line once. The stable
        // sort keeps pairs of one line in address order, so the lowest is the one shown.
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const Pair& a, const Pair& b) { return a.later.line < b.later.line; });
        std::int64_t last = 0;
        for (const Pair& p : pairs) {
            if (p.later.line == last)
                continue;
            last = p.later.line;
            findings_.add(p.later.line, Kind::Overlap, [&] {
                const std::uint64_t top = std::max(p.later.last, p.earlier.last);
                return "data at " + address(p.later.first, top) + "-" + address(p.later.last, top) +
                       " write over data that line " + std::to_string(p.earlier.line) + " wrote (" +
                       address(p.earlier.first, top) + "-" + address(p.earlier.last, top) + ")";
            });
        }
    }

    // --- internal RAM and the user's bootstrap: one image in file order ---

    void imageLine(std::string_view line)
    {
        // The bootstrap image is read until it holds 32 bytes.
        if (mode_ == CheckMode::ProperBootstrapFile && imageBytes_ >= kFirstLoaderSize) {
            noteUnread(line);
            return;
        }
        const unsigned type = hexField(line, kTypeField);
        // Tested before anything is counted, so trailing blank lines leave no trace. Before the
        // end-of-file record a blank line is checked like any other.
        if (endOfFileLine_ != 0 && isBlank(line))
            return;
        ++summary_.linesUsed;
        ++summary_.records[type];
        checkRecordMark(line, type);
        checkLength(line);

        if (const LineChecksum c = lineChecksum(line); !c.agrees())
            findings_.add(lineNumber_, Kind::BadChecksum, [&] {
                return checksumText(c) + ": the line may be damaged; this mode does not check checksums" +
                       (type == 0 ? ", so its data are loaded as they stand" : "");
            });

        // appendImageData adds to the buffer, so it is cleared first; its size afterwards is what
        // this line contributes to the image.
        scratch_.clear();
        appendImageData(scratch_, line);
        // Done before the switch sets endOfFileLine_, so the first end-of-file record is not
        // counted as a line after itself. A second one is, and the first line number is kept.
        if (endOfFileLine_ != 0)
            noteAfterEndOfFile(line, scratch_.size());
        if (!scratch_.empty())
            imageData(line, scratch_.size());

        switch (type) {
        case 0x00:
            break;
        case 0x01:
            if (endOfFileLine_ == 0)
                endOfFileLine_ = lineNumber_;
            break;
        case 0x02:
            // The full 16-bit value is used here, unlike base_ in the other mode. It serves only
            // to compare the file's addresses; the position in the image does not depend on it.
            fileBase_ = std::uint64_t{(hexField(line, 10) << 8) | hexField(line, 12)} << 4;
            break;
        case 0x04:
            fileBase_ = std::uint64_t{(hexField(line, 10) << 8) | hexField(line, 12)} << 16;
            break;
        case 0x03:
        case 0x05:
            // A start address: the program starts at the IRAM start anyway.
            break;
        default:
            findings_.add(lineNumber_, Kind::UnsupportedType, [&] {
                return "record type " + hexByte(type) +
                       " is not an Intel-hex record type: this mode skips the line";
            });
            break;
        }
    }

    // Data bytes a line adds to the image; the file's addresses should run on
    // without a jump, since the image ignores them.
    void imageData(std::string_view line, std::size_t n)
    {
        // Needs n > 0, for the range ends at `at + n - 1`. An empty written_ means that this is
        // the image's first data, so there is no previous end to compare with and nextAddress_ is
        // not yet meaningful.
        const std::uint64_t at = fileBase_ + (std::uint64_t{hexField(line, 4)} << 8) + hexField(line, 6);
        if (mode_ == CheckMode::InternalRam && written_.empty() && at != iramStart_)
            findings_.add(lineNumber_, Kind::NotAtIramStart, [&] {
                return "the image's first data are meant for " + address(at, iramStart_) +
                       ", but this mode ignores load addresses and places the image at the IRAM start " +
                       address(iramStart_, at);
            });
        // If data end at F60F and the next line says F620, the bytes still land right behind, at
        // offset 0010 for 16 bytes loaded so far. nextAddress_ then follows the new line, so one
        // jump gives one finding.
        if (!written_.empty() && at != nextAddress_) {
            const std::uint64_t end = nextAddress_ - 1;
            const std::uint64_t offset = imageBytes_;
            findings_.add(lineNumber_, Kind::NotContiguous, [&] {
                return "data at " + address(at, end) +
                       " do not follow on from the previous data, which end at " + address(end, at) +
                       ": this mode ignores load addresses and loads them right after those, "
                       "at the IRAM start + " + hexDigits(offset, 4);
            });
        }
        written_.push_back({at, at + n - 1, lineNumber_});
        nextAddress_ = at + n;
        imageBytes_ += n;
        // Remembers the line that carries the image past the limit, for example the second of two
        // lines with 24 and 16 bytes (40 in all). Later lines go to noteUnread and never get here.
        if (mode_ == CheckMode::ProperBootstrapFile && imageBytes_ > kFirstLoaderSize && longerLine_ == 0)
            longerLine_ = lineNumber_;
    }

    void finishImage()
    {
        summary_.dataBytes = imageBytes_;
        if (mode_ == CheckMode::InternalRam) {
            if (imageBytes_ == 0)
                findings_.add(0, Kind::ImageEmpty, [] {
                    return std::string{"the file gives no data bytes: there is nothing to load, "
                                       "and the download will not start"};
                });
            else if (imageBytes_ > kMaxProgramImage)
                findings_.add(0, Kind::ImageTooLarge, [&] {
                    return "the image is " + std::to_string(imageBytes_) + " bytes, more than the " +
                           std::to_string(kMaxProgramImage) +
                           " the first-level loader can take: the download will not start";
                });
            // An image of exactly kMaxProgramImage bytes still starts. When it does not start, the
            // byte totals are left at 0, as nothing would be sent.
            summary_.starts = imageBytes_ > 0 && imageBytes_ <= kMaxProgramImage;
            if (endOfFileLine_ == 0 && lineNumber_ > 0)
                findings_.add(0, Kind::NoEndOfFile, [] {
                    return std::string{"no end-of-file record: the file may be cut short "
                                       "(this mode loads it all the same)"};
                });
            if (summary_.starts) {
                // Zero byte, first-level loader, image; identification byte and acknowledge.
                summary_.hostBytes = 1 + kFirstLoaderSize + imageBytes_;
                summary_.targetBytes = 2;
            }
        } else {
            // The three cases exclude each other. A line that crosses the limit takes precedence
            // over unread lines; the last case is left for a file whose data reach exactly 32
            // bytes at a line's end and then go on.
            if (imageBytes_ < kFirstLoaderSize)
                findings_.add(0, Kind::BootstrapSize, [&] {
                    const std::uint64_t padding = kFirstLoaderSize - imageBytes_;
                    return "the file gives " + counted(imageBytes_, "data byte", "data bytes") +
                           ", fewer than 32: " + counted(padding, "byte", "bytes") + " 00 " +
                           (padding == 1 ? "is" : "are") + " added";
                });
            else if (longerLine_ != 0)
                findings_.add(longerLine_, Kind::BootstrapSize, [&] {
                    return "the data reach " + std::to_string(imageBytes_) +
                           " bytes with this line, more than 32: only the first 32 are sent";
                });
            else if (unreadBytes_ > 0)
                findings_.add(firstUnreadLine_, Kind::BootstrapSize, [&] {
                    return "the loader stops reading once it has 32 data bytes, but the file gives " +
                           counted(unreadBytes_, "more data byte", "more data bytes") +
                           " from this line on: only the first 32 are sent";
                });
            // Always a full-size bootstrap, since short data are padded and long data are cut,
            // whatever dataBytes says.
            summary_.hostBytes = 1 + kFirstLoaderSize;
            summary_.targetBytes = 1;
        }
        if (afterEndOfFile_ > 0)
            findings_.add(firstAfterEndOfFile_, Kind::AfterEndOfFile, [&] {
                std::string text = counted(afterEndOfFile_, "line", "lines") +
                                   " after the end-of-file record (line " + std::to_string(endOfFileLine_) +
                                   "): this mode reads on";
                if (afterEndOfFileData_ == 0)
                    return text + (afterEndOfFile_ == 1 ? ", but it adds no data" : ", but they add no data");
                if (afterEndOfFileData_ == 1)
                    return text + ", so their data byte is loaded too";
                return text + ", so their " + std::to_string(afterEndOfFileData_) +
                       " data bytes are loaded too";
            });
    }

    // Data the bootstrap image never reads, once it holds 32 bytes.
    void noteUnread(std::string_view line)
    {
        scratch_.clear();
        appendImageData(scratch_, line);
        // Lines without data, such as an end-of-file record, are no loss and are not remembered.
        // Lines that come here get no checksum or length check either.
        if (scratch_.empty())
            return;
        if (firstUnreadLine_ == 0)
            firstUnreadLine_ = lineNumber_;
        unreadBytes_ += scratch_.size();
    }

    void noteAfterEndOfFile(std::string_view line, std::size_t dataBytes)
    {
        // imageLine has already dropped blank lines, but transferLine passes them on, so the test
        // is needed here.
        if (isBlank(line))
            return;
        if (firstAfterEndOfFile_ == 0)
            firstAfterEndOfFile_ = lineNumber_;
        ++afterEndOfFile_;
        afterEndOfFileData_ += dataBytes;
    }

    CheckMode mode_;
    FindingList findings_;
    HexSummary summary_;
    std::int64_t lineNumber_ = 0;
    std::int64_t endOfFileLine_ = 0;
    std::int64_t firstAfterEndOfFile_ = 0;
    std::int64_t afterEndOfFile_ = 0;
    std::uint64_t afterEndOfFileData_ = 0;
    std::vector<Written> written_;

    // anywhere
    std::uint64_t base_ = 0;
    std::int64_t stopLine_ = 0;
    // Meaningful only once stopLine_ is set, like the two texts that follow.
    Kind stopKind_ = Kind::UnsupportedType;
    std::string stopCause_;
    std::string stopHint_;
    std::int64_t unsent_ = 0;
    bool unsentEndOfFile_ = false;

    // internal and bootstrap
    Bytes scratch_;
    std::uint64_t fileBase_ = 0;
    // The file address right after the last data, valid once written_ holds a range.
    std::uint64_t nextAddress_ = 0;
    std::uint64_t imageBytes_ = 0;
    long longerLine_ = 0;
    std::int64_t firstUnreadLine_ = 0;
    std::uint64_t unreadBytes_ = 0;
    std::uint16_t iramStart_;
};

}  // namespace

HexCheck checkHexFile(std::istream& hexFile, CheckMode mode, std::size_t keep, std::uint16_t iramStart)
{
    Checker checker(mode, keep, iramStart);
    LineReader reader(hexFile, kHexLineKept);
    std::string line;
    while (reader.next(line))
        checker.read(line);
    // Asked after the loop has ended: a read error does not discard the findings made up to that
    // point, it only sets the flag in the result.
    return checker.finish(reader.failed());
}

double wireSeconds(std::uint64_t bytes, long baud)
{
    // Pure transmission time, without pauses or answers being waited for. At 10 bits per byte and
    // 9600 baud, 960 bytes take 1 second. A baud rate of 0 or less gives 0 and avoids the
    // division.
    return baud > 0 ? static_cast<double>(bytes) * LineSettings::at(baud).bitsPerByte() / static_cast<double>(baud) : 0.0;
}
