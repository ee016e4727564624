#pragma once

#include "link_ports.h"
#include "progress_dialog.h"

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// frmStatus: the upload's progress window. "Upload Data" starts the transfer,
// "Cancel" (and the frame's close button, and Escape) dismisses it.
class frmStatus final : public ProgressDialog, public StatusWindow {
    Q_OBJECT
public:
    explicit frmStatus(QWidget* parent = nullptr);

    QPushButton* cmdOkDownload = nullptr;
    QPushButton* cmdCancelDownload = nullptr;
    QLabel* lblStatus = nullptr;
    QProgressBar* pgStatus = nullptr;

    // StatusWindow
    void setHandlers(std::function<void()> okDownload, std::function<void()> cancelDownload) override;
    void setStatusText(const std::string& text) override;
    void setProgressRange(int minimum, int maximum) override;
    void setProgressValue(int value) override;
    void showModal() override;
    void hide() override { QDialog::hide(); }

private:
    std::function<void()> okDownload_;
};
