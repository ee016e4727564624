#pragma once

// Drives Qt's own file dialog as a user would, for widget tests that show the
// real QtFileDialog. Header only: the test programs that include it link Qt
// Widgets and Qt Test, the support library does not.

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

// Qt's own dialog, never the platform's, so that its fields can be read. The
// folders and history it remembers go to Qt's test area, not to the user's.
inline void useQtFileDialogs()
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QStandardPaths::setTestModeEnabled(true);
}

// Runs `open`, which shows a file dialog modally, and hands that dialog to
// `use` once it is up; `use` accepts or rejects it. Whatever is still modal
// at the deadline is rejected, so a fault fails the test instead of hanging
// it. Returns whether a file dialog was shown.
inline bool whileFileDialogOpen(
    const std::function<void()>& open, const std::function<void(QFileDialog&)>& use)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (seen || !dialog || !dialog->isVisible())
            return;
        seen = true;
        use(*dialog);
    });
    // A timer of its own: Qt does not run a timer again while its slot runs,
    // and `use` may be stuck in a window opened inside the dialog.
    const QDeadlineTimer deadline(std::chrono::seconds(20));
    QTimer watchdog;
    watchdog.setInterval(100);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal && deadline.hasExpired()) {
            ADD_FAILURE() << "a modal window is still open: " << modal->metaObject()->className();
            modal->reject();
        }
    });
    poll.start();
    watchdog.start();
    open();
    return seen;
}

// The file-name field of Qt's own dialog.
inline QLineEdit* fileNameField(QFileDialog& dialog)
{
    return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// Puts `name` into the file-name field and presses Enter.
inline void enterFileName(QFileDialog& dialog, const QString& name)
{
    QLineEdit* field = fileNameField(dialog);
    ASSERT_NE(field, nullptr);
    field->setText(name);
    QTest::keyClick(field, Qt::Key_Return);
}
