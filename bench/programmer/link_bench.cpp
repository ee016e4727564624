// The window program's upload and verification of 1 MiB, driven through a
// port that takes and delivers bytes at once: the host's own cost per byte,
// in time and memory. Run once per case (peak memory is per process):
//   link_bench upload|verify [--windows] [--size BYTES]
// --windows uses the real frmStatus/frmVerify and the Qt event loop
// (QT_QPA_PLATFORM=offscreen works); without it the windows are no-ops.

#include "frm_status.h"
#include "frm_verify.h"
#include "instant_terminal_port.h"
#include "qt_link_adapters.h"
#include "serial.h"
#include "terminal_port.h"
#include "variables.h"
#include "file_dialog.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

class NoDialog final : public FileDialog {
public:
    void setFilter(const std::string&) override {}
    void setFileName(const std::string&) override {}
    std::string fileName() const override { return {}; }
    void setInitialDirectory(const std::string&) override {}
    void setTitle(const std::string&) override {}
    bool showOpen() override { return false; }
    bool showSave() override { return false; }
};

class NoControls final : public LinkControls {
public:
    void setConnectCaption(const std::string&) override {}
    void setUploadEnabled(bool) override {}
    void setFilePanelText(const std::string&) override {}
};

// Keeps only the latest message, which main prints as the result of a verify.
class KeptReport final : public MessageReporter {
public:
    void showMessage(const std::string&, const std::string& text, MessageIcon) override { last = text; }
    std::string last;
};

class NoPump final : public EventPump {
public:
    void processEvents() override {}
    void waitForEvents() override {}
};

// Windows that do nothing but run the handlers a user would trigger.
class ClickingStatus final : public StatusWindow {
public:
    void setHandlers(std::function<void()> ok, std::function<void()>) override { ok_ = std::move(ok); }
    void setStatusText(const std::string&) override {}
    void setProgressRange(int, int) override {}
    void setProgressValue(int) override {}
    // Runs the OK handler inside the call, so no event loop is needed. setHandlers must come
    // first: calling an empty std::function throws.
    void showModal() override { ok_(); }
    void hide() override {}

private:
    std::function<void()> ok_;
};

class BareVerify final : public VerifyWindow {
public:
    void setHandlers(std::function<void()> activate, std::function<void()>) override { activate_ = std::move(activate); }
    // Copies the characters, since a string_view does not own what it points to.
    void setReceivingText(std::string_view text) override { label.assign(text); }
    void setProgressRange(int, int) override {}
    void setProgressValue(int) override {}
    void showModal() override { activate_(); }
    void hide() override {}
    std::string label;

private:
    std::function<void()> activate_;
};

