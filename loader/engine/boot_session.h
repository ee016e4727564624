#pragma once

#include "bytes.h"
#include "download_settings.h"
#include "file_dialog.h"
#include "serial_port.h"
#include "session_log.h"
#include "session_ports.h"

#include <cstdint>
#include <memory>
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
    long lineNumber = 0;  // wide enough that long files never show negative numbers
    std::string currentLine;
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
    virtual void recordAcknowledged(long /*lineNumber*/) {}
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

struct EnginePorts {
    SerialPort& port;
    SupervisionTimer& timer;
    LogSink& log;
    MenuGate& menus;
    FileDialog& dialog;
    const DownloadSettings& settings;
    const std::string& baudRateText;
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
    // The verdict of the last session that ended (None: stopped on a fault).
    Verdict lastVerdict() const { return lastVerdict_; }
    void setListener(SessionListener* listener) { listener_ = listener; }

private:
    struct HexFile;

    // Receive-handler stages.
    void identificationStage();
    void programStage();
    void loaderStage();
    void startHexTransfer();

    void Send_currentLine();
    void lineAcknowledge();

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
    bool running_ = false;
    Verdict lastVerdict_ = Verdict::None;
    SessionListener* listener_ = nullptr;
};
