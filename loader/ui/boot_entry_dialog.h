#pragma once

#include "modem_sequence.h"

#include <QDialog>

class QLabel;
class QLineEdit;

// "Boot &entry...": the modem-line sequences run around a session, "before"
// after the port opens and before the zero byte, "after" once the session has
// ended, written as quellmark-cli's --before and --after take them. An empty
// box is no sequence. OK is refused, with the command line's reason, while a
// box does not parse.
class BootEntryDialog final : public QDialog {
    Q_OBJECT
public:
    BootEntryDialog(const QString& before, const QString& after, QWidget* parent = nullptr);

    QString beforeText() const;
    QString afterText() const;
    // Valid once the dialog has been accepted.
    const ModemSequence& before() const { return before_; }
    const ModemSequence& after() const { return after_; }

    void accept() override;

private:
    QLineEdit* beforeBox_ = nullptr;
    QLineEdit* afterBox_ = nullptr;
    QLabel* problem_ = nullptr;
    ModemSequence before_;
    ModemSequence after_;
};
