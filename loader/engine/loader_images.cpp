#include "loader_images.h"

#include "path_text.h"
#include "text_lines.h"

#include <array>
#include <filesystem>
#include <string>

bool isDevice(const std::string& path)
{
    if (isReservedDeviceName(path))
        return true;
    std::error_code ec;
    const auto type = std::filesystem::status(filePath(path), ec).type();
    return type == std::filesystem::file_type::character || type == std::filesystem::file_type::block;
}

std::string deviceError(const std::string& path)
{
    return "cannot read " + path + ": a device, not a file";
}

unsigned hexField(std::string_view line, std::size_t firstChar)
{
    if (firstChar == 0 || firstChar > line.size())
        return 0;
    // Two characters can never exceed FF, so the rule always yields a value.
    return parseHexText(line.substr(firstChar - 1, 2), 0xFF).value_or(0);
}

namespace {

void appendWord(Bytes& out, Word w)
{
    out.push_back(w.low);
    out.push_back(w.high);
}

void appendBytes(Bytes& out, std::initializer_list<std::uint8_t> bytes)
{
    out.insert(out.end(), bytes);
}

}  // namespace

void appendImageData(Bytes& image, std::string_view line)
{
    if (hexField(line, kTypeField) != 0)
        return;
    const Bytes data = recordData(line);
    image.insert(image.end(), data.begin(), data.end());
}

RecordTransfer recordTransfer(std::string_view line)
{
    RecordTransfer record;
    record.type = hexField(line, kTypeField);
    const auto byteOf = [](unsigned field) { return static_cast<std::uint8_t>(field); };
    switch (record.type) {
    case 0x00: {
        Bytes data = recordData(line);
        const std::size_t count = data.size();
        record.writes = {Bytes{0x00},
                         Bytes{byteOf(count), byteOf(hexField(line, 4)), byteOf(hexField(line, 6))},
                         std::move(data)};
        record.expectedChecksum = byteOf(hexField(line, kTypeField + 2 + 2 * count));
        break;
    }
    case 0x01:
        // The checksum field of a record without data bytes.
        record.writes = {Bytes{0x01}};
        record.expectedChecksum = byteOf(hexField(line, 10));
        break;
    case 0x02:
    case 0x04: {
        // The loader takes one byte: 02 its segment's first data byte, 04 its
        // upper address's second one. The line's own checksum field covers
        // bytes that are not sent, so the answer awaited is the loader's to
        // the two bytes that are.
        const unsigned value = hexField(line, record.type == 0x02 ? 10 : 12);
        record.writes = {Bytes{byteOf(record.type)}, Bytes{byteOf(value)}};
        record.expectedChecksum = loaderAnswer(record.writes);
        break;
    }
    default:
        return record;
    }
    record.taken = true;
    return record;
}

std::uint8_t loaderAnswer(const std::vector<Bytes>& received)
{
    unsigned sum = 0;
    for (const Bytes& write : received)
        for (std::uint8_t byte : write)
            sum += byte;
    return static_cast<std::uint8_t>(256 - sum % 256);
}

bool loaderListensAfter(unsigned type)
{
    return type != 0x01;
}

Bytes recordData(std::string_view line)
{
    Bytes data(hexField(line, kCountField));
    for (std::size_t i = 1; i <= data.size(); ++i)
        data[i - 1] = static_cast<std::uint8_t>(hexField(line, kTypeField + 2 * i));
    return data;
}

Bytes buildFirstLoader(Word iramStart, std::uint16_t lengthField)
{
    Bytes out;
    out.reserve(kFirstLoaderSize);
    // 22: the acknowledge the host awaits once this loader runs.
    appendBytes(out, {0xE6, 0x58, 0x22, 0x00});
    // Number of bytes to receive, less one.
    appendBytes(out, {0xE6, 0xF1});
    appendWord(out, Word::fromValue(lengthField));
    // Where the received code is placed in the internal RAM.
    appendBytes(out, {0xE6, 0xF2});
    appendWord(out, iramStart);
    // Receive loop: store each byte received and count down.
    appendBytes(out, {0x7E, 0xB7, 0x9A, 0xB7, 0xFE, 0x70, 0xA4, 0x02,
                      0xB2, 0xFE, 0x08, 0x21, 0xA0, 0x11, 0x9D, 0xF8});
    // Jump to the IRAM start: run the received code.
    appendBytes(out, {0xEA, 0x00});
    appendWord(out, iramStart);
    return out;
}

