/*
 * Computes the main window's layout in twips from its outer size, as plain arithmetic without Qt.
 * The size is raised to the minimum first, and the other values are derived from the raised size.
 */
#include "main_layout.h"

#include <algorithm>

namespace {

constexpr double kTerminalWidthMargin = 120;
constexpr double kTerminalHeightMargin = 2295;
constexpr double kFrameWidthMargin = 360;
constexpr double kFrameGap = 105;
// Up to this frame width the version controls keep their built positions.
constexpr double kWideFrame = 10245;
constexpr double kVersionTextFromRight = 4575;
constexpr double kVersionLabelFromRight = 5775;
constexpr double kVersionTextLeft = 5685;
constexpr double kVersionLabelLeft = 4485;

}  // namespace

double FrameTopBelowTerminal(double reportedTerminalHeight)
{
    return reportedTerminalHeight + kFrameGap;
}

MainLayout LayoutMainWindow(double outerWidth, double outerHeight)
{
    MainLayout layout;
    layout.windowWidth = std::max(outerWidth, kMinimumWindowWidth);
    layout.windowHeight = std::max(outerHeight, kMinimumWindowHeight);
    layout.terminalWidth = layout.windowWidth - kTerminalWidthMargin;
    // At the minimum height of 3000 this still leaves 705 twips, so it cannot go negative.
    layout.terminalHeight = layout.windowHeight - kTerminalHeightMargin;
    layout.frameWidth = layout.windowWidth - kFrameWidthMargin;
    layout.frameTop = FrameTopBelowTerminal(layout.terminalHeight);
    // An outer width of 12000 gives a frame of 11640, which puts the text at 7065 and the label at
    // 5865.
    if (layout.frameWidth > kWideFrame) {
        layout.versionTextLeft = layout.frameWidth - kVersionTextFromRight;
        layout.versionLabelLeft = layout.frameWidth - kVersionLabelFromRight;
    } else {
        layout.versionTextLeft = kVersionTextLeft;
        layout.versionLabelLeft = kVersionLabelLeft;
    }
    return layout;
}
