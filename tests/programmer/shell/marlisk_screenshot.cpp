// Renders Marlisk's main window at its built size and at its minimum size,
// with a short monitor session in the terminal, into PNG files for the docs.
// Usage: marlisk_screenshot OUTPUT_FOLDER

#include "frm_main.h"
#include "qt_message_reporter.h"
#include "qt_terminal_port.h"
#include "scripted_file_dialog.h"
#include "temp_folder.h"
#include "terminal_view.h"
#include "variables.h"

#include <QApplication>
#include <QPixmap>

#include <cstdio>

// Returns 0 when both pictures are written, 1 when one cannot be saved and 2 for a wrong number of
// arguments.
int main(int argc, char* argv[])
{
    // Qt takes the options it knows out of argc and argv, so the arguments are counted after this.
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: marlisk_screenshot OUTPUT_FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);

    TempFolder folder;
    // The size matches the 65536 in the terminal text below, so the status bar and the session
    // agree in the picture.
    folder.write("firmware.bin", std::string(65536, '\xFF'));
    // Must be written before the window is built, since the window reads it then.
    folder.write("Marlisk.ini", "[CONFIGURATION]\nSerial Port=1\nBaud Rate=115200\nLast File=" + folder.file("firmware.bin") + "\n");

    Variables variables;
    auto* terminal = new TerminalView;
    QtTerminalPort port(terminal);
    ScriptedFileDialog dialog;
    QtMessageReporter reporter;
    frmMain window(variables, port, terminal, dialog, reporter, folder.folder());

    // Goes straight to the display, so no device is needed. The escape sequences turn on bold and
    // green and reset them.
    port.writeToDisplay("\r\n> \r\n> LOAD\r\nREADY\r\n\r\nOK 65536\r\n> ERASE\r\n"
                        "\x1b[1mErasing flash...\x1b[0m \x1b[32mdone\x1b[0m\r\n> LOAD\r\nREADY\r\n\r\nOK 65536\r\n> ");
    const auto shoot = [&](const char* name) {
        // Handling one event can post another, such as a repaint after a resize, so a few rounds
        // are run before the picture is taken.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        const QString path = out + QLatin1Char('/') + QLatin1String(name);
        if (!window.grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return false;
        }
        std::printf("%s %dx%d\n", qPrintable(path), window.width(), window.height());
        return true;
    };
    if (!shoot("marlisk-main.png"))
        return 1;
    // Far below the minimum on purpose: the window corrects itself, and the printed size is the
    // one it settled on.
    window.resize(1, 1);
    if (!shoot("marlisk-min.png"))
        return 1;
    return 0;
}
