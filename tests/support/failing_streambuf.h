#pragma once

#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>

// Hands out its text, then fails the way a disk read error does in a stream
// buffer: the next read past the text throws.
class FailingBuf : public std::streambuf {
public:
    explicit FailingBuf(std::string text) : text_(std::move(text))
    {
        setg(text_.data(), text_.data(), text_.data() + text_.size());
    }

protected:
    int_type underflow() override { throw std::runtime_error("read error"); }

private:
    std::string text_;
};
