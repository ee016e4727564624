#pragma once

#include "bytes.h"
#include "link_ports.h"
#include "link_reports.h"
#include "messages.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class FileDialog;
class TerminalPort;
struct Variables;

// Module Serial: connecting, the program upload with frmStatus, and the flash
// verification with frmVerify and the terminal control's comm event. The
// window forwards its clicks here; long loops let pending events through the
// EventPump, so the Cancel buttons and the comm event run nested in them.
class Serial {
public:
    // Bytes handed to the port at a time during an upload, and the most that
    // may wait in the port's queue before more is written.
    static constexpr std::size_t kWriteBlockBytes = 256;
    static constexpr std::int64_t kWriteQueueBound = 4096;
    // Disconnect and the window's shut-down let queued bytes leave first;
    // they give up after this many waits in a row in which nothing left (a
    // few seconds), so a port that takes nothing more cannot hold them long.
    static constexpr int kDrainIdleWaits = 250;
    // While capturing, pending events are let through after this many bytes of
    // one notification.
    static constexpr int kEventsEveryBytes = 250;

    // After an upload the monitor ends its load once the line has been quiet
    // a while, then writes its flash: "Upload and verify" asks for the
    // verification this long after the line can have carried the last byte.
    static constexpr std::chrono::milliseconds kSettleTime{1000};

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    Serial(Variables& variables, TerminalPort& port, FileDialog& dialog, LinkControls& controls,
           MessageReporter& reporter, StatusWindow& status, VerifyWindow& verify, EventPump& events);
    Serial(const Serial&) = delete;
    Serial& operator=(const Serial&) = delete;

    // frmMain
    void cmdConnect_Click();
    void cmdUpload_Click();
    void cmdVerify_Click();
    // Upload and verify in one step: the upload as the Upload button runs it,
    // with frmStatus; once the user's upload has handed over every byte, a
    // wait until the line can have carried them at the set rate and
    // kSettleTime more; then the verification as the Verify button runs it,
    // with its report. A cancelled or failed upload, or a port closed
    // meanwhile, verifies nothing; nor does a wait that `stopped` ends (the
    // program is on its way out). `busy` is told true for the wait and false
    // after it, so the window can hold other clicks off meanwhile.
    void UploadAndVerify(const std::function<void(bool)>& busy = {}, const std::function<bool()>& stopped = {});
    // The clock of that wait; tests give a fake one.
    void setClock(Clock clock) { clock_ = std::move(clock); }
    void SaxComm1_OnComm();
    // The port failed (adapter unplugged). When that closed it, the buttons
    // show the disconnected state again and the user is told, unless an
    // upload is sending: it reports the failed write itself.
    void SaxComm1_OnError(const std::string& reason);

    // Lets the bytes still queued in the open port leave (the end of an
    // upload), handling events meanwhile; gives up after kDrainIdleWaits
    // waits without progress, so a port that takes nothing more cannot hold
    // the caller, while a slow line that still drains is waited for.
    void DrainWriteQueue();

    // Shows frmStatus for the file and returns once it has been dismissed.
    void UploadProgramFile(const std::string& path);

    // frmStatus
    void cmdOkDownload_Click();
    void cmdCancelDownload_Click();

    // frmVerify
    void frmVerify_Activate();
    void cmdCancelVerify_Click();

    // True from "Upload Data" until the last byte has been handed over.
    bool transferring() const { return transferring_; }
    // "1" from the loading of frmVerify on, "0" once it was cancelled.
    std::string_view completionMarker() const { return completionMarker_ ? "1" : "0"; }

private:
    // "File Error" boxes: the headline and the failure.
    void reportFileError(std::string_view headline, const Failure& failure);
    void reportSendingFailure(const Failure& failure);
    void showReceivedCount();

    Variables& variables_;
    TerminalPort& port_;
    FileDialog& dialog_;
    LinkControls& controls_;
    MessageReporter& reporter_;
    StatusWindow& status_;
    VerifyWindow& verify_;
    EventPump& events_;

    std::string uploadPath_;
    bool transferring_ = false;
    // The last "Upload Data" handed every byte of the file to the port.
    bool uploadComplete_ = false;
    std::chrono::steady_clock::time_point uploadStartedAt_{};
    Clock clock_ = [] { return std::chrono::steady_clock::now(); };
    Bytes block_;

    bool completionMarker_ = true;  // shown as "1", false as "0"
    bool verifying_ = false;
    bool activationPending_ = false;
};
