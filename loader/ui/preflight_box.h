#pragma once

#include "hex_check.h"

#include <QDialog>

#include <string>

class QPushButton;
class QTextEdit;

// The question a download command asks when the pre-flight check finds
// something in its file: the findings in the command line's words, at most
// the first 20 and a line for the rest, in a list that scrolls when they are
// many, with "Continue" (the default) and "Cancel" (also Esc).
class PreflightBox final : public QDialog {
    Q_OBJECT
public:
    PreflightBox(const std::string& path, const HexCheck& check, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTextEdit* findings_ = nullptr;
    QPushButton* continue_ = nullptr;
};

// Shows the box modally; true for "Continue".
bool confirmDespiteFindings(QWidget* parent, const std::string& path, const HexCheck& check);
