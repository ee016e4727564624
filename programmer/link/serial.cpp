/*
 * Runs the serial link: it opens and closes the port, sends the program file in paced blocks, and
 * reads flash back to compare it with that file. Both progress windows are modal and call back
 * into this object, so a transfer or capture runs in a handler nested inside showModal. Waiting
 * loops pump events, which means clicks and comm events can arrive in the middle of a running
 * method. Flags such as transferring_, verifying_ and CaptureActive let those nested calls and the
 * waiting loops see each other's state. The received bytes and their count live in Variables,
 * filled by the comm event and read by the comparison.
 */
#include "serial.h"

#include "file_dialog.h"
#include "link_reports.h"
#include "path_text.h"
#include "serial_port.h"
#include "terminal_port.h"
#include "variables.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <limits>
#include <vector>

namespace {

// The progress bar runs to length + 1, which must still fit an int.
constexpr std::int64_t kLargestUpload = std::numeric_limits<int>::max() - 1;

std::string text(std::string_view view)
{
    return std::string(view);
}

}  // namespace

// Keeps references only, so every collaborator must outlive this object. The handlers capture
// this, so the windows must not run them after it is gone.
Serial::Serial(Variables& variables, TerminalPort& port, FileDialog& dialog, LinkControls& controls,
               MessageReporter& reporter, StatusWindow& status, VerifyWindow& verify, EventPump& events)
    : variables_(variables),
      port_(port),
      dialog_(dialog),
      controls_(controls),
      reporter_(reporter),
      status_(status),
      verify_(verify),
      events_(events)
{
    // Reserved once for the largest piece, so refilling the block during an upload needs no new
    // allocation.
    block_.reserve(kWriteBlockBytes);
    status_.setHandlers([this] { cmdOkDownload_Click(); }, [this] { cmdCancelDownload_Click(); });
    verify_.setHandlers([this] { frmVerify_Activate(); }, [this] { cmdCancelVerify_Click(); });
}

// Toggles on the port's real state, not on the button's caption, so a port that closed by itself
// is opened again by the next click.
void Serial::cmdConnect_Click()
{
    if (!port_.isOpen()) {
        const Status opened = port_.open();
        if (opened) {
            controls_.setConnectCaption(text(LinkText::kDisconnect));
            controls_.setUploadEnabled(true);
            port_.writeToLine(Bytes{0x0D});
        } else {
            reporter_.showMessage(text(LinkText::kTitleConnectionError),
                                  FormatErrorText(text(LinkText::kErrorOpeningPort) + port_.portName(),
                                                  {LinkCode::kPortOpen, opened.reason()}),
                                  MessageIcon::Stop);
        }
    } else {
        // The end of an upload may still wait in the port's queue; closing
        // would throw it away.
        DrainWriteQueue();
        port_.close();
        controls_.setConnectCaption(text(LinkText::kConnect));
        controls_.setUploadEnabled(false);
        port_.writeToDisplay(text(LinkText::kClearScreen));
    }
    port_.giveFocus();
}

// Progress resets the idle count: with 600 bytes queued, a wait that leaves 400 starts again from
// 0, while one that still leaves 600 adds 1. A closed port counts as an empty queue and ends the
// loop at once.
void Serial::DrainWriteQueue()
{
    std::int64_t queued = port_.isOpen() ? port_.bytesToWrite() : 0;
    for (int idle = 0; idle < kDrainIdleWaits && queued > 0;) {
        events_.waitForEvents();
        const std::int64_t left = port_.isOpen() ? port_.bytesToWrite() : 0;
        idle = left < queued ? 0 : idle + 1;
        queued = left;
    }
}

void Serial::SaxComm1_OnError(const std::string& reason)
{
    // An error that leaves the port open changes nothing here.
    if (port_.isOpen())
        return;
    controls_.setConnectCaption(text(LinkText::kConnect));
    controls_.setUploadEnabled(false);
    // Tested after the buttons are reset, so they show the closed port even when the message is
    // left to the upload.
    if (transferring_)
        return;
    reporter_.showMessage(
        text(LinkText::kTitleConnectionError),
        FormatErrorText(text(LinkText::kErrorOnPort) + port_.portName(), {LinkCode::kPortFailed, reason}),
        MessageIcon::Stop);
}

