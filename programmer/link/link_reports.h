#pragma once

#include "messages.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class FileDialog;

// The link's texts and the comparison of the flash with the program file,
// shared by the window program and marlisk-cli.
namespace LinkText {

inline constexpr std::string_view kConnect = "Connect";
inline constexpr std::string_view kDisconnect = "Disconnect";
// ECMA-48 Erase in Display, whole display.
inline constexpr std::string_view kClearScreen = "\x1b[2J";

inline constexpr std::string_view kTitleConnectionError = "Connection Error";
inline constexpr std::string_view kTitleFileError = "File Error";
inline constexpr std::string_view kTitleVerifyError = "Verify Error";
inline constexpr std::string_view kTitleVerificationComplete = "Verification Complete";

inline constexpr std::string_view kErrorOpeningPort = "Error Opening Serial Port ";
inline constexpr std::string_view kErrorOnPort = "Error On Serial Port ";
inline constexpr std::string_view kErrorReadingDownloadFile = "Error Locating Or Reading Specified Download File";
inline constexpr std::string_view kErrorSendingDownloadFile = "Error Locating Or Sending Specified Download File";
inline constexpr std::string_view kErrorComparisonFile = "Error Locating Specified Comparison File";
inline constexpr std::string_view kErrorTooLargeToVerify = "Program File Too Large To Verify";

inline constexpr std::string_view kDialogTitle = "Open Program File";
inline constexpr std::string_view kDialogFileName = "*.bin";
inline constexpr std::string_view kDialogFilter = "(*.bin)|*.bin|(*.h86)|*.h86|(*.hex)|*.hex|(*.*)|*.*";

inline constexpr std::string_view kStatusCaption = "Upload Control";
inline constexpr std::string_view kVerifyCaption = "Verify Flash Data";
inline constexpr std::string_view kReceivingNone = "Receiving Flash Data [ 0 Bytes]";

}  // namespace LinkText

// Codes of the failures the link raises itself; the description carries the
// system's reason.
namespace LinkCode {
inline constexpr int kPortOpen = 2001;
inline constexpr int kFileLookup = 2002;
inline constexpr int kFileRead = 2003;
inline constexpr int kLineWrite = 2004;
inline constexpr int kFileTooLarge = 2005;
inline constexpr int kPortFailed = 2006;
}  // namespace LinkCode

// The monitor's five leading bytes come first, so this much flash fits the
// 1,048,576-byte buffer.
inline constexpr std::int64_t kLeadingBytes = 5;
inline constexpr std::int64_t kLargestVerifiableFile = 1048571;

// Pieces in which the program file is read, by upload and verification alike.
inline constexpr std::size_t kFileChunkBytes = 65536;

struct LinkReport {
    std::string title;
    std::string text;
    MessageIcon icon = MessageIcon::Stop;
};

// An ordinary file at the path (folders and other kinds do not count) and its
// length; a failure when the look-up or the measurement fails.
struct LinkFileInfo {
    bool found = false;
    std::int64_t length = 0;
    std::optional<Failure> failure;
};
LinkFileInfo FindProgramFile(const std::string& path);

// The open dialog for the program file, set up as Select File and Upload
// show it.
void SetUpProgramFileDialog(FileDialog& dialog);

// The program file cannot be opened, for the reason in errno.
Failure ProgramFileOpenFailure(const std::string& path);
// The program file ends after `got` of the `length` bytes it was measured at.
Failure ProgramFileEndsEarly(const std::string& path, std::int64_t got, std::int64_t length);
// The program file has more bytes than the flash image verification holds.
Failure TooLargeToVerify(const std::string& path, std::int64_t length);

// Outcome of comparing the flash contents with the program file.
struct VerifyOutcome {
    std::int64_t length = 0;     // N, bytes compared
    bool equal = true;
    std::int64_t position = 0;   // first differing byte, counted from 1
    std::uint8_t received = 0;   // r
    std::uint8_t expected = 0;   // f
    std::optional<Failure> failure;  // the file could not be read
};

// Compares the first `length` bytes of the file with `flash` (the flash
// contents, the leading bytes already skipped); `flashBytes` is how many of
// them arrived. The file is read in pieces.
VerifyOutcome CompareFlashWithFile(const std::string& path, std::int64_t length, const std::uint8_t* flash,
                                   std::int64_t flashBytes);
// The same with the file's bytes read already, all of them compared.
VerifyOutcome CompareFlashWithBytes(std::string_view file, const std::uint8_t* flash, std::int64_t flashBytes);

// "Verify Error" with the first difference, or "Verification Complete" with
// the number of bytes. Not for an outcome with a failure.
LinkReport VerifyReport(const VerifyOutcome& outcome);

// Report texts use CR (code 13) as their line break; a terminal wants LF.
std::string WithLineFeeds(std::string text);
