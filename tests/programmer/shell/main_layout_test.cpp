/*
 * Checks the arithmetic that places the main window's parts, without creating a window. Each table
 * row gives a window size and the whole layout expected from LayoutMainWindow, and one
 * parameterized test compares the two field by field. The rows sit around the points where the
 * rule changes: the minimum size and the frame width at which the version fields begin to move. A
 * separate test covers the frame's place below the terminal.
 */
#include "main_layout.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct LayoutCase {
    const char* name;
    double width, height;
    // Includes the window size itself, since the layout may correct it: 100 by 200 comes back as
    // 5000 by 3000.
    MainLayout expected;
};
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class MainWindowLayout : public testing::TestWithParam<LayoutCase> {};

// The version text stays at 5685 up to a frame width of 10245, and beyond that sits 4575 left of
// the frame's right edge: 10246 - 4575 = 5671. The label is 1200 further left, at 4471.
TEST_P(MainWindowLayout, FollowsTheWindowSize)
{
    const LayoutCase& c = GetParam();
    const MainLayout got = LayoutMainWindow(c.width, c.height);
    const MainLayout& want = c.expected;
    EXPECT_EQ(got.windowWidth, want.windowWidth);
    EXPECT_EQ(got.windowHeight, want.windowHeight);
    EXPECT_EQ(got.terminalWidth, want.terminalWidth);
    EXPECT_EQ(got.terminalHeight, want.terminalHeight);
    EXPECT_EQ(got.frameWidth, want.frameWidth);
    EXPECT_EQ(got.frameTop, want.frameTop);
    EXPECT_EQ(got.versionTextLeft, want.versionTextLeft);
    EXPECT_EQ(got.versionLabelLeft, want.versionLabelLeft);
}

// Fields: window width and height, terminal width and height, frame width and
// top, version text left, version label left.
INSTANTIATE_TEST_SUITE_P(
    Table, MainWindowLayout,
    testing::Values(
        LayoutCase{"minimum_width", 5000, 3000, {5000, 3000, 4880, 705, 4640, 810, 5685, 4485}},
        LayoutCase{"frame_10245_keeps_fixed_places", 10605, 8000, {10605, 8000, 10485, 5705, 10245, 5810, 5685, 4485}},
        LayoutCase{"frame_10246_follows_right_edge", 10606, 8000, {10606, 8000, 10486, 5705, 10246, 5810, 5671, 4471}},
        LayoutCase{"as_built", 11400, 8400, {11400, 8400, 11280, 6105, 11040, 6210, 6465, 5265}},
        LayoutCase{"too_small_snaps_to_minimum", 100, 200, {5000, 3000, 4880, 705, 4640, 810, 5685, 4485}},
        LayoutCase{"only_height_too_small", 9000, 2999, {9000, 3000, 8880, 705, 8640, 810, 5685, 4485}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// The frame top is taken from a given terminal height, not from the window height: 5700 + 105 =
// 5805.
TEST(MainWindowLayout, FrameFollowsTheReportedTerminalHeight)
{
    EXPECT_EQ(FrameTopBelowTerminal(5700), 5805);
}

}  // namespace
