// The Intel-hex field reader and the two image builders of the internal-RAM
// and own-bootstrap commands, on arbitrary file contents.
//
// Invariants: a field is a byte and reads by the lax rule; the bootstrap image
// is always 32 bytes; a program image that is ok() has 1 to 65536 bytes; both
// images hold the data bytes of the data records in file order, as a plain
// reading of the lines gives them; a regular file never reports a read error.

#include "fuzz_support.h"

#include "loader_images.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The field at `first` (counted from 1): two characters, blanks skipped,
// leading hexadecimal digits taken, nothing or beyond the end giving 0.
unsigned plainField(std::string_view line, std::size_t first)
{
    if (first == 0 || first > line.size())
        return 0;
    unsigned value = 0;
    for (std::size_t i = first - 1; i < std::min(first + 1, line.size()); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n')
            continue;
        const int digit = hexDigit(c);
        if (digit < 0)
            break;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

// Lines end at CR LF, a lone CR or a lone LF; the end of the input ends the
// last one.
std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(text.substr(start, i - start));
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

void appendData(std::vector<std::uint8_t>& image, std::string_view line)
{
    if (plainField(line, 8) != 0)
        return;
    const unsigned count = plainField(line, 2);
    for (unsigned i = 1; i <= count; ++i)
        image.push_back(static_cast<std::uint8_t>(plainField(line, 8 + 2 * i)));
}

fuzz::ScratchFile scratch("hex-images");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = fuzz::asText(data, size);
    const std::vector<std::string_view> lines = splitLines(text);

    for (std::string_view line : lines) {
        const std::size_t last = std::min<std::size_t>(line.size() + 2, 600);
        for (std::size_t first = 0; first <= last; ++first) {
            const unsigned field = hexField(line, first);
            FUZZ_CHECK(field <= 0xFF);
            FUZZ_CHECK(field == plainField(line, first));
        }
    }

    // The images as a plain reading of every line gives them; the program
    // image stops after the line that takes it past 65536 bytes.
    std::vector<std::uint8_t> program;
    bool tooLong = false;
    for (std::string_view line : lines) {
        appendData(program, line);
        if (program.size() > kMaxProgramImage) {
            tooLong = true;
            break;
        }
    }
    std::vector<std::uint8_t> bootstrap;
    for (std::string_view line : lines) {
        if (bootstrap.size() >= kFirstLoaderSize)
            break;
        appendData(bootstrap, line);
    }

    scratch.write(text);
    ProgramImage image;
    {
        std::ifstream file(scratch.path(), std::ios::binary);
        FUZZ_CHECK(file.is_open());
        image = buildProgramImage(file);
    }
    BootstrapImage boot;
    {
        std::ifstream file(scratch.path(), std::ios::binary);
        FUZZ_CHECK(file.is_open());
        boot = buildBootstrapImage(file);
    }

    FUZZ_CHECK(image.outcome != ProgramImage::Outcome::ReadError);
    FUZZ_CHECK(image.image == program);
    if (image.ok()) {
        FUZZ_CHECK(!image.image.empty() && image.image.size() <= kMaxProgramImage);
        FUZZ_CHECK(image.lengthField() + 1u == image.image.size());
    }
    FUZZ_CHECK((image.outcome == ProgramImage::Outcome::TooLong) == tooLong);
    FUZZ_CHECK((image.outcome == ProgramImage::Outcome::Empty) == program.empty());
    // A record holds at most 255 bytes, so the reading stops soon after the limit.
    FUZZ_CHECK(image.image.size() <= kMaxProgramImage + 255);

    FUZZ_CHECK(!boot.readError);
    FUZZ_CHECK(boot.image.size() == kFirstLoaderSize);
    FUZZ_CHECK(boot.longer == (bootstrap.size() > kFirstLoaderSize));
    bootstrap.resize(kFirstLoaderSize, 0x00);
    FUZZ_CHECK(boot.image == bootstrap);
    return 0;
}
