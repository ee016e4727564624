#include "boot_session.h"

#include "input_file.h"
#include "line_rate.h"
#include "loader_images.h"
#include "path_text.h"
#include "text_lines.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace {

constexpr std::uint8_t kFirstAcknowledge = 0x22;
constexpr std::uint8_t kSecondAcknowledge = 0x55;

constexpr const char* kHexFilter =
    "Intel-Hex-File C-51 (*.hex)|*.hex|Intel-Hex-File Ardel (*.h86)|*.h86|All Files (*.*)|*.*";

std::string failureText()
{
    std::string text{" Operation cancelled !"};
    text += SessionLog::kNewLine;
    text += SessionLog::kNewLine;
    text += " or Serial Port used by another application ";
    return text;
}

constexpr std::string_view kHexFileError = "     There is an error in the Hex-File !";
constexpr std::string_view kZeroByteSent = "     Sending the zero byte to the uC... ";

bool isSingleByte(const Bytes& input, std::uint8_t value)
{
    return input.size() == 1 && input[0] == value;
}

std::string upperHex(std::uint8_t value)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    if (value >= 16)
        text += kDigits[value / 16];
    text += kDigits[value % 16];
    return text;
}

std::uint8_t byteOf(unsigned field)
{
    return static_cast<std::uint8_t>(field);
}

// A data record's load address, and where its checksum field lies.
unsigned lineAddress(std::string_view line)
{
    return hexField(line, 4) * 256 + hexField(line, 6);
}

std::size_t checksumFieldOf(std::size_t count)
{
    return kTypeField + 2 + 2 * count;
}

// The standard Intel-hex checksum of a data record: the two's complement of
// the sum of count, address bytes, type 00 and data.
int dataRecordChecksum(unsigned address, const Bytes& data)
{
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF);
    for (std::uint8_t byte : data)
        sum += byte;
    return static_cast<int>((256 - sum % 256) % 256);
}

// The data bytes of a line that may take part in a merged record: a data
// record with data whose checksum field agrees with its bytes. Any other line
// goes alone, so the target's answer still exposes a corrupted line; one
// without data would only vanish from the exchange.
std::optional<Bytes> mergeableData(std::string_view line)
{
    if (hexField(line, kTypeField) != 0x00)
        return std::nullopt;
    Bytes data = recordData(line);
    if (data.empty())
        return std::nullopt;
    const auto field = static_cast<int>(hexField(line, checksumFieldOf(data.size())));
    if (field != dataRecordChecksum(lineAddress(line), data))
        return std::nullopt;
    return data;
}

// A record's 16-bit address cannot go past the end of its 64 KiB window.
constexpr std::size_t kWindowEnd = 0x10000;
constexpr std::size_t kMaxRecordData = 255;

// Before a record goes again after a wrong checksum byte, the line gets the
// time the record and its answer need on the wire, and this much more for the
// target's and an adapter's turn-around (a USB adapter holds received bytes
// up to 16 ms).
constexpr std::chrono::milliseconds kTurnaroundRoom{100};

// How long the line must stay as it is before a record of `recordBytes` goes
// again; none when the rate is not known (the full supervision period then).
std::optional<std::chrono::milliseconds> quietBeforeRetry(std::size_t recordBytes,
                                                         const std::string& baudRateText)
{
    const LineRateParse rate = parseLineRate(baudRateText);
    if (!rate.rate)
        return std::nullopt;
    const auto bits = static_cast<long long>(recordBytes + 1) * LineSettings::at(*rate.rate).bitsPerByte();
    const long long ms = (bits * 1000 + *rate.rate - 1) / *rate.rate;
    return std::chrono::milliseconds{ms} + kTurnaroundRoom;
}

std::string openError(const std::string& path)
{
    return "cannot open " + path + ": " + std::strerror(errno);
}

// The chosen file, handed to `build` as a stream: the bytes a file source
// read once, or else the file on the disk. The cause when it cannot be read
// at all; what `build` makes of it is its own affair.
template <typename Build>
std::optional<std::string> readChosenFile(FileSource* files, const std::string& path, Build build)
{
    if (files) {
        const FileContents file = files->read(path);
        if (!file.bytes)
            return file.error;
        MemoryStream in(*file.bytes);
        build(in);
        return std::nullopt;
    }
    if (isDevice(path))
        return deviceError(path);
    errno = 0;
    std::ifstream file(filePath(path), std::ios::binary);
    if (!file.is_open())
        return openError(path);
    build(file);
    return std::nullopt;
}

}  // namespace