void Serial::cmdUpload_Click()
{
    // The dialog comes up only while no file is chosen; its answer is kept, so later uploads and
    // the verification use the same file.
    if (variables_.ProgramFile.empty()) {
        SetUpProgramFileDialog(dialog_);
        if (!dialog_.showOpen()) {
            port_.giveFocus();
            return;
        }
        variables_.ProgramFile = dialog_.fileName();
    }

    const LinkFileInfo info = FindProgramFile(variables_.ProgramFile);
    // A file that is simply absent carries no failure, so an empty one with code 0 is reported
    // instead.
    if (!info.found)
        return reportFileError(LinkText::kErrorReadingDownloadFile, info.failure.value_or(Failure{}));
    controls_.setFilePanelText(variables_.ProgramFile);
    // A copy: nothing the window does meanwhile may change the file being sent.
    const std::string path = variables_.ProgramFile;
    UploadProgramFile(path);
    port_.giveFocus();
}

void Serial::UploadProgramFile(const std::string& path)
{
    if (!port_.isOpen()) {
        // Number and settings first: they take effect at the open.
        ConfigurePort(port_, variables_);
        const Status opened = port_.open();
        if (!opened)
            return reportSendingFailure({LinkCode::kPortOpen, opened.reason()});
    }

    // Looked up here as well because this method takes any path, and the length found now fixes
    // how many bytes are sent.
    const LinkFileInfo info = FindProgramFile(path);
    if (info.failure)
        return reportSendingFailure(*info.failure);
    if (!info.found)
        return reportSendingFailure({LinkCode::kFileLookup, "cannot find " + path});
    if (info.length > kLargestUpload)
        return reportSendingFailure({LinkCode::kFileTooLarge, path + " has " + std::to_string(info.length)
                                                                  + " bytes; the most that can be sent is "
                                                                  + std::to_string(kLargestUpload)});
    // The check above makes this narrowing lossless: the largest accepted length, 2147483646,
    // fits, and so does the length + 1 used for the progress range.
    variables_.UploadLength = static_cast<std::int32_t>(info.length);

    {
        // Opened only to find an unreadable file before the window appears; the stream closes at
        // the end of this block and the transfer opens its own.
        std::ifstream probe(filePath(path), std::ios::binary);
        if (!probe)
            return reportSendingFailure(ProgramFileOpenFailure(path));
    }

    status_.setStatusText(" Download Status - [" + std::to_string(variables_.UploadLength) + " Bytes]");
    // The window's click carries no argument, so cmdOkDownload_Click takes the path from this
    // member. It must be set before the window is shown.
    uploadPath_ = path;
    status_.setProgressRange(1, variables_.UploadLength + 1);
    status_.setProgressValue(1);

    status_.showModal();

    port_.giveFocus();
}

void Serial::cmdOkDownload_Click()
{
    // The transfer is already running in an outer call of this handler.
    if (transferring_)
        return;
    transferring_ = true;
    // Cleared at the start so that an earlier success cannot be taken for this transfer's result.
    uploadComplete_ = false;
    // UploadAndVerify measures the time on the line from here.
    uploadStartedAt_ = clock_();

    // Each exit after this point goes through finish, or the flag would stay set and block later
    // uploads. Failures are reported before it, so a second click is still refused while the
    // message box is open.
    const auto finish = [this] {
        transferring_ = false;
        status_.hide();
    };

    std::ifstream file(filePath(uploadPath_), std::ios::binary);
    if (!file) {
        reportSendingFailure(ProgramFileOpenFailure(uploadPath_));
        return finish();
    }

    // The length measured before the window opened is what counts: a file that has grown since is
    // sent up to it, and one that has shrunk fails the gcount check below. A length of 0 skips the
    // loop and counts as complete.
    const std::int64_t length = variables_.UploadLength;
    std::vector<char> chunk(static_cast<std::size_t>(std::min<std::int64_t>(length, kFileChunkBytes)));
    std::int64_t sent = 0;
    while (sent < length) {
        const auto want = static_cast<std::streamsize>(std::min<std::int64_t>(length - sent, kFileChunkBytes));
        file.read(chunk.data(), want);
        if (file.gcount() != want) {
            reportSendingFailure(ProgramFileEndsEarly(uploadPath_, sent + file.gcount(), length));
            return finish();
        }
        // A chunk of 600 bytes goes out as pieces of 256, 256 and 88. A piece is written once at
        // most 4096 bytes are queued, so the queue stays within about 4352. If the port closes,
        // the wait ends too and the write is tried, so that its refusal ends the transfer.
        for (std::streamsize offset = 0; offset < want;) {
            // Keep the port's queue short, so the window stays responsive and
            // the file is never held twice in memory.
            while (port_.isOpen() && port_.bytesToWrite() > kWriteQueueBound)
                events_.waitForEvents();

            const auto piece = std::min<std::streamsize>(want - offset, kWriteBlockBytes);
            const char* begin = chunk.data() + offset;
            block_.assign(reinterpret_cast<const std::uint8_t*>(begin),
                          reinterpret_cast<const std::uint8_t*>(begin + piece));
            if (!port_.writeToLine(block_)) {
                reportSendingFailure({LinkCode::kLineWrite, "the port " + port_.portName()
                                                                + " refused the data after "
                                                                + std::to_string(sent) + " of "
                                                                + std::to_string(length)
                                                                + " bytes (closed or unplugged)"});
                return finish();
            }
            // Both counters move before events are let through, so nested handlers run with the
            // piece already accounted for.
            offset += piece;
            sent += piece;
            status_.setProgressValue(static_cast<int>(sent));
            events_.processEvents();
        }
    }
    // Complete means handed to the port; the last bytes may still be queued, which is why
    // DrainWriteQueue runs before a verification or a disconnect.
    uploadComplete_ = true;
    finish();
}

