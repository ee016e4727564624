#include "quellmark_program.h"
#include "window_interrupts.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The settings window may be the only one shown; the program ends only by
    // "&Finish Quellmark" or the main window's close box.
    QApplication::setQuitOnLastWindowClosed(false);
    InterruptWatch watch;
    endEventLoopOnInterrupt(watch);
    QuellmarkProgram program;
    QObject::connect(&program.mainform(), &MainForm::finished, &app, &QCoreApplication::quit);
    return QApplication::exec();
}