// The hex file of an AnywhereInRam transfer, read line by line: from the
// disk, or from the bytes a file source holds.
struct BootEngine::HexFile {
    explicit HexFile(const std::string& path)
        : stream(std::make_unique<std::ifstream>(filePath(path), std::ios::binary)),
          opened(static_cast<std::ifstream&>(*stream).is_open())
    {
    }
    explicit HexFile(std::string_view bytes) : stream(std::make_unique<MemoryStream>(bytes)) {}

    std::unique_ptr<std::istream> stream;
    bool opened = true;
    LineReader lines{*stream, kHexLineKept};
};

BootEngine::BootEngine(EnginePorts ports) : ports_(ports), log_(ports.log) {}

BootEngine::~BootEngine() = default;

// ---------------------------------------------------------------------------
// Download commands

bool BootEngine::chooseFile(const char* prompt, std::string& path)
{
    FileDialog& dialog = ports_.dialog;
    dialog.setFilter(kHexFilter);
    dialog.setFileName("");

    std::string text{SessionLog::kNewLine};
    text += prompt;
    text += SessionLog::kNewLine;
    text += SessionLog::kNewLine;
    log_.replace(text);

    const bool chosen = dialog.showOpen();
    path = dialog.fileName();
    return chosen && !path.empty();
}

CommandOutcome BootEngine::mainRam__Click()
{
    if (running_)
        return {false, false, "a session is already running"};

    std::string path;
    if (!chooseFile("     Select the Main Program to be downloaded in the Internal RAM !", path))
        return commandFailed("no file chosen", true);

    session_.mode = SessionMode::InternalRam;
    ProgramImage program;
    if (const auto cause
        = readChosenFile(ports_.files, path, [&](std::istream& in) { program = buildProgramImage(in); }))
        return commandFailed(*cause);
    switch (program.outcome) {
    case ProgramImage::Outcome::Ok:
        break;
    case ProgramImage::Outcome::Empty:
        return commandFailed(path + " holds no data bytes");
    case ProgramImage::Outcome::TooLong:
        return commandFailed(path + " gives more than 65536 bytes");
    case ProgramImage::Outcome::ReadError:
        return commandFailed("cannot read " + path);
    }

    const std::uint16_t lengthField = program.lengthField();
    session_.programImage = std::move(program.image);
    log_.lineBlock({"     Main-Program-File (Internal RAM): " + path});
    session_.idReceived = false;
    session_.firstLoader = buildFirstLoader(ports_.settings.iramStart, lengthField);

    return openPortAndStart(false);
}

CommandOutcome BootEngine::main__Click()
{
    if (running_)
        return {false, false, "a session is already running"};

    std::string path;
    if (!chooseFile("     Select the Main Program to be downloaded anywhere in the RAM !", path))
        return commandFailed("no file chosen", true);

    // The file itself is read only when the second-level loader asks for it.
    session_.mode = SessionMode::AnywhereInRam;
    session_.idReceived = false;
    session_.filePath = path;
    session_.firstLoader = buildFirstLoader(ports_.settings.iramStart, kSecondLoaderLengthField);

    return openPortAndStart(true);
}

CommandOutcome BootEngine::proper__Click()
{
    if (running_)
        return {false, false, "a session is already running"};

    std::string path;
    if (!chooseFile("     Select your proper Bootstrap-File (32 bytes) !", path))
        return commandFailed("no file chosen", true);

    BootstrapImage bootstrap;
    if (const auto cause
        = readChosenFile(ports_.files, path, [&](std::istream& in) { bootstrap = buildBootstrapImage(in); }))
        return commandFailed(*cause);
    if (bootstrap.readError)
        return commandFailed("cannot read " + path);

    if (bootstrap.longer)
        log_.lineBlock({"  Your Bootstrap-File: ", path, " is longer than 32 byte !    Sending the first 32 bytes. "});
    else
        log_.lineBlock({"     Your Bootstrap-File: ", path});
    session_.firstLoader = std::move(bootstrap.image);
    session_.idReceived = false;
    session_.mode = SessionMode::ProperBootstrapFile;

    return openPortAndStart(false);
}

