// Start-up of quellmark up to the settings window on the screen, and 5000
// per-record lines appended to the log box.
// Targets: start-up under 300 ms, 5000 appends under 50 ms.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise. The
// cold start-up (QApplication, fonts and styles included) is printed once
// before the benchmarks, which then time warm start-ups.

#include "external_bus.h"
#include "log_box.h"
#include "quellmark_program.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

void StartUpToSettingsWindow(benchmark::State& state)
{
    for (auto _ : state) {
        auto program = std::make_unique<QuellmarkProgram>();
        ExternalBus* bus = program->mainform().externalBus();
        // Shown means laid out and drawn once.
        QApplication::processEvents();
        benchmark::DoNotOptimize(bus->grab());
        state.PauseTiming();
        program.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(StartUpToSettingsWindow)->Unit(benchmark::kMillisecond);

std::vector<std::string> recordLines()
{
    std::vector<std::string> lines;
    for (int n = 1; n <= 5000; ++n)
        lines.push_back("Line " + std::to_string(n) + "   ok\r\n");
    return lines;
}

// `turnEvery`: lines appended between two turns of the event loop (drawing
// included). 5000: one burst; 1: one line per turn, as the acknowledges of a
// real transfer arrive.
void appendLines(benchmark::State& state, int turnEvery)
{
    LogBox log;
    log.resize(640, 440);
    log.show();
    QApplication::processEvents();
    const std::vector<std::string> lines = recordLines();
    for (auto _ : state) {
        state.PauseTiming();
        log.replaceAll(
            "\r\n     The uC is ready for downloading the Hex-File\r\n     anywhere in the RAM ...\r\n");
        QApplication::processEvents();
        state.ResumeTiming();
        int sinceTurn = 0;
        for (const std::string& line : lines) {
            log.append(line);
            if (++sinceTurn == turnEvery) {
                QApplication::processEvents();
                sinceTurn = 0;
            }
        }
        QApplication::processEvents();
    }
    state.counters["lines"] = static_cast<double>(log.document()->blockCount());
}

void Append5000LogLines(benchmark::State& state)
{
    appendLines(state, 5000);
}
BENCHMARK(Append5000LogLines)->Unit(benchmark::kMillisecond);

void Append5000LogLinesOnePerTurn(benchmark::State& state)
{
    appendLines(state, 1);
}
BENCHMARK(Append5000LogLinesOnePerTurn)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer cold;
    cold.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        // Once per process: the application object, fonts and styles included.
        QuellmarkProgram program;
        QApplication::processEvents();
        benchmark::DoNotOptimize(program.mainform().externalBus()->grab());
        std::printf("cold start-up to the settings window: %.1f ms\n",
            static_cast<double>(cold.nsecsElapsed()) / 1e6);
    }
    QApplication::processEvents();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
