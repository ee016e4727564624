#pragma once

#include "link_ports.h"
#include "recording_message_reporter.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class FakeControls : public LinkControls {
public:
    void setConnectCaption(const std::string& caption) override { captions.push_back(caption); }
    void setUploadEnabled(bool enabled) override { uploadEnabled = enabled; }
    void setFilePanelText(const std::string& text) override { filePanel = text; }

    std::vector<std::string> captions;
    bool uploadEnabled = false;
    std::string filePanel = "Filename";
};

// Pending events as a script: each call runs the test's action (a click, bytes
// from the target) with its call number. A wait that the script never ends
// stops the test instead of hanging it.
class ScriptedEventPump : public EventPump {
public:
    static constexpr int kWaitLimit = 100000;

    void processEvents() override
    {
        ++processed;
        if (onProcess)
            onProcess(processed);
    }
    void waitForEvents() override
    {
        ++waits;
        if (onWait)
            onWait(waits);
        if (waits > kWaitLimit)
            throw std::runtime_error("waiting for an event the script never brings");
    }

    std::function<void(int)> onProcess;
    std::function<void(int)> onWait;
    int processed = 0;
    int waits = 0;
};

// What the scripted progress windows share: the bar's range, checked at
// every value, and a modal showing that must end with a hide.
template <typename Window>
class FakeProgressWindow : public Window {
public:
    void setProgressRange(int min, int max) override
    {
        minimum = min;
        maximum = max;
    }
    void setProgressValue(int value) override
    {
        if (value < minimum || value > maximum)
            ADD_FAILURE() << "progress " << value << " outside " << minimum << ".." << maximum;
        progress = value;
        ++progressUpdates;
    }
    void hide() override
    {
        visible = false;
        ++hides;
    }

    int minimum = 0;
    int maximum = 100;
    int progress = 0;
    int progressUpdates = 0;
    int shows = 0;
    int hides = 0;
    bool visible = false;

protected:
    // Runs what happens while the window is shown; the real showing returns
    // only once something hid the window.
    void showModally(const char* name, const std::function<void()>& whileShown)
    {
        ++shows;
        visible = true;
        whileShown();
        if (visible) {
            ADD_FAILURE() << name << " left open: the modal showing would never end";
            visible = false;
        }
    }
};

class FakeStatusWindow : public FakeProgressWindow<StatusWindow> {
public:
    void setHandlers(std::function<void()> ok, std::function<void()> cancel) override
    {
        ok_ = std::move(ok);
        cancel_ = std::move(cancel);
    }
    void setStatusText(const std::string& text) override { statusText = text; }
    void showModal() override
    {
        showModally("frmStatus", [this] {
            if (onShow)
                onShow();
        });
    }

    void clickUploadData() { ok_(); }
    void clickCancel() { cancel_(); }

    std::function<void()> onShow;  // what the user does while it is shown
    std::string statusText = "Download Progress";

private:
    std::function<void()> ok_;
    std::function<void()> cancel_;
};

class FakeVerifyWindow : public FakeProgressWindow<VerifyWindow> {
public:
    void setHandlers(std::function<void()> activate, std::function<void()> cancel) override
    {
        activate_ = std::move(activate);
        cancel_ = std::move(cancel);
    }
    void setReceivingText(std::string_view text) override
    {
        label.assign(text);
        if (recordLabels)
            labels.push_back(label);
    }
    // The window has been shown and becomes active.
    void showModal() override { showModally("frmVerify", activate_); }

    void clickCancel() { cancel_(); }
    void activateAgain() { activate_(); }

    bool recordLabels = true;
    std::string label;
    std::vector<std::string> labels;

private:
    std::function<void()> activate_;
    std::function<void()> cancel_;
};