void Serial::UploadAndVerify(const std::function<void(bool)>& busy, const std::function<bool()>& stopped)
{
    // An empty stopped function counts as not stopped. The condition is asked again after each
    // wait, because events handled meanwhile may close the port or end the program.
    const auto goOn = [this, &stopped] { return port_.isOpen() && !(stopped && stopped()); };
    // cmdUpload_Click can return without the transfer handler ever running, for example when the
    // file dialog is cancelled, so the old result is cleared here too.
    uploadComplete_ = false;
    cmdUpload_Click();
    if (!uploadComplete_ || !goOn())
        return;

    if (busy)
        busy(true);
    DrainWriteQueue();
    // The line has carried the file no sooner than its time on the wire
    // after the upload began, and no sooner than the port handed over its
    // last byte.
    long rate = 0;
    const std::string& baud = variables_.BaudRate;
    // Text that does not start with a number leaves the rate at 0.
    std::from_chars(baud.data(), baud.data() + baud.size(), rate);
    const auto lineTime = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        LineSettings::at(rate).carryTime(variables_.UploadLength));
    // The later of the two moments counts. If the line needs 10 s but the queue is empty after 4
    // s, the wait ends 11 s after the start; if the queue empties only after 12 s, it ends at 13
    // s.
    const auto until = std::max(uploadStartedAt_ + lineTime, clock_()) + kSettleTime;
    while (goOn() && clock_() < until)
        events_.waitForEvents();
    if (busy)
        busy(false);
    if (goOn())
        cmdVerify_Click();
}

void Serial::cmdCancelDownload_Click()
{
    // During a transfer this only hides the window; the transfer goes on.
    status_.hide();
}

void Serial::reportSendingFailure(const Failure& failure)
{
    reportFileError(LinkText::kErrorSendingDownloadFile, failure);
}

void Serial::reportFileError(std::string_view headline, const Failure& failure)
{
    reporter_.showMessage(text(LinkText::kTitleFileError), FormatErrorText(headline, failure),
                          MessageIcon::Stop);
}

void Serial::cmdVerify_Click()
{
    variables_.FlashBytesReceived = 0;
    if (!port_.isOpen() || variables_.ProgramFile.empty())
        return;
    // A click while a verification waits cannot come from the window (it is
    // modal); refusing it keeps the one capture intact.
    if (verifying_)
        return;

    const LinkFileInfo info = FindProgramFile(variables_.ProgramFile);
    if (!info.found)
        return reportFileError(LinkText::kErrorComparisonFile, info.failure.value_or(Failure{}));
    // The stored length is capped for the 32-bit field, so 3000000000 becomes 2147483647; the
    // checks below use the exact 64-bit length.
    variables_.ProgramFileLength =
        static_cast<std::int32_t>(std::min<std::int64_t>(info.length, std::numeric_limits<std::int32_t>::max()));
    const std::int64_t length = info.length;
    if (length == 0)
        return;
    if (length > kLargestVerifiableFile)
        return reportFileError(LinkText::kErrorTooLargeToVerify, TooLargeToVerify(variables_.ProgramFile, length));

    // Load of frmVerify.
    verify_.setReceivingText(LinkText::kReceivingNone);
    verify_.setProgressRange(1, static_cast<int>(length) + 6);
    verify_.setProgressValue(1);
    // Stays true unless the wait is cancelled or the port closes, which is how frmVerify_Activate
    // knows whether to compare.
    completionMarker_ = true;

    verifying_ = true;
    // Set before showModal, since the activation arrives inside it, and cleared afterwards in case
    // the window closed without one.
    activationPending_ = true;
    verify_.showModal();
    activationPending_ = false;
    verifying_ = false;
    variables_.CaptureActive = false;

    port_.giveFocus();
}

