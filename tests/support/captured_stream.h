#pragma once

#include "temp_folder.h"

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>

// A C stream whose output the test reads back, where a program would write
// to a terminal. It is a file in a temporary folder, opened in binary mode so
// that line ends stay as written (open_memstream exists on POSIX only).
class CapturedStream {
public:
    CapturedStream() : file_(std::fopen(folder_.file("stream").c_str(), "w+b"))
    {
        if (file_ == nullptr)
            throw std::runtime_error("cannot open " + folder_.file("stream"));
    }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;
    ~CapturedStream() { std::fclose(file_); }

    std::FILE* file() const { return file_; }
    // What was written since the last call.
    std::string take()
    {
        std::fflush(file_);
        const std::string all = folder_.read("stream");
        std::string fresh = all.substr(seen_);
        seen_ = all.size();
        return fresh;
    }

private:
    TempFolder folder_;
    std::FILE* file_;
    std::size_t seen_ = 0;
};
