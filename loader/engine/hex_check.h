#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// A pre-flight check of a hex file: reads it exactly as a download command of
// the given mode will, without a port, and says where that download would go
// wrong or do something the file's author did not mean.
enum class CheckMode { InternalRam, AnywhereInRam, ProperBootstrapFile };

struct HexFinding {
    enum class Kind {
        NoRecordMark,     // the line does not start with ':'
        BadChecksum,      // the checksum field disagrees with the line's bytes
        UnsupportedType,  // a record type the mode does not take
        NoEndOfFile,
        AfterEndOfFile,   // lines after the end-of-file record
        Overlap,          // a record writes over data an earlier one wrote
        WindowCrossed,    // a record's data run past the end of its 64 KiB window
        LengthMismatch,   // the line is not as long as its count field says
        NotContiguous,    // the image runs on where the file's addresses jump
        NotAtIramStart,   // internal: the image's first data are meant for elsewhere
        AddressCut,       // an extended address the loader sends only one byte of
        ImageEmpty,
        ImageTooLarge,
        BootstrapSize,
    };
    std::int64_t line = 0;  // 0: the file as a whole
    Kind kind = Kind::NoRecordMark;
    std::string text;
};

struct AddressRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    bool operator==(const AddressRange&) const = default;
};

struct HexSummary {
    std::int64_t lines = 0;      // lines in the file
    std::int64_t linesUsed = 0;  // lines the mode reads (anywhere: sends)
    std::int64_t stopLine = 0;   // anywhere: the line the transfer stops at, 0 for none
    std::int64_t endOfFileLine = 0;  // anywhere: the end-of-file record that ends the transfer, 0 for none
    std::array<std::int64_t, 256> records{};  // the lines used, by record type
    // anywhere: data bytes acknowledged; internal: the image; bootstrap: the
    // data bytes the file gives before the image is cut or padded to 32.
    std::uint64_t dataBytes = 0;
    // Merged, ascending. anywhere: where the target places the data;
    // internal and bootstrap: the addresses the file's records give.
    std::vector<AddressRange> addresses;
    bool starts = true;  // the download command starts a session at all
    // The whole session on the line: what the host sends (zero byte, loaders,
    // records or image, a retried record twice) and the target's answers.
    std::uint64_t hostBytes = 0;
    std::uint64_t targetBytes = 0;
};

struct HexCheck {
    // In line order with the findings about the file as a whole last; of the
    // findings on lines only the first `keep` are kept.
    std::vector<HexFinding> findings;
    std::int64_t findingCount = 0;  // all findings, kept or not
    HexSummary summary;
    bool readError = false;
    bool clean() const { return findingCount == 0; }
};

inline constexpr std::size_t kFindingsKept = 50;

// The IRAM start the internal-RAM image is placed at (the settings' default
// unless given).
inline constexpr std::uint16_t kDefaultIramStart = 0xF600;

HexCheck checkHexFile(std::istream& hexFile, CheckMode mode, std::size_t keep = kFindingsKept,
                      std::uint16_t iramStart = kDefaultIramStart);

// Time on the line for `bytes` at `baud`: 10 bit times a byte.
double wireSeconds(std::uint64_t bytes, long baud);
