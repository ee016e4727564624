// Host time per record of an AnywhereInRam transfer: from the checksum byte
// handed to the receive handler to the next record's writes handed to the
// port. The port, timer, log and menus do no work of their own, so the figure
// is the engine's alone (record parsing, log line, file reading).
//
// Run: engine_bench [--benchmark_repetitions=5]; time per iteration = per record.

#include "boot_session.h"
#include "memory_serial_port.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

class NullTimer : public SupervisionTimer {
public:
    void start() override {}
    void stop() override {}
};

class CountingLog : public LogSink {
public:
    void replaceAll(const std::string& text) override { chars = text.size(); }
    void append(const std::string& text) override { chars += text.size(); }
    std::size_t chars = 0;
};

class NullMenus : public MenuGate {
public:
    void setSessionMenusVisible(bool) override {}
};

class FixedDialog : public FileDialog {
public:
    explicit FixedDialog(std::string path) : path_(std::move(path)) {}
    void setFilter(const std::string&) override {}
    void setFileName(const std::string&) override {}
    std::string fileName() const override { return path_; }
    void setInitialDirectory(const std::string&) override {}
    void setTitle(const std::string&) override {}
    bool showOpen() override { return true; }
    bool showSave() override { return true; }

private:
    std::string path_;
};

// 64 KiB in 16-byte data records, as the line benchmark sends.
std::string writeHexFile(int records)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path()
        / ("engine_bench_records_" + std::to_string(::getpid()) + ".hex");
    std::ofstream out(path, std::ios::binary);
    char line[64];
    for (int r = 0; r < records; ++r) {
        const unsigned address = static_cast<unsigned>(r * 16) & 0xFFFF;
        unsigned sum = 16 + (address >> 8) + (address & 0xFF);
        int n = std::snprintf(line, sizeof line, ":10%04X00", address);
        for (unsigned i = 0; i < 16; ++i) {
            const unsigned v = (static_cast<unsigned>(r) + i * 7) & 0xFF;
            sum += v;
            n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%02X", v);
        }
        std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%02X\r\n", (256 - sum % 256) % 256);
        out << line;
    }
    out << ":00000001FF\r\n";
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    return path.string();
}

struct Bench {
    explicit Bench(const std::string& path) : dialog(path) {}

    void deliver(std::uint8_t byte)
    {
        port.deliver(Bytes(1, byte));
        engine.COM_OnComm();
    }

    // A new session up to the first record sent.
    void startTransfer()
    {
        if (engine.running())
            engine.Timer_Timer();
        if (!engine.main__Click().started)
            throw std::runtime_error("session did not start");
        deliver(0xC5);
        deliver(0x22);
        deliver(0x55);
        if (!engine.session().checksumPending)
            throw std::runtime_error("transfer did not start");
    }

    MemorySerialPort port;
    NullTimer timer;
    CountingLog log;
    NullMenus menus;
    FixedDialog dialog;
    DownloadSettings settings;
    std::string baudRateText = "115200";
    BootEngine engine{EnginePorts{port, timer, log, menus, dialog, settings, baudRateText}};
};

void BM_DataRecordAcknowledge(benchmark::State& state)
{
    // Removed again when the benchmark ends.
    static const struct HexFile {
        std::string path = writeHexFile(4096);
        ~HexFile()
        {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    } file;
    Bench bench(file.path);
    bench.startTransfer();

    for (auto _ : state) {
        if (bench.engine.session().eofSent) {
            state.PauseTiming();
            bench.startTransfer();
            state.ResumeTiming();
        }
        bench.deliver(static_cast<std::uint8_t>(bench.engine.session().expectedChecksum));
    }
    if (bench.engine.session().stopped)
        state.SkipWithError("transfer stopped");
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes_per_record"] =
        benchmark::Counter(static_cast<double>(bench.port.bytesWritten) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_DataRecordAcknowledge);

}  // namespace

BENCHMARK_MAIN();