CommandOutcome BootEngine::openPortAndStart(bool zeroByteAsBareLine)
{
    SerialPort& port = ports_.port;
    port.setLineSettings(ports_.baudRateText + ",n,8,1");
    if (Status opened = port.open(); !opened)
        return commandFailed("cannot open " + port.portName() + ": " + opened.reason());

    if (!port.write(Bytes{0x00})) {
        // Leave the port free, so the next command can open it.
        port.close();
        return commandFailed("cannot write to the port");
    }

    if (zeroByteAsBareLine) {
        log_.bareLine(kZeroByteSent);
    } else {
        std::string text{SessionLog::kNewLine};
        text += SessionLog::kNewLine;
        text += kZeroByteSent;
        text += SessionLog::kNewLine;
        log_.appendRaw(text);
    }

    ports_.menus.setSessionMenusVisible(false);
    ports_.timer.start();
    running_ = true;
    return {true, false, {}};
}

CommandOutcome BootEngine::commandFailed(std::string cause, bool cancelled)
{
    log_.replace(failureText());
    return {false, cancelled, std::move(cause)};
}

// ---------------------------------------------------------------------------
// Receive handler

void BootEngine::COM_OnComm()
{
    if (ports_.port.commEvent() != CommEvent::Receive)
        return;
    // Outside a session the port is closed; after a stop the transfer is over
    // and only the timer's clean-up remains.
    if (!running_ || session_.stopped)
        return;
    // Before a retry: the first sending's own answer, or more noise.
    if (retryWaitsForQuiet_) {
        ports_.port.readInput();
        return;
    }

    if (!session_.idReceived)
        identificationStage();
    else if (session_.mode == SessionMode::InternalRam)
        programStage();
    else if (session_.mode == SessionMode::AnywhereInRam && session_.ackPending)
        loaderStage();
    else if (session_.mode == SessionMode::AnywhereInRam && session_.checksumPending)
        lineAcknowledge();
}

void BootEngine::identificationStage()
{
    const Bytes input = ports_.port.readInput();

    if (isSingleByte(input, 0xB5)) {
        log_.lineBlock({"     Identification byte from the Dorsa/Calix received"});
    } else if (isSingleByte(input, 0x55)) {
        log_.lineBlock({"     Identification byte from the Ardel received"});
    } else if (isSingleByte(input, 0xA5) || isSingleByte(input, 0xC5)) {
        log_.lineBlock({"     Identification byte from the Brenna received"});
    } else if (isSingleByte(input, 0x5A)) {
        log_.lineBlock({"     Identification byte from the Bootstrap Loader",
                        "     in the Eprom of the Dorsa Evaluation Kit received"});
    } else if (isSingleByte(input, 0xD5)) {
        log_.lineBlock({"     Identification byte from the Evrin Evaluation Kit received"});
    } else {
        session_.unknownId = true;
        const std::string first =
            input.empty() ? std::string{"     Unknown identification byte received !"}
                          : "     I have received the unknown identification byte:    0x" +
                                upperHex(input[0]);
        log_.framedBlock({first, "     Transmission error possible !",
                          "     however I'll try to send the 32 bytes"});
    }

    // The supervision timer keeps running from the command.
    session_.idReceived = true;
    if (!writeOrStop(session_.firstLoader))
        return;
    if (session_.mode == SessionMode::InternalRam || session_.mode == SessionMode::AnywhereInRam) {
        session_.ackPending = true;
        log_.lineBlock({"     First level loader routine sent to the uC "});
    } else {
        log_.lineBlock({"     Proper bootstrap file (32 bytes) sent to the uC "});
    }
}

void BootEngine::programStage()
{
    if (!session_.ackPending)
        return;

    const Bytes input = ports_.port.readInput();
    if (isSingleByte(input, kFirstAcknowledge)) {
        session_.ackPending = false;
        log_.lineBlock({"     The uC is ready for downloading the Hex-File",
                        "     in the Internal RAM ..."});
        ports_.timer.stop();
        if (writeOrStop(session_.programImage))
            ports_.timer.start();
    }
    // Later bytes of this session are ignored; a wrong byte leaves ackPending
    // set for the timer's verdict.
    session_.mode = SessionMode::Idle;
}

void BootEngine::loaderStage()
{
    const Bytes input = ports_.port.readInput();
    ports_.timer.stop();

    if (isSingleByte(input, kFirstAcknowledge)) {
        session_.ackPending = false;
        log_.lineBlock({"     The uC is ready for downloading the second loader routine..."});
        if (!writeOrStop(buildSecondLoader(ports_.settings)))
            return;
        if (listener_)
            listener_->secondLoaderSent(ports_.settings);
        log_.lineBlock({"     Second loader routine sent."});
        session_.ackPending = true;
        ports_.timer.start();
        ports_.menus.setSessionMenusVisible(false);
        session_.lineNumber = 1;
    } else if (isSingleByte(input, kSecondAcknowledge)) {
        session_.ackPending = false;
        session_.retryUsed = false;
        session_.eofSent = false;
        log_.lineBlock({"     The uC is ready for downloading the Hex-File",
                        "     anywhere in the RAM ..."});
        startHexTransfer();
    } else {
        ports_.timer.start();
    }
}

