#pragma once

#include <QApplication>

// The one application object of a widget test program. It is never deleted:
// tearing Qt down from static destructors at exit crashes.
inline QApplication& testApplication()
{
    static int argc = 1;
    static char name[] = "marlisk-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
