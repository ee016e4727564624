/*
 * Checks the exact text that SessionLog hands to its sink. Each test wires a new log to its own
 * RecordingLogSink, calls the shaping methods in turn and compares the sink's accumulated text, so
 * later expectations build on what earlier calls wrote.
 */
#include "session_log.h"

#include "recording_log_sink.h"

#include <gtest/gtest.h>

namespace {

TEST(SessionLogTest, ShapesAppendExactText)
{
    RecordingLogSink sink;
    SessionLog log(sink);

    log.lineBlock({"     Second loader routine sent."});
    EXPECT_EQ(sink.text(), "\r\n     Second loader routine sent.\r\n");

    log.framedBlock({"     There is an error in the Hex-File !"});
    EXPECT_EQ(sink.text(),
              "\r\n     Second loader routine sent.\r\n"
              "\r\n*************************************\r\n"
              "     There is an error in the Hex-File !\r\n"
              "*************************************\r\n");

    log.bareLine("Line 1   ok");
    log.appendRaw("x");
    // bareLine ends its message with CR LF but puts no empty line in front of it, and appendRaw
    // adds nothing at all.
    EXPECT_TRUE(sink.text().ends_with("*************************************\r\nLine 1   ok\r\nx"));
}

TEST(SessionLogTest, BlocksOfSeveralMessagesAndReplacement)
{
    RecordingLogSink sink;
    SessionLog log(sink);

    log.lineBlock({"a", "b"});
    log.framedBlock({"c", "d"});
    EXPECT_EQ(sink.text(),
              "\r\na\r\nb\r\n"
              "\r\n*************************************\r\nc\r\nd\r\n"
              "*************************************\r\n");

    log.replace(" Operation cancelled !");
    EXPECT_EQ(sink.text(), " Operation cancelled !");
    EXPECT_EQ(sink.replaces(), 1);
}

}  // namespace