void BootEngine::startHexTransfer()
{
    if (ports_.files) {
        const FileContents file = ports_.files->read(session_.filePath);
        if (!file.bytes) {
            stopOnHexFileFault();
            return;
        }
        hexFile_ = std::make_unique<HexFile>(*file.bytes);
    } else {
        if (isDevice(session_.filePath)) {
            stopOnHexFileFault();
            return;
        }
        hexFile_ = std::make_unique<HexFile>(session_.filePath);
    }
    lookAhead_.reset();
    if (!hexFile_->opened || !nextHexLine(session_.currentLine)) {
        stopOnHexFileFault();
        return;
    }
    sendNewRecord();
}

// ---------------------------------------------------------------------------
// Intel-hex line transfer

void BootEngine::Send_currentLine()
{
    const RecordTransfer record = recordTransfer(session_.currentLine);
    if (!record.taken) {
        stopOnHexFileFault();
        return;
    }
    for (const Bytes& piece : record.writes)
        if (!writeOrStop(piece))
            return;
    session_.expectedChecksum = record.expectedChecksum;
    if (record.type == 0x01)
        session_.eofSent = true;
    armChecksumWait();
}

bool BootEngine::writeDataRecord(unsigned address, const Bytes& data)
{
    const Bytes countAndAddress{byteOf(static_cast<unsigned>(data.size())), byteOf(address >> 8),
                                byteOf(address & 0xFF)};
    return writeOrStop(Bytes{0x00}) && writeOrStop(countAndAddress) && writeOrStop(data);
}

void BootEngine::armChecksumWait()
{
    session_.checksumPending = true;
    session_.ackPending = false;
    ports_.timer.start();
    if (listener_)
        listener_->recordSent(session_.retryUsed);
}

// ---------------------------------------------------------------------------
// Merged records

bool BootEngine::nextHexLine(std::string& line)
{
    if (lookAhead_) {
        line = std::move(*lookAhead_);
        lookAhead_.reset();
        return true;
    }
    return hexFile_ && hexFile_->lines.next(line);
}

// The record that starts with currentLine goes out, merged with the lines
// that join it when that is asked for.
void BootEngine::sendNewRecord()
{
    merged_.reset();
    gatherMergedRecord();
    sendCurrentRecord();
}

void BootEngine::sendCurrentRecord()
{
    if (merged_)
        sendMergedRecord();
    else
        Send_currentLine();
}

// Reads lines after currentLine while each continues the data where the one
// before ended, inside the same 64 KiB window and within the size limit. The
// first line that does not join is kept for the next record. A record of one
// line is left to Send_currentLine, which sends it exactly as without merging.
void BootEngine::gatherMergedRecord()
{
    const auto limit = static_cast<std::size_t>(
        std::clamp(transferOptions_.mergeRecords, 0, static_cast<int>(kMaxRecordData)));
    if (limit < 2)
        return;  // a record of one data byte has no room for a second line
    std::optional<Bytes> first = mergeableData(session_.currentLine);
    if (!first || first->size() >= limit)
        return;

    MergedRecord record{lineAddress(session_.currentLine), std::move(*first)};
    bool joined = false;
    std::string line;
    while (record.data.size() < limit && nextHexLine(line)) {
        const std::optional<Bytes> data = mergeableData(line);
        const std::size_t end = record.address + record.data.size();
        if (!data || lineAddress(line) != end || end + data->size() > kWindowEnd ||
            record.data.size() + data->size() > limit) {
            lookAhead_ = std::move(line);
            break;
        }
        record.data.insert(record.data.end(), data->begin(), data->end());
        ++session_.lineNumber;
        joined = true;
    }
    if (joined)
        merged_ = std::move(record);
}

void BootEngine::sendMergedRecord()
{
    if (!writeDataRecord(merged_->address, merged_->data))
        return;
    session_.expectedChecksum = dataRecordChecksum(merged_->address, merged_->data);
    armChecksumWait();
}

