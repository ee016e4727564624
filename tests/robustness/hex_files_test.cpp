// Huge hex files for the commands that read the whole file at once: the
// reading stops as soon as the outcome is known, whatever the file's size.

#include "loader_images.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <istream>
#include <streambuf>
#include <string>

namespace {

// A hex file of `total` bytes made of 16-byte data records, generated as it
// is read; counts what the reader took.
class GeneratedHexFile : public std::streambuf {
public:
    static constexpr std::size_t kLineLength = 45; // ":10AAAA00" + 32 digits + checksum + CR LF

    explicit GeneratedHexFile(std::uint64_t total) : total_(total) { }

    std::uint64_t consumed() const { return produced_ - static_cast<std::uint64_t>(egptr() - gptr()); }

protected:
    int_type underflow() override
    {
        if (produced_ >= total_)
            return traits_type::eof();
        static constexpr char kDigits[] = "0123456789ABCDEF";
        const auto address = static_cast<unsigned>((produced_ / kLineLength * 16) & 0xFFFF);
        line_ = ":10";
        for (int shift = 12; shift >= 0; shift -= 4)
            line_ += kDigits[(address >> shift) & 0xF];
        line_ += "00";
        for (int i = 0; i < 16; ++i)
            line_ += "A5";
        line_ += "00\r\n";
        produced_ += line_.size();
        setg(line_.data(), line_.data(), line_.data() + line_.size());
        return traits_type::to_int_type(line_[0]);
    }

private:
    std::uint64_t total_;
    std::uint64_t produced_ = 0;
    std::string line_;
};

constexpr std::uint64_t k200MB = 200ull * 1024 * 1024;

TEST(HugeHexFile, ProgramImageStopsReadingOnceItPasses65536Bytes)
{
    GeneratedHexFile file(k200MB);
    std::istream in(&file);

    const ProgramImage image = buildProgramImage(in);

    EXPECT_EQ(image.outcome, ProgramImage::Outcome::TooLong);
    // 4096 records fill the 16-bit length field; the 4097th passes it.
    EXPECT_EQ(image.image.size(), 4097u * 16);
    EXPECT_EQ(file.consumed(), 4097u * GeneratedHexFile::kLineLength);
}

TEST(HugeHexFile, BootstrapImageReadsOnlyTheRecordsItNeeds)
{
    GeneratedHexFile file(k200MB);
    std::istream in(&file);

    const BootstrapImage image = buildBootstrapImage(in);

    EXPECT_FALSE(image.longer);
    EXPECT_EQ(image.image, Bytes(32, 0xA5));
    EXPECT_EQ(file.consumed(), 2u * GeneratedHexFile::kLineLength);
}

TEST(HugeHexFile, ExactlyFullImageIsReadToTheEnd)
{
    GeneratedHexFile file(4096u * GeneratedHexFile::kLineLength);
    std::istream in(&file);

    const ProgramImage image = buildProgramImage(in);

    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.image.size(), 65536u);
    EXPECT_EQ(image.lengthField(), 0xFFFF);
}

} // namespace
