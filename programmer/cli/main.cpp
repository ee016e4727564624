// marlisk-cli: upload, verify and a plain terminal to the flash monitor, for
// scripts and production lines.

#include "cli_link.h"
#include "cli_options.h"
#include "cli_settings.h"
#include "serial_port.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const CliParse parsed = ParseCliArguments(arguments);
    if (!parsed.options) {
        std::fprintf(stderr, "marlisk-cli: %s\n%s", parsed.error.c_str(), CliUsage().c_str());
        return CliExit::kError;
    }
    const CliOptions& options = *parsed.options;
    if (options.help) {
        std::fputs(CliUsage().c_str(), stdout);
        return CliExit::kOk;
    }

    QCoreApplication app(argc, argv);
    LinkChoice link = DefaultLinkChoice(QCoreApplication::applicationDirPath().toStdString());
    if (options.port)
        link.device = resolvePortArgument(*options.port);
    if (options.baud)
        link.baudRate = *options.baud;

    switch (options.command) {
    case CliCommand::Upload: return RunUpload(options, link);
    case CliCommand::Verify: return RunVerify(options, link);
    case CliCommand::Terminal: return RunTerminal(options, link);
    }
    return CliExit::kError;
}
