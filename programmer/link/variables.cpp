/*
 * Allocates the zero-filled flash buffer once and hands the shared serial values to a port, the
 * optional device name after the number.
 */
#include "variables.h"

#include "terminal_port.h"

Variables::Variables() : FlashBuffer(std::make_unique<std::uint8_t[]>(kFlashBufferSize)) {}

std::string LineSettingsText(const Variables& variables)
{
    return variables.BaudRate + ",n,8,1";
}

void ConfigurePort(TerminalPort& port, const Variables& variables)
{
    port.setPortNumber(variables.SerialPortNumber);
    if (!variables.SerialDevice.empty())
        port.setPortName(variables.SerialDevice);
    port.setLineSettings(LineSettingsText(variables));
}
