#pragma once

#include "download_settings.h"
#include "main_form.h"
#include "qt_file_dialog.h"
#include "qt_serial_port.h"
#include "qt_supervision_timer.h"

#include <string>

// The whole of quellmark, built in its start-up order: the settings model with
// its defaults, the baud rate, the main window's controls and engine (window
// hidden), then the settings window shown and the about box hidden. Nothing
// is read from disk and nothing is remembered between runs.
class QuellmarkProgram {
public:
    QuellmarkProgram();

    MainForm& mainform() { return mainform_; }

private:
    DownloadSettings settings_;
    std::string baudRateText_ = "9600";
    QtSerialPort COM;
    QtSupervisionTimer Timer { std::chrono::milliseconds { 2000 } };
    QtFileDialog D1;
    QtFileDialog D2;
    MainForm mainform_;
};