void Serial::frmVerify_Activate()
{
    // The window raises Activate once per showing; anything more is ignored.
    if (!activationPending_)
        return;
    activationPending_ = false;
    // Capture is switched on before the request goes out, so the first bytes of the reply already
    // count towards the display and the end of the wait.
    variables_.CaptureActive = true;
    port_.enterDataCaptureMode();
    port_.writeToLine(Bytes{'U', 'F', 'D'});
    port_.writeToLine(Bytes{0x0D});

    // SaxComm1_OnComm clears the flag when enough bytes are in, and cmdCancelVerify_Click when the
    // user gives up; both run inside waitForEvents.
    while (variables_.CaptureActive) {
        if (!port_.isOpen()) {
            // The line is gone (unplugged): nothing more can arrive.
            variables_.CaptureActive = false;
            completionMarker_ = false;
            break;
        }
        events_.waitForEvents();
    }
    port_.leaveDataCaptureMode();

    if (!completionMarker_) {
        verify_.hide();
        return;
    }

    // The comparison skips the leading bytes at the start of the buffer and passes on how many
    // bytes really followed them, at least 0.
    const std::int64_t length = variables_.ProgramFileLength;
    const VerifyOutcome outcome =
        CompareFlashWithFile(variables_.ProgramFile, length, variables_.FlashBuffer.get() + kLeadingBytes,
                             std::max<std::int64_t>(0, variables_.FlashBytesReceived - kLeadingBytes));
    if (outcome.failure) {
        reportFileError(LinkText::kErrorComparisonFile, *outcome.failure);
    } else {
        const LinkReport report = VerifyReport(outcome);
        reporter_.showMessage(report.title, report.text, report.icon);
    }
    // Hidden last, so the window stays up until the user has closed the report; hiding it lets
    // showModal return.
    verify_.hide();
}

// Only sets flags: the loop in frmVerify_Activate sees them at its next turn, skips the comparison
// and hides the window.
void Serial::cmdCancelVerify_Click()
{
    variables_.CaptureActive = false;
    completionMarker_ = false;
}

void Serial::SaxComm1_OnComm()
{
    const CommEvent code = port_.commEvent();
    if (code == CommEvent::Send) {
        port_.setTransmitThreshold(0);
    } else if (code == CommEvent::Receive) {
        // Summed in 64 bits, because a length capped at the 32-bit maximum would overflow with the
        // leading bytes added.
        const std::int64_t complete = std::int64_t{variables_.ProgramFileLength} + kLeadingBytes;
        int handled = 0;
        // Empties the port even after the capture is complete. Bytes are stored whether or not a
        // capture runs; only the display depends on CaptureActive.
        while (port_.bytesWaiting() > 0) {
            const std::uint8_t byte = port_.readByte();
            // A byte that finds no room is dropped; the count stops at the end
            // of the buffer.
            if (variables_.FlashBytesReceived < static_cast<std::int64_t>(kFlashBufferSize))
                variables_.FlashBuffer[static_cast<std::size_t>(variables_.FlashBytesReceived++)] = byte;
            ++handled;
            if (variables_.CaptureActive) {
                verify_.setProgressValue(variables_.FlashBytesReceived);
                showReceivedCount();
                // A notification of 1000 bytes lets events through after bytes 250, 500, 750 and
                // 1000, so Cancel keeps working during a long burst.
                if (handled % kEventsEveryBytes == 0)
                    events_.processEvents();
            }
            if (variables_.FlashBytesReceived >= complete)
                variables_.CaptureActive = false;
        }
    }
    events_.processEvents();
}

void Serial::showReceivedCount()
{
    // Built in place: this runs for every byte received.
    static constexpr std::string_view head = "Receiving Flash Data [";
    static constexpr std::string_view tail = " Bytes]";
    std::array<char, 64> label;
    char* at = std::copy(head.begin(), head.end(), label.data());
    // The end passed to to_chars keeps 7 characters free for the tail. After the 22 of the head,
    // 35 remain for the number, more than the 20 of the longest 64-bit value.
    at = std::to_chars(at, label.data() + label.size() - tail.size(), variables_.FlashBytesReceived - kLeadingBytes).ptr;
    at = std::copy(tail.begin(), tail.end(), at);
    // The view points into the local array, so the receiver must copy the text before it returns,
    // as frmVerify does.
    verify_.setReceivingText(std::string_view(label.data(), static_cast<std::size_t>(at - label.data())));
}
