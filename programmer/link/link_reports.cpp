/*
 * Looks up and measures the program file, compares its bytes with the flash contents received, and
 * words the results. Both comparisons run through one byte loop that stops at the first
 * difference, so a file read in pieces and one already in memory give the same outcome. A failure
 * to read travels in the outcome's failure field while equal keeps its default of true, so a
 * caller must look at the failure before asking for the report. Nothing is kept between calls.
 */
#include "link_reports.h"

#include "file_dialog.h"
#include "path_text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

LinkFileInfo FindProgramFile(const std::string& path)
{
    LinkFileInfo info;
    std::error_code error;
    const fs::file_status status = fs::status(filePath(path), error);
    // A missing file may set the error code too, but it is an ordinary answer: found stays false
    // with no failure. Only a look-up that could not be completed is reported.
    if (error && status.type() != fs::file_type::not_found) {
        info.failure = Failure{LinkCode::kFileLookup, "cannot look up " + path + ": " + error.message()};
        return info;
    }
    if (status.type() != fs::file_type::regular)
        return info;
    // The file can vanish or become unreadable after the status call, so measuring has its own
    // failure.
    const std::uintmax_t size = fs::file_size(filePath(path), error);
    if (error) {
        info.failure = Failure{LinkCode::kFileLookup, "cannot measure " + path + ": " + error.message()};
        return info;
    }
    info.found = true;
    info.length = static_cast<std::int64_t>(size);
    return info;
}

void SetUpProgramFileDialog(FileDialog& dialog)
{
    dialog.setFileName(std::string(LinkText::kDialogFileName));
    dialog.setFilter(std::string(LinkText::kDialogFilter));
    dialog.setTitle(std::string(LinkText::kDialogTitle));
}

Failure ProgramFileOpenFailure(const std::string& path)
{
    // Reads errno as it stands, so call this straight after the failed open, before another
    // library call can change it.
    return {LinkCode::kFileRead, "cannot open " + path + ": " + std::strerror(errno)};
}

Failure ProgramFileEndsEarly(const std::string& path, std::int64_t got, std::int64_t length)
{
    return {LinkCode::kFileRead, "cannot read " + path + ": it ends after " + std::to_string(got) + " of "
                                     + std::to_string(length) + " bytes"};
}

Failure TooLargeToVerify(const std::string& path, std::int64_t length)
{
    return {0, path + " has " + std::to_string(length) + " bytes; at most "
                   + std::to_string(kLargestVerifiableFile) + " bytes of flash can be verified"};
}

namespace {

// Compares the file's bytes from `done` on with the flash; false at the first
// difference, which `outcome` then holds.
bool SamePiece(VerifyOutcome& outcome, std::int64_t done, std::string_view piece, const std::uint8_t* flash,
               std::int64_t flashBytes)
{
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const std::int64_t at = done + static_cast<std::int64_t>(i);
        const auto expected = static_cast<std::uint8_t>(piece[i]);
        // A byte that never arrived cannot be equal; the window only
        // compares once all of them are in, the check keeps reads in range.
        if (at >= flashBytes || flash[at] != expected) {
            outcome.equal = false;
            // With 10 flash bytes, done 8 and a piece of 4, the first 2 bytes can match; the third
            // has at = 10 and gives position 11, received 0.
            outcome.position = at + 1;
            outcome.received = at < flashBytes ? flash[at] : 0;
            outcome.expected = expected;
            return false;
        }
    }
    return true;
}

}  // namespace

VerifyOutcome CompareFlashWithFile(const std::string& path, std::int64_t length, const std::uint8_t* flash,
                                   std::int64_t flashBytes)
{
    VerifyOutcome outcome;
    outcome.length = length;
    // Binary mode keeps the bytes unchanged where text mode would translate line ends.
    std::ifstream file(filePath(path), std::ios::binary);
    if (!file) {
        outcome.failure = ProgramFileOpenFailure(path);
        return outcome;
    }
    std::array<char, kFileChunkBytes> piece;
    std::int64_t done = 0;
    while (done < length) {
        // A length of 70000 is read as 65536 and then 4464 bytes. Bytes beyond length are never
        // read, and a length of 0 compares equal.
        const auto want = static_cast<std::streamsize>(std::min<std::int64_t>(length - done, piece.size()));
        file.read(piece.data(), want);
        // A short read means the file shrank since it was measured or the read failed.
        if (file.gcount() != want) {
            outcome.failure = ProgramFileEndsEarly(path, done + file.gcount(), length);
            return outcome;
        }
        if (!SamePiece(outcome, done, std::string_view(piece.data(), static_cast<std::size_t>(want)), flash,
                       flashBytes))
            return outcome;
        done += want;
    }
    return outcome;
}

VerifyOutcome CompareFlashWithBytes(std::string_view file, const std::uint8_t* flash, std::int64_t flashBytes)
{
    VerifyOutcome outcome;
    outcome.length = static_cast<std::int64_t>(file.size());
    SamePiece(outcome, 0, file, flash, flashBytes);
    return outcome;
}

LinkReport VerifyReport(const VerifyOutcome& outcome)
{
    if (!outcome.equal) {
        return {std::string(LinkText::kTitleVerifyError),
                "Retreived Data Not Equal To Binary File Specified\rByte[" + std::to_string(outcome.position) + "] Is "
                    + std::to_string(outcome.received) + " Should Be " + std::to_string(outcome.expected) + ".\r\r",
                MessageIcon::Stop};
    }
    // The CRs stay in the text; WithLineFeeds turns each into one LF for a terminal.
    return {std::string(LinkText::kTitleVerificationComplete),
            std::to_string(outcome.length) + " Bytes of Flash Data Verified Correct as Sent\r", MessageIcon::Information};
}

std::string WithLineFeeds(std::string text)
{
    std::replace(text.begin(), text.end(), '\r', '\n');
    return text;
}
