/*
 * Stands in for the main window's placement and the status bar, so settings code can run without a
 * user interface. Both fakes keep their state in public members, which tests preset before a call
 * and inspect afterwards.
 */
#pragma once

#include "recording_message_reporter.h"
#include "shell_ports.h"

#include <map>
#include <string>
#include <vector>

// A window that takes any placement but a negative size.
class FakePlacement final : public WindowPlacement {
public:
    bool setLeft(float twips) override { return set(leftTwips, twips, false); }
    bool setTop(float twips) override { return set(topTwips, twips, false); }
    bool setWidth(float twips) override { return set(widthTwips, twips, true); }
    bool setHeight(float twips) override { return set(heightTwips, twips, true); }
    float left() const override { return leftTwips; }
    float top() const override { return topTwips; }
    float width() const override { return widthTwips; }
    float height() const override { return heightTwips; }
    bool isMinimised() const override { return minimised; }

    float leftTwips = 1500;
    float topTwips = 750;
    float widthTwips = 11280;
    float heightTwips = 8115;
    bool minimised = false;

private:
    // Zero is still a valid size. A refused value leaves the field alone: setWidth(-5) returns
    // false and the width stays 11280, but setLeft(-5) is stored.
    static bool set(float& field, float value, bool size)
    {
        if (size && value < 0)
            return false;
        field = value;
        return true;
    }
};

class RecordingPanels final : public StatusPanels {
public:
    // Only the latest text of a panel is kept.
    void setPanelText(int panel, const std::string& text) override { texts[panel] = text; }
    std::map<int, std::string> texts;
};
