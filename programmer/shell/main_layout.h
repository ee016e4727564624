#pragma once

// Where the main window's controls go for a given outer window size. All
// values are twips; the terminal sits at the client area's top left, the
// frame's top is relative to the client area, the version label and text are
// placed relative to the frame.
struct MainLayout {
    // Outer size after the minimum-size rule; differs from the input when the
    // window must be enlarged.
    double windowWidth = 0;
    double windowHeight = 0;
    double terminalWidth = 0;
    double terminalHeight = 0;
    double frameWidth = 0;
    double frameTop = 0;
    double versionTextLeft = 0;
    double versionLabelLeft = 0;
};

inline constexpr double kMinimumWindowWidth = 5000;
inline constexpr double kMinimumWindowHeight = 3000;

MainLayout LayoutMainWindow(double outerWidth, double outerHeight);

// The frame sits this far below the terminal's height as the terminal reports
// it (which may differ from the height asked for by rounding).
double FrameTopBelowTerminal(double reportedTerminalHeight);
