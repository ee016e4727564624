// One download of "&Main program anywhere in the RAM" through quellmark's
// main window, on the program's own port and timer, for bench/loader's
// loader_bench.py --window, which times it beside quellmark-cli's:
//   quellmark_window_download --port DEVICE --baud RATE [--merge] HEXFILE
// The items are triggered as the user picks them: the port from the "&Port "
// menu, the rate (one of the five or "&Other rate..."), "Merge &records",
// then the download with the file "chosen". The window is shown and drawn
// (offscreen unless QT_QPA_PLATFORM says otherwise). stdout gets the log as
// the window shows it, stderr the time from the click to the verdict; the
// exit status is 0 for "The transmission was successful !", else 1; 2 for a
// usage error or a download that did not start.

#include "input_file.h"
#include "log_box.h"
#include "main_form.h"
#include "preset_file_dialog.h"
#include "qt_serial_port.h"
#include "qt_supervision_timer.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

bool trigger(MainForm& mainform, const QString& name)
{
    auto* item = mainform.findChild<QAction*>(name);
    if (!item) {
        std::fprintf(stderr, "no menu item %s\n", qPrintable(name));
        return false;
    }
    item->trigger();
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::string port;
    std::string baud = "9600";
    std::string file;
    bool merge = false;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--port") && i + 1 < argc)
            port = argv[++i];
        else if (!std::strcmp(argv[i], "--baud") && i + 1 < argc)
            baud = argv[++i];
        else if (!std::strcmp(argv[i], "--merge"))
            merge = true;
        else if (file.empty() && argv[i][0] != '-')
            file = argv[i];
        else
            usage = true;
    }
    if (usage || port.empty() || file.empty()) {
        std::fprintf(
            stderr, "usage: quellmark_window_download --port DEVICE --baud RATE [--merge] HEXFILE\n");
        return 2;
    }

    DownloadSettings settings;
    std::string baudRateText = "9600";
    QtSerialPort COM;
    QtSupervisionTimer Timer { std::chrono::milliseconds { 2000 } };
    // The dialog only names the file: the window reads it itself once it is
    // chosen, for its check and the engine, as it reads a file the user picks.
    const InputFile hexFile = readInputFile(file);
    const InputFile none;
    PresetFileDialog D1(file, hexFile);
    PresetFileDialog D2(std::string {}, none);
    MainForm mainform(MainFormPorts { COM, Timer, D1, D2, settings, baudRateText });
    COM.setCommHandler([&] { mainform.engine().COM_OnComm(); });
    Timer.setExpiryHandler([&] { mainform.engine().Timer_Timer(); });
    mainform.show();

    const QString device = QString::fromStdString(port);
    mainform.setListedPorts({ { QStringLiteral("bench"), device } });
    mainform.setRateAsker([&](QWidget*, const QString&, const QString&) {
        return std::optional(QString::fromStdString(baud));
    });
    if (!trigger(mainform, QStringLiteral("port_bench")) || !trigger(mainform, QStringLiteral("otherRate_"))
        || (merge && !trigger(mainform, QStringLiteral("merge_"))))
        return 2;
    if (baudRateText != baud) {
        std::fprintf(stderr, "the rate %s was not taken\n", baud.c_str());
        return 2;
    }

    QElapsedTimer session;
    qint64 sessionNs = 0;
    QObject::connect(&mainform, &MainForm::sessionFinished, &app, [&] {
        sessionNs = session.nsecsElapsed();
        QCoreApplication::quit();
    });
    session.start();
    if (!trigger(mainform, QStringLiteral("main_")))
        return 2;
    if (!mainform.engine().running()) {
        std::fprintf(stderr, "the download did not start: %s\n",
            D1.refusal().empty() ? qPrintable(mainform.dialog().text()) : D1.refusal().c_str());
        return 2;
    }
    QApplication::exec();
    // From the click to the verdict, which comes 2000 ms after the last answer.
    std::fprintf(stderr, "session: %.1f ms\n", static_cast<double>(sessionNs) / 1e6);

    std::fputs(mainform.dialog().text().toLatin1().constData(), stdout);
    return mainform.engine().lastVerdict() == Verdict::Success ? 0 : 1;
}
