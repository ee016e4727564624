#pragma once

#include <QDialog>

#include <functional>

class QCloseEvent;

// What frmStatus and frmVerify share: a fixed-size modal window whose Cancel
// button, Escape and frame close button all run one cancel handler. The
// handler decides whether and when the window hides; without one, the window
// closes as a plain dialog does.
class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProgressDialog(QWidget* parent = nullptr);

public slots:
    void reject() override;

protected:
    void setCancelHandler(std::function<void()> cancel) { cancel_ = std::move(cancel); }
    // The Cancel button's click.
    void cancel();
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> cancel_;
};
