#include "text_lines.h"

LineReader::LineReader(std::istream& in, std::size_t maxKept)
    : buf_(in.rdbuf()), maxKept_(maxKept)
{
    // A stream already in a failed state has nothing left to read.
    if (buf_ == nullptr || in.fail())
        failed_ = true;
}

bool LineReader::next(std::string& line)
{
    line.clear();
    if (failed_)
        return false;
    using Traits = std::char_traits<char>;
    constexpr auto eof = Traits::eof();
    bool any = false;
    // The stream buffer is read directly: the istream sentry per character
    // would make long files slow. A failing buffer may throw; that ends the
    // reading as a read error instead of reaching the caller.
    try {
        for (;;) {
            const auto c = buf_->sbumpc();
            if (Traits::eq_int_type(c, eof))
                return any;
            any = true;
            const char ch = Traits::to_char_type(c);
            if (ch == '\n')
                return true;
            if (ch == '\r') {
                if (Traits::eq_int_type(buf_->sgetc(), Traits::to_int_type('\n')))
                    buf_->sbumpc();
                return true;
            }
            if (line.size() < maxKept_)
                line.push_back(ch);
        }
    } catch (...) {
        failed_ = true;
        return false;
    }
}
