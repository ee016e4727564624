/*
 * Routes port and timer events into the main window's engine.
 */
#include "quellmark_program.h"

// Declared last, mainform_ is destroyed before the members it references.
QuellmarkProgram::QuellmarkProgram()
    : mainform_(MainFormPorts { COM, Timer, D1, D2, settings_, baudRateText_ })
{
    COM.setCommHandler([this] { mainform_.engine().COM_OnComm(); });
    Timer.setExpiryHandler([this] { mainform_.engine().Timer_Timer(); });
    mainform_.startUp();
}
