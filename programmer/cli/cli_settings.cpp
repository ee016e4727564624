#include "cli_settings.h"

#include "cli_say.h"
#include "file_access.h"
#include "link_reports.h"
#include "serial_port.h"
#include "settings_location.h"
#include "variables.h"
#include "variables_init.h"

#include <cstdio>

namespace {

// The command line has no window: any placement is accepted and ignored.
class NoWindow final : public WindowPlacement {
public:
    bool setLeft(float) override { return true; }
    bool setTop(float) override { return true; }
    bool setWidth(float) override { return true; }
    bool setHeight(float) override { return true; }
    float left() const override { return 0; }
    float top() const override { return 0; }
    float width() const override { return 0; }
    float height() const override { return 0; }
    bool isMinimised() const override { return false; }
};

// The icon is dropped; title and text go out together with LF line breaks.
class StderrReporter final : public MessageReporter {
public:
    void showMessage(const std::string& title, const std::string& text, MessageIcon) override
    {
        say(title + ": " + WithLineFeeds(text));
    }
};

}  // namespace

LinkChoice defaultLinkChoice(const std::string& appFolder, const std::string& userSettingsFolder)
{
    Variables variables;
    NoWindow window;
    StderrReporter reporter;
    ReadSettings(SettingsFileToRead(appFolder, userSettingsFolder), variables, window, reporter);
    // Must come before the values are copied below, so that the choice holds validated ones.
    ValidateSerialValues(variables);
    LinkChoice choice;
    // A named device wins; the port number counts only when the name is empty.
    choice.device = variables.SerialDevice.empty() ? SerialPort::portNameForNumber(variables.SerialPortNumber)
                                                   : variables.SerialDevice;
    choice.baudRate = variables.BaudRate;
    return choice;
}
