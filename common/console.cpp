#include "console.h"

#include "system_calls.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

const char* programName = "";
bool stdoutLossTold = false;

// What a failed write gives: the system's error number, or -1 when stdio
// had met the error earlier and kept only its error flag.
constexpr int kEarlierError = -1;

// Empties stdio's buffer for `stream`; 0 or what went wrong.
int flushStream(std::FILE* stream)
{
    errno = 0;
    const bool flushed = std::fflush(stream) == 0;
    const int error = !flushed ? (errno != 0 ? errno : kEarlierError) : std::ferror(stream) ? kEarlierError : 0;
    std::clearerr(stream);
    return error;
}

// What stdio holds goes first, so the order stays; then the text, as the
// system takes it (a Windows console as UTF-16), and whatever of it stdio
// kept.
int writeAll(std::FILE* stream, std::string_view text)
{
    if (const int error = flushStream(stream); error != 0)
        return error;
    if (const int error = platform::writeStream(stream, text); error != 0)
        return error;
    return flushStream(stream);
}

bool told(std::FILE* stream, int error)
{
    if (error == 0 || stream != stdout || stdoutLossTold)
        return error == 0;
    stdoutLossTold = true;
    std::string note = programName;
    if (!note.empty())
        note += ": ";
    note += "cannot write to stdout";
    if (error != kEarlierError)
        note.append(" (").append(std::strerror(error)).append(")");
    writeAll(stderr, note + ": the rest of its output is dropped\n");
    return false;
}

}  // namespace

bool writeText(std::FILE* stream, std::string_view text)
{
    return told(stream, writeAll(stream, text));
}

bool flushStdout()
{
    return told(stdout, flushStream(stdout));
}

void setConsoleProgramName(const char* name)
{
    programName = name;
}
