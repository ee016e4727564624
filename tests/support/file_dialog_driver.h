#pragma once

// Drives Qt's own file dialog as a user would, for widget tests that show the
// real QtFileDialog. Header only: the test programs that include it link Qt
// Widgets and Qt Test, the support library does not.

#include "modal_window_driver.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

// Qt's own dialog, never the platform's, so that its fields can be read. The
// folders and history it remembers go to Qt's test area, not to the user's.
inline void useQtFileDialogs()
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QStandardPaths::setTestModeEnabled(true);
}

// Runs `open`, which shows a file dialog modally, and hands that dialog to
// `use` once it is up (see whileModalOpen). Returns whether a file dialog was
// shown.
inline bool whileFileDialogOpen(
    const std::function<void()>& open, const std::function<void(QFileDialog&)>& use)
{
    return whileModalOpen<QFileDialog>(open, use);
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
