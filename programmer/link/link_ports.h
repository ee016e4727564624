#pragma once

#include <functional>
#include <string>
#include <string_view>

// What the link needs from the windows around it. The window program gives it
// Qt widgets behind these; tests give it scripted fakes.

// The controls of frmMain the link drives.
class LinkControls {
public:
    virtual ~LinkControls() = default;
    virtual void setConnectCaption(const std::string& caption) = 0;  // cmdConnect
    virtual void setUploadEnabled(bool enabled) = 0;                  // cmdUpload
    virtual void setFilePanelText(const std::string& text) = 0;       // StatusBar1, panel 1
};

// Lets the window handle what is pending while a handler runs its loop.
class EventPump {
public:
    virtual ~EventPump() = default;
    // Handles what is pending now and returns without waiting.
    virtual void processEvents() = 0;
    // Waits a short, bounded while for something to happen (bytes arriving or
    // leaving, a click), then handles it. For loops that wait on a state
    // another handler changes, so they do not spin.
    virtual void waitForEvents() = 0;
};

// frmStatus, the upload's progress window.
class StatusWindow {
public:
    virtual ~StatusWindow() = default;
    // Click of cmdOkDownload ("Upload Data") and of cmdCancelDownload
    // ("Cancel"); closing the window by its frame counts as Cancel.
    virtual void setHandlers(std::function<void()> okDownload, std::function<void()> cancelDownload) = 0;
    virtual void setStatusText(const std::string& text) = 0;  // lblStatus
    virtual void setProgressRange(int minimum, int maximum) = 0;
    virtual void setProgressValue(int value) = 0;  // pgStatus
    // Modal; returns once the window is hidden and no handler of it runs.
    virtual void showModal() = 0;
    virtual void hide() = 0;
};

// frmVerify, the verification's progress window.
class VerifyWindow {
public:
    virtual ~VerifyWindow() = default;
    // Activate is raised once per showing, when the window has been shown;
    // cancelVerify is the click of cmdCancelVerify, and closing the window by
    // its frame counts as that click.
    virtual void setHandlers(std::function<void()> activate, std::function<void()> cancelVerify) = 0;
    // lblVerifyReceivingData; called for every byte received, so the window
    // may draw only the latest text it was given.
    virtual void setReceivingText(std::string_view text) = 0;
    virtual void setProgressRange(int minimum, int maximum) = 0;
    virtual void setProgressValue(int value) = 0;  // pgVerify
    // Modal; returns once the window is hidden and no handler of it runs.
    virtual void showModal() = 0;
    virtual void hide() = 0;
};
