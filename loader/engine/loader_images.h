#pragma once

#include "bytes.h"
#include "download_settings.h"

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

// Fields of an Intel-hex line are fixed pairs of characters counted from 1 and
// read by the lax hexadecimal rule: blanks ignored, leading digits taken, no
// digit or a position beyond the line's end gives 0. The record mark, the
// checksum and the line's length are never examined.
unsigned hexField(std::string_view line, std::size_t firstChar);

// Where a line holds its record type and its count of data bytes.
inline constexpr std::size_t kTypeField = 8;
inline constexpr std::size_t kCountField = 2;
// The data bytes the count field announces, whatever the record type.
Bytes recordData(std::string_view line);

// The bytes a line adds to the internal-RAM and bootstrap images: the data of
// a data record (a type field reading 0); any other line adds none.
void appendImageData(Bytes& image, std::string_view line);

// What the record-by-record transfer writes to the port for one line, write
// by write, and the checksum byte it then awaits. Only the types 00, 01, 02
// and 04 are taken: any other writes nothing and stops the transfer.
struct RecordTransfer {
    unsigned type = 0;
    bool taken = false;
    std::vector<Bytes> writes;
    std::uint8_t expectedChecksum = 0;
};
RecordTransfer recordTransfer(std::string_view line);

// What the second-level loader does with a record it has received whole: it
// answers with the two's complement of the sum of every byte it got for it,
// the type byte included, and goes on taking records, except after the
// end-of-file record, after which it starts the program and answers nothing
// more (a record sent once more is then answered by nobody).
std::uint8_t loaderAnswer(const std::vector<Bytes>& received);
bool loaderListensAfter(unsigned type);

// A device chosen as the hex file (a serial port, /dev/zero) may block or
// never end: only files and pipes are read.
bool isDevice(const std::string& path);
std::string deviceError(const std::string& path);  // "cannot read PATH: a device, not a file"

// Longest line prefix any reader of hex lines looks at: a record holds at most
// 255 data bytes, so its checksum ends at character 521.
inline constexpr std::size_t kHexLineKept = 1024;

inline constexpr std::size_t kFirstLoaderSize = 32;
inline constexpr std::size_t kSecondLoaderSize = 172;
inline constexpr std::size_t kMaxProgramImage = 65536;
inline constexpr std::uint16_t kSecondLoaderLengthField = kSecondLoaderSize - 1;

Bytes buildFirstLoader(Word iramStart, std::uint16_t lengthField);
Bytes buildSecondLoader(const DownloadSettings& settings);

// The data bytes of all data records in file order, for the internal RAM.
// Reading stops as soon as the image passes 65536 bytes.
struct ProgramImage {
    enum class Outcome { Ok, Empty, TooLong, ReadError };
    Outcome outcome = Outcome::Ok;
    Bytes image;
    bool ok() const { return outcome == Outcome::Ok; }
    // N - 1 for the first-level loader; valid only when ok().
    std::uint16_t lengthField() const { return static_cast<std::uint16_t>(image.size() - 1); }
};
ProgramImage buildProgramImage(std::istream& hexFile);

// The user's own 32 bytes: data records are taken whole until the count
// reaches 32; the image is cut or padded with 00 to 32 bytes.
struct BootstrapImage {
    Bytes image;          // always 32 bytes
    bool longer = false;  // the file gave more than 32 data bytes
    bool readError = false;
};
BootstrapImage buildBootstrapImage(std::istream& hexFile);
