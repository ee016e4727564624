/*
 * Builds the application, the shared settings, the serial port and the main window on main's
 * stack, then runs Qt's event loop, whose result becomes the exit code.
 */
#include "frm_main.h"
#include "qt_file_dialog.h"
#include "qt_message_reporter.h"
#include "qt_terminal_port.h"
#include "terminal_view.h"
#include "variables.h"
#include "window_interrupts.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Marlisk"));
    InterruptWatch watch;
    endEventLoopOnInterrupt(watch);

    Variables variables;
    auto* terminal = new TerminalView;  // owned by the window once placed in it
    QtTerminalPort port(terminal);
    QtFileDialog dialog;
    QtMessageReporter reporter;
    frmMain window(variables, port, terminal, dialog, reporter, QCoreApplication::applicationDirPath().toStdString());
    // The window takes the reporter in its constructor, so messages shown during start-up still
    // have no parent.
    reporter.setParentWidget(&window);
    return app.exec();
}
