#pragma once

#include <cstddef>
#include <istream>
#include <limits>
#include <string>

// Reads text lines from a stream. A line ends at CR LF, at a lone CR or at a
// lone LF (files made on Linux); the end of the input ends the last line, and
// a line break just before the end does not start another one.
//
// maxKept bounds the memory a single line can take: characters beyond it are
// consumed up to the line's end but not kept. Readers that only look at the
// first few hundred characters of a line pass a bound so a file without line
// breaks cannot fill memory.
class LineReader {
public:
    explicit LineReader(std::istream& in,
                        std::size_t maxKept = std::numeric_limits<std::size_t>::max());

    // False at the end of the input (or after a read error) with no line read.
    bool next(std::string& line);

    // A read error other than the end of the input happened.
    bool failed() const { return failed_; }

private:
    std::streambuf* buf_;
    std::size_t maxKept_;
    bool failed_ = false;
};