Bytes buildSecondLoader(const DownloadSettings& settings)
{
    Bytes out;
    out.reserve(kSecondLoaderSize);
    appendBytes(out, {0xE0, 0x05});
    // Bus set-up, E6 code low high per register: SYSCON 89, BUSCON0 86, then
    // ADDRSELn (0C to 0F) before BUSCONn (8A to 8D) for n = 1 to 4.
    constexpr std::array<std::uint8_t, 4> addrselCodes{0x0C, 0x0D, 0x0E, 0x0F};
    constexpr std::array<std::uint8_t, 4> busconCodes{0x8A, 0x8B, 0x8C, 0x8D};
    appendBytes(out, {0xE6, 0x89});
    appendWord(out, settings.syscon);
    appendBytes(out, {0xE6, 0x86});
    appendWord(out, settings.buscon0);
    for (int n = 1; n <= 4; ++n) {
        appendBytes(out, {0xE6, addrselCodes[static_cast<std::size_t>(n - 1)]});
        appendWord(out, settings.addrsel(n));
        appendBytes(out, {0xE6, busconCodes[static_cast<std::size_t>(n - 1)]});
        appendWord(out, settings.buscon(n));
    }
    // 55: the acknowledge the host awaits once the bus is set up.
    appendBytes(out, {0xBB, 0x0A, 0xE6, 0x58, 0x55, 0x00, 0xBB, 0x13, 0xBB, 0x30,
                      0x9A, 0x88, 0xFC, 0x60, 0x9A, 0xB6, 0xFE, 0x70});
    // After the end-of-file record: software reset, or jump to segment:address.
    if (settings.softwareReset) {
        appendBytes(out, {0xB7, 0x48, 0xB7, 0xB7});
    } else {
        out.push_back(0xFA);
        out.push_back(settings.startSegment);
        appendWord(out, settings.startAddress);
    }
    // Record receiver: types 00 data, 01 end of file, 02 and 04 extended
    // address; each record is answered with its checksum.
    appendBytes(out, {0x6E, 0x88, 0xE6, 0xF4, 0x00, 0x01, 0x7E, 0xB7, 0xCB, 0x00, 0x9A, 0xB7,
                      0xFE, 0x70, 0xF3, 0xF0, 0xB2, 0xFE, 0x7E, 0xB7, 0x00, 0x70, 0xCB, 0x00,
                      0xE0, 0x07, 0xE0, 0x00, 0xBB, 0xF6, 0x49, 0x00, 0x2D, 0x07, 0x49, 0x01,
                      0x2D, 0x15, 0x49, 0x02, 0x2D, 0x10, 0x49, 0x04, 0x2D, 0x0E, 0xCB, 0x00,
                      0xBB, 0xEC, 0xF0, 0x30, 0xBB, 0xEA, 0xF1, 0x30, 0xBB, 0xE8, 0xF1, 0x20,
                      0xBB, 0xE6, 0xDC, 0x05, 0xB9, 0x01, 0x08, 0x11, 0xA0, 0x13, 0x3D, 0xFA,
                      0xCB, 0x00, 0xBB, 0xDF, 0xF0, 0x50, 0xCB, 0x00, 0x6F, 0x88, 0xCB, 0x00,
                      0xF6, 0xF7, 0x0E, 0xFE, 0xCC, 0x00, 0x5B, 0x44, 0xCC, 0x00, 0xF3, 0xFC,
                      0x0C, 0xFE, 0xA1, 0xC0, 0xF7, 0xFC, 0xB0, 0xFE, 0x7E, 0xB6, 0xCB, 0x00});
    return out;
}

ProgramImage buildProgramImage(std::istream& hexFile)
{
    ProgramImage result;
    LineReader reader(hexFile, kHexLineKept);
    std::string line;
    while (reader.next(line)) {
        appendImageData(result.image, line);
        if (result.image.size() > kMaxProgramImage) {
            // The length field has 16 bits: stop before reading the rest of a huge file.
            result.outcome = ProgramImage::Outcome::TooLong;
            return result;
        }
    }
    if (reader.failed())
        result.outcome = ProgramImage::Outcome::ReadError;
    else if (result.image.empty())
        result.outcome = ProgramImage::Outcome::Empty;
    return result;
}

BootstrapImage buildBootstrapImage(std::istream& hexFile)
{
    BootstrapImage result;
    LineReader reader(hexFile, kHexLineKept);
    std::string line;
    // The count is tested before each line only: the record that reaches 32 is
    // taken whole and nothing after it is read.
    while (result.image.size() < kFirstLoaderSize && reader.next(line))
        appendImageData(result.image, line);
    result.readError = reader.failed();
    result.longer = result.image.size() > kFirstLoaderSize;
    result.image.resize(kFirstLoaderSize, 0x00);
    return result;
}
