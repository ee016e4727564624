// The anywhere-in-RAM session from the command to the verdict, with a fuzzed
// hex file and fuzzed answers from the controller: checksum bytes (right,
// wrong, several at once, none), timer expiries, a port that starts refusing
// writes.
//
// Input: byte 0 is the identification byte, byte 1 the length L of the
// answer script, the next L bytes the script, the rest the hex file.
//
// Invariants: every record goes out as one write of its type byte and then
// the pieces its line gives (00: count and address, then the data; 02 and 04:
// one byte; 01: nothing); the expected checksum is a byte; the log is replaced
// once by the command and then only grows by the session's known texts, with
// consecutive line numbers and at most one verdict at its end; a running
// session always has its timer running; every session ends in the timer
// handler with the port closed, the menus back and the hex file closed.

#include "fuzz_support.h"

#include "boot_session.h"
#include "loader_images.h"
#include "memory_serial_port.h"

#include <dirent.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// The shared port in memory, with the fuzzer's checks: opened once, closed
// only by the timer handler, and each delivery handed to the engine at once.
class FakePort final : public MemorySerialPort {
public:
    Status open() override
    {
        if (open_)
            return Status::failure("already open");
        return MemorySerialPort::open();
    }
    void close() override
    {
        FUZZ_CHECK(inTimerHandler);
        MemorySerialPort::close();
        ++closes;
    }
    bool write(const Bytes& data) override
    {
        if (!open_ || refuse) {
            ++refused;
            return false;
        }
        writes.push_back(data);
        return MemorySerialPort::write(data);
    }

    void deliver(const Bytes& bytes, CommEvent event = CommEvent::Receive)
    {
        MemorySerialPort::deliver(bytes, event);
        engine->COM_OnComm();
    }

    BootEngine* engine = nullptr;
    std::vector<Bytes> writes;
    bool refuse = false;
    int refused = 0;
    int closes = 0;
    bool inTimerHandler = false;
};

class FakeTimer final : public SupervisionTimer {
public:
    void start() override { running = true; }
    void stop() override { running = false; }
    bool running = false;
};

class Log final : public LogSink {
public:
    void replaceAll(const std::string& text) override
    {
        ++replaces;
        this->text = text;
        appends.clear();
    }
    void append(const std::string& text) override
    {
        this->text += text;
        appends.push_back(text);
    }
    int replaces = 0;
    std::string text;
    std::vector<std::string> appends;
};

class Menus final : public MenuGate {
public:
    void setSessionMenusVisible(bool visible) override { this->visible = visible; }
    bool visible = true;
};

class Dialog final : public FileDialog {
public:
    void setFilter(const std::string&) override { }
    void setFileName(const std::string& name) override { name_ = name; }
    std::string fileName() const override { return name_; }
    void setInitialDirectory(const std::string&) override { }
    void setTitle(const std::string&) override { }
    bool showOpen() override
    {
        name_ = path;
        return true;
    }
    bool showSave() override { return false; }
    std::string path;

private:
    std::string name_;
};

int openDescriptors()
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (::readdir(dir) != nullptr)
        ++count;
    ::closedir(dir);
    return count;
}

std::string block(std::initializer_list<const char*> messages)
{
    std::string text = "\r\n";
    for (const char* m : messages)
        text += std::string(m) + "\r\n";
    return text;
}

std::string framed(std::initializer_list<std::string> messages)
{
    const std::string rule = "*************************************";
    std::string text = "\r\n" + rule + "\r\n";
    for (const std::string& m : messages)
        text += m + "\r\n";
    return text + rule + "\r\n";
}

