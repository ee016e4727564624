#pragma once

#include <string>
#include <string_view>

// Names from the command line or the system (ports, files) are bytes: they
// may hold a line break, an escape sequence or bytes that are not UTF-8.

// Whether the text is well-formed UTF-8.
bool isUtf8(std::string_view text);

// The text as a terminal may show it: control characters (C0, DEL, C1) and
// bytes that are not UTF-8 written as \xNN, everything else unchanged. For a
// name in a table or a message, where a raw line break or escape sequence
// would break the layout or reach the terminal.
std::string shownText(std::string_view text);

// The bytes of a text that is not UTF-8, recoverable from a JSON string: a
// backslash doubled, each byte outside well-formed UTF-8 written as \xNN,
// the rest unchanged.
std::string escapedBytes(std::string_view text);
