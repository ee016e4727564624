#pragma once

#include "cli_exit.h"
#include "gang_outputs.h"

#include <cstdint>
#include <string>
#include <string_view>

// The download's words for its boards, one or several: how a session ended
// (read from its log), the progress line and the records column of the
// closing table. What every run on several boards shares is in
// gang_outputs.h and cli_exit.h.

// The messages of a log text in words: rules and empty lines dropped, each
// line stripped of its outer blanks, joined by one blank.
std::string messagesOf(std::string_view text);
// How a session ended, in words: the messages of the log's last block (the
// verdict, or the message of the fault that stopped the transfer).
std::string verdictOfLog(std::string_view log);

// "  line 12 of 40 (30%)", or without the total when it is not known.
std::string progressText(std::int64_t line, std::int64_t total);

// The heading of the closing table's column of what went to each board.
inline constexpr std::string_view kRecordsColumn = "records";
// The records column: "41", "42 (1 retried)"; "-" where no records are sent.
std::string recordsText(bool recordsApply, std::int64_t sent, std::int64_t retried);
