#include "shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShownText, ControlCharactersAndBytesThatAreNotUtf8AreWrittenAsHex)
{
    const struct {
        std::string text;
        std::string shown;
        bool utf8;
    } cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0", true},
        {"/tmp/a\nb", "/tmp/a\\x0ab", true},
        {"x\x1b[2Jy", "x\\x1b[2Jy", true},
        {"tab\there\x7f", "tab\\x09here\\x7f", true},
        {"caf\xc3\xa9", "caf\xc3\xa9", true},             // é stays
        {"c1\xc2\x9b" "31m", "c1\\xc2\\x9b31m", true},    // U+009B, a C1 CSI
        {"caf\xe9.hex", "caf\\xe9.hex", false},           // Latin-1 é
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", false},       // a surrogate
        {"\xc0\xaf", "\\xc0\\xaf", false},                // overlong '/'
        {"cut\xe2\x82", "cut\\xe2\\x82", false},          // sequence cut short
        {"\\\\.\\COM10", "\\\\.\\COM10", true},           // backslashes stay
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shownText(c.text), c.shown);
        EXPECT_EQ(isUtf8(c.text), c.utf8);
    }
}

TEST(EscapedBytes, KeepTheBytesRecoverable)
{
    EXPECT_EQ(escapedBytes("/tmp/caf\xe9.hex"), "/tmp/caf\\xe9.hex");
    // A backslash of the name is doubled, so "\\xe9" written in it differs.
    EXPECT_EQ(escapedBytes("/tmp/a\\xe9\xff"), "/tmp/a\\\\xe9\\xff");
    EXPECT_EQ(escapedBytes("/tmp/\xc3\xa9\n"), "/tmp/\xc3\xa9\n");
}

}  // namespace
