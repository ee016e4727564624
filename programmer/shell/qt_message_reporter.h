#pragma once

#include "shell_ports.h"

#include <QPointer>
#include <QWidget>

// Message boxes with an OK button over the main window.
class QtMessageReporter final : public MessageReporter {
public:
    void setParentWidget(QWidget* parent) { parent_ = parent; }
    void showMessage(const std::string& title, const std::string& text, MessageIcon icon) override;

private:
    QPointer<QWidget> parent_;
};