void BootEngine::lineAcknowledge()
{
    session_.checksumPending = false;
    ports_.timer.stop();
    const Bytes input = ports_.port.readInput();
    const int received = input.empty() ? 0 : input[0];

    if (received == session_.expectedChecksum) {
        session_.retryUsed = false;
        if (!session_.eofSent) {
            const std::int64_t acknowledged = session_.lineNumber;
            log_.bareLine("Line " + std::to_string(acknowledged) + "   ok");
            ++session_.lineNumber;
            if (listener_)
                listener_->recordAcknowledged(acknowledged);
            // A file that ends without an end-of-file record is a hex-file fault.
            if (!nextHexLine(session_.currentLine)) {
                stopOnHexFileFault();
                return;
            }
            sendNewRecord();
        } else {
            log_.bareLine("     The whole file has been successfully transmitted ");
            ports_.timer.start();
            closeHexFile();
        }
    } else if (!session_.retryUsed) {
        log_.framedBlock({" A CheckSum Error occurred.   I'll try that line again ! "});
        session_.retryUsed = true;
        retryAfterQuiet();
    } else {
        log_.framedBlock({" A CheckSum Error occurred once again !   I'll stop. "});
        ports_.timer.start();
        session_.stopped = true;
        closeHexFile();
    }
}

// The wrong byte may have been a stray one on the line, ahead of the
// target's answer to the record, which is then still to come. Sent again at
// once, the record would get that answer for its own, and every later answer
// would be matched against the record after the one it belongs to. So the
// record goes again only once the line has had the time to bring that answer,
// and whatever it brings meanwhile is dropped.
void BootEngine::retryAfterQuiet()
{
    retryWaitsForQuiet_ = true;
    if (const auto quiet = quietBeforeRetry(currentRecordBytes(), ports_.baudRateText))
        ports_.timer.startFor(*quiet);
    else
        ports_.timer.start();
}

std::size_t BootEngine::currentRecordBytes() const
{
    if (merged_)
        return 4 + merged_->data.size();
    std::size_t bytes = 0;
    for (const Bytes& piece : recordTransfer(session_.currentLine).writes)
        bytes += piece.size();
    return bytes;
}

// ---------------------------------------------------------------------------
// Stops

bool BootEngine::writeOrStop(const Bytes& data)
{
    if (ports_.port.write(data))
        return true;
    stopTransfer("     Writing to the serial port failed !");
    return false;
}

void BootEngine::stopOnHexFileFault()
{
    stopTransfer(kHexFileError);
}

// Ends the session like a second checksum error: the message is in the log,
// the timer's clean-up closes the port and writes no verdict.
void BootEngine::stopTransfer(std::string_view message)
{
    log_.framedBlock({message});
    session_.stopped = true;
    closeHexFile();
    ports_.timer.stop();
    ports_.timer.start();
}

void BootEngine::closeHexFile()
{
    hexFile_.reset();
    lookAhead_.reset();
    merged_.reset();
}

// ---------------------------------------------------------------------------
// Timer handler

void BootEngine::Timer_Timer()
{
    if (!running_)
        return;
    if (retryWaitsForQuiet_) {
        retryWaitsForQuiet_ = false;
        ports_.port.readInput();
        sendCurrentRecord();
        return;
    }

    Verdict verdict = Verdict::None;
    if (!session_.stopped) {
        if (session_.ackPending) {
            verdict = Verdict::WrongAcknowledge;
            log_.framedBlock({"     Wrong acknowledge byte received from the microcontroller !"});
        } else if (session_.checksumPending) {
            verdict = Verdict::NoChecksum;
            log_.framedBlock({"     No checksum byte received from the microcontroller !"});
        } else if (session_.idReceived && session_.unknownId) {
            verdict = Verdict::UnknownIdSuccess;
            log_.framedBlock({"     The transmission can be successful.",
                              "     But the received identification bit was unknown !"});
        } else if (session_.idReceived) {
            verdict = Verdict::Success;
            log_.lineBlock({"     The transmission was successful !"});
        } else {
            verdict = Verdict::NoIdentification;
            log_.framedBlock({"     There was a transmission error ! ",
                              "      No identification byte received"});
        }
    }

    ports_.timer.stop();
    session_.mode = SessionMode::Idle;
    ports_.menus.setSessionMenusVisible(true);
    ports_.port.close();
    session_.ackPending = false;
    session_.eofSent = false;
    session_.checksumPending = false;
    session_.unknownId = false;
    session_.stopped = false;
    closeHexFile();
    retryWaitsForQuiet_ = false;

    running_ = false;
    lastVerdict_ = verdict;
    if (listener_)
        listener_->sessionEnded(verdict);
}
