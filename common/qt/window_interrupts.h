#pragma once

#include "interrupts.h"

#include <QCoreApplication>

// A window program ends on SIGINT, SIGTERM, SIGHUP or SIGQUIT as its own way
// out ends: the event loop returns 128 + the signal, and main() then lets the
// windows and the port go, which closes the port and removes its lock file.
// The signal's default action would end the process with the lock file left.
inline void endEventLoopOnInterrupt(InterruptWatch& watch)
{
    QObject::connect(&watch, &InterruptWatch::interrupted, QCoreApplication::instance(),
                     [](int signal) { QCoreApplication::exit(InterruptWatch::exitStatusFor(signal)); });
}
