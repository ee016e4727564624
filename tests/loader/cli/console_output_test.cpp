#include "captured_stream.h"
#include "console_output.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One stream for both log and status, as when stdout and stderr are the same
// terminal, so the order of everything written shows.
using SharedTerminal = CapturedStream;

TEST(ConsoleOutput, WritesNothingUntilFlushedAndAsksForOneFlushAtATime)
{
    SharedTerminal term;
    ConsoleOutput out(term.file(), term.file());
    int asked = 0;
    out.setPendingHandler([&asked] { ++asked; });

    out.appendLog("Line 1   ok\n");
    out.appendLog("Line 2   ok\n");
    out.setStatus("  line 2 of 9 (22%)");
    EXPECT_EQ(term.take(), "");
    EXPECT_EQ(asked, 1);

    out.flush();
    EXPECT_EQ(term.take(), "Line 1   ok\nLine 2   ok\n\r  line 2 of 9 (22%)");
    EXPECT_FALSE(out.pending());

    out.flush();  // nothing new: nothing written
    EXPECT_EQ(term.take(), "");
    out.appendLog("Line 3   ok\n");
    EXPECT_EQ(asked, 2);
}

// What wipes a status line of `width` characters: back to its start, blanks
// over it, back again.
std::string wiped(std::size_t width)
{
    std::string text(width + 2, ' ');
    text.front() = '\r';
    text.back() = '\r';
    return text;
}

TEST(ConsoleOutput, StatusLineIsWipedBeforeLogTextAndDrawnAgainAfterIt)
{
    SharedTerminal term;
    ConsoleOutput out(term.file(), term.file());
    out.setStatus("  line 9 of 10 (90%)");
    out.flush();
    EXPECT_EQ(term.take(), "\r  line 9 of 10 (90%)");

    out.appendLog("Line 10   ok\n");
    out.setStatus("  line 10 of 10 (100%)");
    out.flush();
    EXPECT_EQ(term.take(), wiped(20) + "Line 10   ok\n" + "\r  line 10 of 10 (100%)");

    // A shorter status blanks the rest of the longer one.
    out.setStatus("  line 1");
    out.flush();
    EXPECT_EQ(term.take(), std::string("\r  line 1").append(14, ' ') + "\r  line 1");

    // No status: the line is wiped and the cursor left at its start.
    out.setStatus({});
    out.flush();
    EXPECT_EQ(term.take(), wiped(8));
    out.appendLog("     The transmission was successful !\n");
    out.flush();
    EXPECT_EQ(term.take(), "     The transmission was successful !\n");
}

}  // namespace
