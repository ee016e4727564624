/*
 * Finds two port arguments that lead to one port by comparing each pair in resolved form; the
 * first match decides the refusal, which quotes them as typed.
 */
#include "command_line.h"

#include "same_port.h"
#include "serial_port.h"

std::string portGivenTwice(const std::vector<std::string>& ports)
{
    for (std::size_t i = 0; i < ports.size(); ++i)
        for (std::size_t j = i + 1; j < ports.size(); ++j)
            if (samePort(resolvePortArgument(ports[i]), resolvePortArgument(ports[j])))
                return ports[i] == ports[j] ? "--port " + ports[i] + " is given twice"
                                            : "--port " + ports[i] + " and --port " + ports[j] + " are the same port";
    return {};
}
