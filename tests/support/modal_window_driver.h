#pragma once

// Drives a window that a command shows modally (a file dialog, a message
// box), for widget tests that show the real one. Header only: the test
// programs that include it link Qt Widgets and Qt Test, the support library
// does not.

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

// Runs `open`, which may show a `Window` modally, and hands that window to
// `use` once it is up; `use` accepts or rejects it. Whatever is still modal
// at the deadline is rejected, so a fault fails the test instead of hanging
// it. Returns whether such a window was shown.
template<typename Window>
bool whileModalOpen(const std::function<void()>& open, const std::function<void(Window&)>& use)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* window = qobject_cast<Window*>(QApplication::activeModalWidget());
        if (seen || !window || !window->isVisible())
            return;
        seen = true;
        use(*window);
    });
    // A timer of its own: Qt does not run a timer again while its slot runs,
    // and `use` may be stuck in a window opened inside the first.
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
