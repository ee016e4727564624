#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <streambuf>
#include <string>
#include <string_view>

// An input (hex file, configuration file, program file) read whole into
// memory once. The check, the hash in a session record and the sending then
// all use the same bytes: a file replaced meanwhile cannot make them differ,
// and a pipe, a process substitution (/dev/fd/N) or a named FIFO is read
// like a file.
struct InputFile {
    enum class Fault {
        None,
        Open,      // the system refused to open it (`error`)
        Folder,
        Device,    // a serial port or /dev/zero: refused unopened
        Read,      // a read failed part-way (`error`, 0 when unknown)
        TooLarge,  // more than the limit
        Stopped,   // the caller's stop condition ended the wait
    };
    Fault fault = Fault::None;
    int error = 0;          // the errno of an Open or Read fault
    std::size_t limit = 0;  // the limit a TooLarge input passed
    std::string bytes;      // the whole input, when fault is None

    bool ok() const { return fault == Fault::None; }

    static InputFile failed(Fault kind, int error = 0)
    {
        InputFile input;
        input.fault = kind;
        input.error = error;
        return input;
    }
    static InputFile overLimit(std::size_t limit)
    {
        InputFile input = failed(Fault::TooLarge);
        input.limit = limit;
        return input;
    }
};

// No input of ours comes near this: a hex file for the whole 16 MiB address
// space in 16-byte records takes 45 MiB. An endless pipe stops here instead
// of filling memory.
inline constexpr std::size_t kInputFileLimit = std::size_t{64} * 1024 * 1024;

// Reads the input named by `path` (UTF-8, as the command lines give it) to
// its end. A device is refused before it is opened (opening a serial port
// alone changes its modem lines). A FIFO is opened without waiting for its
// writer; every wait for data lasts at most 100 ms before `stopped` is asked
// again, and a signal cuts it short, so a caller that passes "a signal was
// caught" ends the reading at the first one.
InputFile readInputFile(const std::string& path, const std::function<bool()>& stopped = {},
                        std::size_t limit = kInputFileLimit);

// Why the input cannot be used, in the words the command lines print:
// "cannot open PATH: No such file or directory", "cannot read PATH: a folder,
// not a file", "cannot read PATH: a device, not a file", "cannot read PATH",
// "cannot read PATH: larger than 64 MiB", "cannot read PATH: interrupted".
std::string inputFailure(const std::string& path, const InputFile& input);

// An istream over bytes held elsewhere, without a copy; the bytes must
// outlive it. For the readers that take a stream.
class MemoryStream : private std::streambuf, public std::istream {
public:
    explicit MemoryStream(std::string_view bytes) : std::istream(static_cast<std::streambuf*>(this))
    {
        char* begin = const_cast<char*>(bytes.data());
        setg(begin, begin, begin + bytes.size());
    }
};
