#pragma once

#include "link_ports.h"
#include "progress_dialog.h"

#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// frmVerify: the verification's progress window. Its Activate runs the whole
// request, wait and comparison; "Cancel" (and the frame's close button, and
// Escape) abandons the wait.
class frmVerify final : public ProgressDialog, public VerifyWindow {
    Q_OBJECT
public:
    explicit frmVerify(QWidget* parent = nullptr);

    QPushButton* cmdCancelVerify = nullptr;
    QLabel* lblVerifyReceivingData = nullptr;
    QProgressBar* pgVerify = nullptr;

    // VerifyWindow
    void setHandlers(std::function<void()> activate, std::function<void()> cancelVerify) override;
    void setReceivingText(std::string_view text) override;
    void setProgressRange(int minimum, int maximum) override;
    void setProgressValue(int value) override;
    void showModal() override;
    void hide() override;

private:
    // The label and bar are told about every byte; they are drawn with the
    // latest values a few dozen times a second.
    void refresh();

    std::function<void()> activate_;
    std::string text_;
    int value_ = 0;
    bool stale_ = false;
    QTimer* refreshTimer_ = nullptr;
};
