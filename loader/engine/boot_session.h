#pragma once

#include "bytes.h"
#include "download_settings.h"
#include "file_dialog.h"
#include "serial_port.h"
#include "session_log.h"
#include "session_ports.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

enum class SessionMode { Idle, InternalRam, AnywhereInRam, ProperBootstrapFile };

// State of the one bootstrap session that can run at a time. Fields keep their
// values from one session to the next unless a step sets them.
struct BootSession {
    SessionMode mode = SessionMode::Idle;
    bool idReceived = false;
    bool unknownId = false;
    bool ackPending = false;
    bool checksumPending = false;
    int expectedChecksum = 0;
    bool eofSent = false;
    bool retryUsed = false;
    bool stopped = false;
    // 64 bits (long has 32 on Windows), so that long files never show
    // negative numbers. With merged records: the number of the record's last
    // file line, the one its confirmation names.
    std::int64_t lineNumber = 0;
    std::string currentLine;  // with merged records: the record's first line
    std::string filePath;
    Bytes firstLoader;
    Bytes programImage;
};

// How a session ended, as written by the timer handler.
enum class Verdict {
    None,               // stopped on a fault already in the log; clean-up only
    WrongAcknowledge,
    NoChecksum,
    UnknownIdSuccess,   // "The transmission can be successful."
    Success,            // "The transmission was successful !"
    NoIdentification,
};

// Told about progress and the end of a session (the CLI's exit status and
// progress line); the window program needs none.
class SessionListener {
public:
    virtual ~SessionListener() = default;
    virtual void recordAcknowledged(std::int64_t /*lineNumber*/) {}
    // A record went on the line (a session record counts them); `retry` when
    // it is the same record again after a wrong checksum.
    virtual void recordSent(bool /*retry*/) {}
    // The second-level loader went on the line, built from these settings.
    virtual void secondLoaderSent(const DownloadSettings& /*settings*/) {}
    virtual void sessionEnded(Verdict /*verdict*/) {}
};

// A download command that did not start a session leaves the failure text in
// the log; `cause` says precisely why, for a front end that can show more
// ("cannot open /x.hex: No such file or directory").
struct CommandOutcome {
    bool started = false;
    bool cancelled = false;  // the user cancelled the file dialog
    std::string cause;
};

// How an AnywhereInRam transfer puts the hex file on the wire; the default is
// the window program's own: every line alone.
struct TransferOptions {
    // Up to this many data bytes of consecutive, contiguous data lines whose
    // checksum field is right go out as one record, saving a turn-around per
    // line on slow adapters. 0 or 1: every line alone. Read as each record is
    // formed; values above 255 act as 255.
    int mergeRecords = 0;
};

struct EnginePorts {
    SerialPort& port;
    SupervisionTimer& timer;
    LogSink& log;
    MenuGate& menus;
    FileDialog& dialog;
    const DownloadSettings& settings;
    const std::string& baudRateText;
    // The file's bytes come from here when given; else from the disk.
    FileSource* files = nullptr;
};

// The loader's boot-loading engine: the three download commands, the receive
// handler and the timer handler. Qt-free; driven by plain calls.
class BootEngine {
public:
    explicit BootEngine(EnginePorts ports);
    ~BootEngine();

    // Download commands (menu items of "&Download Hex-File").
    CommandOutcome mainRam__Click();
    CommandOutcome main__Click();
    CommandOutcome proper__Click();

    // Serial control notification: acts only on CommEvent::Receive.
    void COM_OnComm();
    // Supervision timer expiry: verdict and clean-up.
    void Timer_Timer();

    const BootSession& session() const { return session_; }
    // From a command that started a session until the timer handler's clean-up:
    // the session holds the port and the menus are hidden.
    bool running() const { return running_; }
    // A record answered wrongly goes again once the line has been quiet.
    bool retryWaitsForQuiet() const { return retryWaitsForQuiet_; }
    // The verdict of the last session that ended (None: stopped on a fault).
    Verdict lastVerdict() const { return lastVerdict_; }
    void setListener(SessionListener* listener) { listener_ = listener; }
    void setTransferOptions(const TransferOptions& options) { transferOptions_ = options; }

private:
    struct HexFile;

    // Receive-handler stages.
    void identificationStage();
    void programStage();
    void loaderStage();
    void startHexTransfer();

    void Send_currentLine();
    void lineAcknowledge();
    void retryAfterQuiet();
    std::size_t currentRecordBytes() const;
    bool writeDataRecord(unsigned address, const Bytes& data);
    void armChecksumWait();

    // Merged records: the record that starts with currentLine takes the lines
    // that join it; it is sent, and sent again on a retry, as one piece.
    struct MergedRecord {
        unsigned address = 0;
        Bytes data;
    };
    bool nextHexLine(std::string& line);
    void sendNewRecord();
    void sendCurrentRecord();
    void gatherMergedRecord();
    void sendMergedRecord();

    // Writes one piece to the port; a refused write stops the session.
    bool writeOrStop(const Bytes& data);
    void stopOnHexFileFault();
    void stopTransfer(std::string_view message);
    void closeHexFile();

    // The steps every command shares once its file is prepared.
    CommandOutcome openPortAndStart(bool zeroByteAsBareLine);
    CommandOutcome commandFailed(std::string cause, bool cancelled = false);
    bool chooseFile(const char* prompt, std::string& path);

    EnginePorts ports_;
    SessionLog log_;
    BootSession session_;
    std::unique_ptr<HexFile> hexFile_;
    // A line read ahead that did not join the record in flight: the next
    // record's first line.
    std::optional<std::string> lookAhead_;
    // The record in flight when it holds more than one line.
    std::optional<MergedRecord> merged_;
    TransferOptions transferOptions_;
    // After a wrong checksum byte: the record goes again once the line has
    // been given time to bring what the first sending still has coming.
    bool retryWaitsForQuiet_ = false;
    bool running_ = false;
    Verdict lastVerdict_ = Verdict::None;
    SessionListener* listener_ = nullptr;
};
