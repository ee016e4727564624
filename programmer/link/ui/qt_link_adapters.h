#pragma once

#include "link_ports.h"

#include <QPointer>

class QLabel;
class QPushButton;
class QTimer;

// The Qt event loop behind EventPump.
class QtEventPump final : public EventPump {
public:
    QtEventPump();
    ~QtEventPump() override;
    void processEvents() override;
    void waitForEvents() override;

private:
    QTimer* wake_;
};

// cmdConnect, cmdUpload and the status bar's file panel of frmMain.
class QtLinkControls final : public LinkControls {
public:
    QtLinkControls(QPushButton* cmdConnect, QPushButton* cmdUpload, QLabel* filePanel);
    void setConnectCaption(const std::string& caption) override;
    void setUploadEnabled(bool enabled) override;
    void setFilePanelText(const std::string& text) override;

private:
    QPointer<QPushButton> connect_;
    QPointer<QPushButton> upload_;
    QPointer<QLabel> filePanel_;
};
