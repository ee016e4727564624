// Inputs read whole once: files, pipes and FIFOs to their end, devices and
// folders refused, a limit on size, and a wait for a FIFO's writer that the
// caller's stop condition ends.

#include "input_file.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 37 + (i >> 8)) & 0xFF);
    return bytes;
}

TEST(InputFile, ReadsAFileWholeOrSaysWhyNot)
{
    TempFolder folder;
    struct Case {
        const char* name;
        std::string path;
        std::size_t limit;
        InputFile::Fault fault;
        std::string bytes;
        std::string failure;
    };
    // More than one piece of the reading, so the pieces must add up.
    const std::string large = pattern(200000);
    const std::vector<Case> cases{
        {"file", folder.writeBytes("large.bin", Bytes(large.begin(), large.end())), kInputFileLimit,
         InputFile::Fault::None, large, ""},
        {"empty", folder.write("empty.hex", ""), kInputFileLimit, InputFile::Fault::None, "", ""},
        {"at the limit", folder.write("ten.hex", "0123456789"), 10, InputFile::Fault::None, "0123456789", ""},
        {"missing", folder.file("none.hex"), kInputFileLimit, InputFile::Fault::Open, "",
         "cannot open " + folder.file("none.hex") + ": No such file or directory"},
        {"folder", folder.path().string(), kInputFileLimit, InputFile::Fault::Folder, "",
         "cannot read " + folder.path().string() + ": a folder, not a file"},
        {"past the limit", folder.write("eleven.hex", "0123456789A"), 10, InputFile::Fault::TooLarge, "",
         "cannot read " + folder.file("eleven.hex") + ": larger than 10 bytes"},
#ifndef _WIN32
        {"device", "/dev/zero", kInputFileLimit, InputFile::Fault::Device, "",
         "cannot read /dev/zero: a device, not a file"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InputFile input = readInputFile(c.path, {}, c.limit);
        EXPECT_EQ(input.fault, c.fault);
        EXPECT_EQ(input.bytes, c.bytes);
        EXPECT_EQ(inputFailure(c.path, input), c.failure);
    }
}

TEST(InputFile, MemoryStreamReadsTheBytesInPlace)
{
    const std::string bytes = "line one\r\nline two";
    MemoryStream in(bytes);
    std::string first;
    std::string second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "line one\r");
    EXPECT_EQ(second, "line two");
    EXPECT_TRUE(in.eof());
}

#ifndef _WIN32

// What a process substitution gives: /dev/fd/N of a pipe, read to the end its
// writer makes, and a pipe that passes the limit is cut off there.
TEST(InputFile, APipeIsReadToItsEnd)
{
    for (const std::size_t limit : {kInputFileLimit, std::size_t{100}}) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        // Past the limit, one write that the pipe takes whole: the writer is
        // done before the reader gives up.
        const std::string sent = pattern(limit == kInputFileLimit ? 150000 : 1000);
        std::thread writer([&] {
            for (std::size_t at = 0; at < sent.size();) {
                const ssize_t n = ::write(ends[1], sent.data() + at, sent.size() - at);
                if (n <= 0)
                    break;
                at += static_cast<std::size_t>(n);
            }
            ::close(ends[1]);
        });
        const InputFile input = readInputFile("/dev/fd/" + std::to_string(ends[0]), {}, limit);
        ::close(ends[0]);
        writer.join();
        if (limit == kInputFileLimit) {
            EXPECT_TRUE(input.ok()) << inputFailure("pipe", input);
            EXPECT_EQ(input.bytes, sent);
        } else {
            EXPECT_EQ(input.fault, InputFile::Fault::TooLarge);
        }
    }
}

// A named FIFO: its writer may come after the reader, and the reader waits
// for it; one that never comes is waited for only until the stop condition
// says so.
TEST(InputFile, AFifoIsWaitedForUntilItsWriterComesOrTheCallerStops)
{
    TempFolder folder;
    const std::string fifo = folder.file("feed");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // The writer's open returns once the reader has opened the FIFO.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0)
            return;
        const std::string text = ":00000001FF\r\n";
        [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
        ::close(fd);
    });
    const InputFile fed = readInputFile(fifo);
    writer.join();
    EXPECT_TRUE(fed.ok()) << inputFailure(fifo, fed);
    EXPECT_EQ(fed.bytes, ":00000001FF\r\n");

    int asked = 0;
    const InputFile never = readInputFile(fifo, [&] { return ++asked == 3; });
    EXPECT_EQ(never.fault, InputFile::Fault::Stopped);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(inputFailure(fifo, never), "cannot read " + fifo + ": interrupted");
}

#endif

}  // namespace
