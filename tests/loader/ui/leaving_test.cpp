// quellmark started and left at once, with no download before it, by each
// way out: the settings window's "OK and &Finish" or its close box, then
// "&Finish Quellmark" or the main window's close box. The program's own
// serial port, never opened, goes with it when main() ends.

#include "external_bus.h"
#include "main_form.h"
#include "quellmark_program.h"

#include <QAction>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

struct WayOut {
    const char* name;
    bool settingsCloseBox; // else "OK and &Finish"
    bool mainCloseBox; // else "&Finish Quellmark"
};
void PrintTo(const WayOut& w, std::ostream* os)
{
    *os << w.name;
}

class QuellmarkLeaving : public ::testing::TestWithParam<WayOut> { };

void trigger(QWidget& window, const char* name)
{
    auto* item = window.findChild<QAction*>(QString::fromLatin1(name));
    ASSERT_NE(item, nullptr) << name;
    item->trigger();
}

TEST_P(QuellmarkLeaving, AtOnceWithThePortNeverOpened)
{
    auto program = std::make_unique<QuellmarkProgram>();
    MainForm& mainform = program->mainform();
    QSignalSpy finished(&mainform, &MainForm::finished);
    ExternalBus* bus = mainform.externalBus();
    ASSERT_NE(bus, nullptr);
    if (GetParam().settingsCloseBox)
        EXPECT_TRUE(bus->close());
    else
        trigger(*bus, "ok_");
    ASSERT_TRUE(mainform.isVisible());
    if (GetParam().mainCloseBox)
        EXPECT_TRUE(mainform.close());
    else
        trigger(mainform, "finish_");
    EXPECT_EQ(finished.count(), 1);
    // As main() ends: the event loop has stopped at the signal, so what the
    // way out left for it never runs.
    program.reset();
}

INSTANTIATE_TEST_SUITE_P(WaysOut, QuellmarkLeaving,
    ::testing::Values(WayOut { "okThenFinishItem", false, false }, WayOut { "okThenCloseBox", false, true },
        WayOut { "settingsCloseBoxThenFinishItem", true, false }, WayOut { "bothCloseBoxes", true, true }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