// ru_maxrss is a high-water mark, in KiB on Linux: it does not fall when memory is freed, which is
// why each case needs its own process.
long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char* argv[])
{
    std::string mode = argc > 1 ? argv[1] : "upload";
    bool windows = false;
    std::size_t size = 1048576;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--windows") == 0)
            windows = true;
        else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc)
            size = std::stoul(argv[++i]);
    }
    // Leaves room for the five leading bytes, so the whole answer is at most 1048571 + 5 = 1048576
    // bytes.
    if (mode == "verify" && size > 1048571)
        size = 1048571;

    // Declared before the windows, pump and timer: Qt widgets need a live QApplication, and locals
    // are destroyed in reverse order, so it goes last.
    std::unique_ptr<QApplication> app;
    if (windows)
        app = std::make_unique<QApplication>(argc, argv);

    const std::string path =
        (std::filesystem::temp_directory_path() / ("link_bench_" + std::to_string(::getpid()) + ".bin")).string();
    std::vector<std::uint8_t> contents(size);
    // The low byte of i * 31 repeats every 256 bytes; i >> 9 shifts the pattern by one every 512.
    // Byte 0 is 0, byte 256 is 0 again, and byte 512 is 15872 + 1, which is 1 in its low byte.
    for (std::size_t i = 0; i < size; ++i)
        contents[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(size));
    }
    const std::uint8_t leading[] = {'U', 'F', 'D', 0x0D, 0x0A};
    std::vector<std::uint8_t> answer(std::size(leading) + (mode == "verify" ? contents.size() : 0));
    std::copy(std::begin(leading), std::end(leading), answer.begin());
    if (mode == "verify")
        std::copy(contents.begin(), contents.end(), answer.begin() + std::size(leading));
    // Released before the baseline is read, but the peak already includes this copy. The final
    // figure rises above the baseline only if the run needs more than the preparation did.
    contents.clear();
    contents.shrink_to_fit();
    const long baseKiB = peakKiB();

    Variables variables;
    variables.ProgramFile = path;
    variables.BaudRate = "115200";
    InstantTerminalPort port;
    NoDialog dialog;
    NoControls controls;
    KeptReport reporter;
    ClickingStatus bareStatus;
    BareVerify bareVerify;
    NoPump noPump;
    std::unique_ptr<frmStatus> status;
    std::unique_ptr<frmVerify> verify;
    std::unique_ptr<QtEventPump> pump;
    if (windows) {
        status = std::make_unique<frmStatus>();
        verify = std::make_unique<frmVerify>();
        pump = std::make_unique<QtEventPump>();
    }
    // The answer arrives in pieces, the way a port hands them over.
    constexpr std::size_t kPiece = 4096;
    std::size_t delivered = 0;
    // Stops as soon as the port leaves capture mode and picks up at `delivered` on the next call.
    // A full-size verify takes 1048576 / 4096 = 256 pieces.
    auto feed = [&] {
        while (delivered < answer.size() && port.dataCaptureMode()) {
            const std::size_t n = std::min(kPiece, answer.size() - delivered);
            port.deliver(answer.data() + delivered, n);
            delivered += n;
        }
    };
    // Verify without an event loop: the answer comes from the wait itself.
    class FeedingPump final : public EventPump {
    public:
        // The std::function holds a copy of the lambda, but its captures are references, so every
        // copy advances the same `delivered`.
        explicit FeedingPump(std::function<void()> f) : f_(std::move(f)) {}
        void processEvents() override {}
        void waitForEvents() override { f_(); }

    private:
        std::function<void()> f_;
    } feedingPump(feed);

    // Without --windows the smart pointers are null; only the chosen branch dereferences them.
    StatusWindow& statusWindow = windows ? static_cast<StatusWindow&>(*status) : bareStatus;
    VerifyWindow& verifyWindow = windows ? static_cast<VerifyWindow&>(*verify) : bareVerify;
    EventPump& events = windows ? static_cast<EventPump&>(*pump)
        : mode == "verify"      ? static_cast<EventPump&>(feedingPump)
                                : static_cast<EventPump&>(noPump);
    Serial serial(variables, port, dialog, controls, reporter, statusWindow, verifyWindow, events);
    port.setCommHandler([&serial] { serial.SaxComm1_OnComm(); });
    port.open();

    // The click is queued, not made here: the upload call below blocks, and the event runs once an
    // event loop turns inside it.
    if (windows && mode == "upload") {
        // Click "Upload Data" once the window is up.
        QMetaObject::invokeMethod(status.get(), [&] { status->cmdOkDownload->click(); }, Qt::QueuedConnection);
    }
    std::unique_ptr<QTimer> feeder;
    if (mode == "verify") {
        if (windows) {
            feeder = std::make_unique<QTimer>();
            // A zero interval fires on each turn of the event loop, so the answer flows while the
            // verify call is waiting in one.
            feeder->setInterval(0);
            QObject::connect(feeder.get(), &QTimer::timeout, [&] {
                if (port.dataCaptureMode())
                    feed();
            });
            feeder->start();
        }
    }

    const auto start = std::chrono::steady_clock::now();
    if (mode == "upload")
        serial.cmdUpload_Click();
    else
        serial.cmdVerify_Click();
    // Taken before the file is removed, so the deletion is not timed.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::filesystem::remove(path);

    // An upload counts what the port took; a verify counts the whole answer, leading bytes
    // included.
    const std::size_t bytes = mode == "upload" ? port.written : answer.size();
    // Ten bits per byte on the line: start, eight data, stop. 1048576 bytes at 115200 baud take
    // about 91 s, so a run of 0.91 s would print about 0.0100.
    const double wire = static_cast<double>(bytes) * 10.0 / 115200.0;
    std::printf("%s%s: %zu bytes in %.3f s (%.0f ns/byte), peak memory %ld KiB (%ld KiB before the link ran)\n",
                mode.c_str(), windows ? " with Qt windows" : "", bytes, seconds, seconds * 1e9 / double(bytes),
                peakKiB(), baseKiB);
    if (mode == "verify")
        std::printf("report: %s\n", reporter.last.c_str());
    std::printf("host time / wire time at 115200: %.4f\n", seconds / wire);
    return 0;
}