std::string idBlock(std::uint8_t id)
{
    switch (id) {
    case 0xB5:
        return block({ "     Identification byte from the Dorsa/Calix received" });
    case 0x55:
        return block({ "     Identification byte from the Ardel received" });
    case 0xA5:
    case 0xC5:
        return block({ "     Identification byte from the Brenna received" });
    case 0x5A:
        return block({ "     Identification byte from the Bootstrap Loader",
            "     in the Eprom of the Dorsa Evaluation Kit received" });
    case 0xD5:
        return block({ "     Identification byte from the Evrin Evaluation Kit received" });
    default:
        break;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    if (id >= 16)
        hex += kDigits[id / 16];
    hex += kDigits[id % 16];
    return framed({ "     I have received the unknown identification byte:    0x" + hex,
        "     Transmission error possible !", "     however I'll try to send the 32 bytes" });
}

const std::set<std::string>& sessionTexts()
{
    static const std::set<std::string> texts {
        block({ "     First level loader routine sent to the uC " }),
        block({ "     The uC is ready for downloading the second loader routine..." }),
        block({ "     Second loader routine sent." }),
        block({ "     The uC is ready for downloading the Hex-File", "     anywhere in the RAM ..." }),
        framed({ "     There is an error in the Hex-File !" }),
        framed({ " A CheckSum Error occurred.   I'll try that line again ! " }),
        framed({ " A CheckSum Error occurred once again !   I'll stop. " }),
        framed({ "     Writing to the serial port failed !" }),
        "     The whole file has been successfully transmitted \r\n",
    };
    return texts;
}

const std::set<std::string>& verdicts()
{
    static const std::set<std::string> texts {
        framed({ "     Wrong acknowledge byte received from the microcontroller !" }),
        framed({ "     No checksum byte received from the microcontroller !" }),
        framed({ "     The transmission can be successful.",
            "     But the received identification bit was unknown !" }),
        block({ "     The transmission was successful !" }),
        framed({ "     There was a transmission error ! ", "      No identification byte received" }),
    };
    return texts;
}

// The writes a record line makes, by the table of the line transfer.
std::vector<Bytes> recordWrites(const std::string& line)
{
    const unsigned type = hexField(line, 8);
    const auto byte = [](unsigned v) { return static_cast<std::uint8_t>(v); };
    switch (type) {
    case 0x00: {
        const unsigned count = hexField(line, 2);
        Bytes data;
        for (unsigned i = 1; i <= count; ++i)
            data.push_back(byte(hexField(line, 8 + 2 * i)));
        return { Bytes { 0x00 }, Bytes { byte(count), byte(hexField(line, 4)), byte(hexField(line, 6)) },
            data };
    }
    case 0x01:
        return { Bytes { 0x01 } };
    case 0x02:
        return { Bytes { 0x02 }, Bytes { byte(hexField(line, 10)) } };
    case 0x04:
        return { Bytes { 0x04 }, Bytes { byte(hexField(line, 12)) } };
    default:
        return {};
    }
}

int expectedChecksumOf(const std::string& line)
{
    const unsigned type = hexField(line, 8);
    switch (type) {
    case 0x00:
        return static_cast<int>(hexField(line, 10 + 2 * hexField(line, 2)));
    case 0x01:
        return static_cast<int>(hexField(line, 10));
    case 0x02:
        return static_cast<int>((256 - (hexField(line, 10) + 2) % 256) % 256);
    default:
        return static_cast<int>((256 - (hexField(line, 12) + 4) % 256) % 256);
    }
}

fuzz::ScratchFile scratch("line-transfer");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t id = data[0];
    const std::size_t scriptLength = std::min<std::size_t>(data[1], size - 2);
    const std::uint8_t* script = data + 2;
    const std::string_view hexText = fuzz::asText(data + 2 + scriptLength, size - 2 - scriptLength);
    scratch.write(hexText);
    const int descriptorsBefore = openDescriptors();

    FakePort port;
    FakeTimer timer;
    Log log;
    Menus menus;
    Dialog dialog;
    dialog.path = scratch.path();
    const DownloadSettings settings;
    const std::string baud = "9600";
    BootEngine engine(EnginePorts { port, timer, log, menus, dialog, settings, baud });
    port.engine = &engine;

    const auto expire = [&] {
        if (!timer.running)
            return;
        timer.running = false;
        port.inTimerHandler = true;
        engine.Timer_Timer();
        port.inTimerHandler = false;
    };

    // The opening, answered as a working controller answers it.
    FUZZ_CHECK(engine.main__Click().started);
    FUZZ_CHECK(log.replaces == 1);
    FUZZ_CHECK(log.text
        == "\r\n     Select the Main Program to be downloaded anywhere in the RAM !\r\n\r\n"
           "     Sending the zero byte to the uC... \r\n");
    log.appends.clear();
    port.deliver(Bytes { id });
    port.deliver(Bytes { 0x22 });
    FUZZ_CHECK(port.writes.size() == 3 && port.writes[1].size() == kFirstLoaderSize
        && port.writes[2].size() == kSecondLoaderSize);
    port.deliver(Bytes { 0x55 });

    // Each record group is checked against the line the engine holds when it
    // has been written; a retry writes the same group again.
    std::size_t checkedWrites = 3;
    const auto checkNewWrites = [&] {
        if (port.writes.size() == checkedWrites)
            return;
        const std::vector<Bytes> expected = recordWrites(engine.session().currentLine);
        const std::size_t written = port.writes.size() - checkedWrites;
        FUZZ_CHECK(!expected.empty());
        // A refused write cuts the group short; nothing follows it.
        FUZZ_CHECK(written == expected.size() || (port.refused > 0 && written < expected.size()));
        for (std::size_t i = 0; i < written; ++i)
            FUZZ_CHECK(port.writes[checkedWrites + i] == expected[i]);
        if (written == expected.size()) {
            FUZZ_CHECK(engine.session().checksumPending);
            FUZZ_CHECK(engine.session().expectedChecksum >= 0 && engine.session().expectedChecksum <= 0xFF);
            FUZZ_CHECK(engine.session().expectedChecksum == expectedChecksumOf(engine.session().currentLine));
        }
        checkedWrites = port.writes.size();
    };
    const auto checkRunning = [&] {
        if (engine.running()) {
            FUZZ_CHECK(timer.running);
            FUZZ_CHECK(port.isOpen());
            FUZZ_CHECK(!menus.visible);
        }
    };
    checkNewWrites();
    checkRunning();

    for (std::size_t i = 0; i < scriptLength && engine.running(); ++i) {
        const std::uint8_t op = script[i];
        const auto expected = static_cast<std::uint8_t>(engine.session().expectedChecksum);
        const auto next = [&]() -> std::uint8_t { return i + 1 < scriptLength ? script[++i] : 0; };
        switch (op & 7) {
        case 0:
        case 1:
        case 2:
            for (int n = 0; n <= (op >> 3) && engine.running(); ++n) {
                port.deliver(Bytes { static_cast<std::uint8_t>(engine.session().expectedChecksum) });
                checkNewWrites();
                checkRunning();
            }
            break;
        case 3:
            port.deliver(Bytes { next() });
            break;
        case 4:
            port.deliver(Bytes { expected, next() });
            break;
        case 5:
            expire();
            break;
        case 6:
            port.refuse = true;
            break;
        default:
            port.deliver(Bytes {}, (op & 8) ? CommEvent::Send : CommEvent::Receive);
            break;
        }
        checkNewWrites();
        checkRunning();
    }
    // The controller falls silent: only the timer is left.
    for (int n = 0; n < 3 && engine.running(); ++n)
        expire();

    FUZZ_CHECK(!engine.running());
    FUZZ_CHECK(!port.isOpen() && port.closes == 1);
    FUZZ_CHECK(menus.visible);
    FUZZ_CHECK(!timer.running);
    FUZZ_CHECK(openDescriptors() == descriptorsBefore);

    // The log: the command's text, then only known appends.
    FUZZ_CHECK(log.replaces == 1);
    FUZZ_CHECK(!log.appends.empty() && log.appends[0] == idBlock(id));
    long lineNumber = 1;
    int verdictCount = 0;
    for (std::size_t k = 1; k < log.appends.size(); ++k) {
        const std::string& a = log.appends[k];
        if (a == "Line " + std::to_string(lineNumber) + "   ok\r\n") {
            ++lineNumber;
        } else if (verdicts().count(a) != 0) {
            ++verdictCount;
            FUZZ_CHECK(k + 1 == log.appends.size());
        } else {
            FUZZ_CHECK(sessionTexts().count(a) != 0);
        }
    }
    FUZZ_CHECK(verdictCount <= 1);
    FUZZ_CHECK((verdictCount == 1) == (engine.lastVerdict() != Verdict::None));

    // After the end the port is closed; a late byte changes nothing.
    const std::size_t writesAtEnd = port.writes.size();
    const std::string logAtEnd = log.text;
    port.deliver(Bytes { 0x00 });
    FUZZ_CHECK(port.writes.size() == writesAtEnd && log.text == logAtEnd);
    return 0;
}
