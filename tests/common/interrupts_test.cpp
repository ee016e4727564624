/*
 * Raises real signals in the test's own process and checks what the watch does with them: the
 * first is noted at once and reported later through the event loop, a second ends the process, and
 * the earlier handler returns with the watch's destruction. Signal handlers are process-wide, so
 * each watch lives in a scope of its own.
 */
#include "interrupts.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The watch reaches the event loop through a socket notifier.
QCoreApplication& application()
{
    // Static because QCoreApplication keeps references to argc and argv, which must live as long
    // as it does.
    static int argc = 1;
    static char name[] = "interrupts_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop until the watch reports, or a generous deadline.
int reported(InterruptWatch& watch)
{
    int signal = 0;
    QEventLoop loop;
    QObject::connect(&watch, &InterruptWatch::interrupted, &loop, [&](int s) {
        signal = s;
        loop.quit();
    });
    // On a timeout signal is still 0, which equals no raised signal, so the caller's check fails
    // instead of hanging.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return signal;
}

TEST(InterruptWatch, TheFirstSignalIsCaughtAndReportedInTheEventLoop)
{
    application();
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        InterruptWatch watch;
        EXPECT_EQ(InterruptWatch::caught(), 0);
        // raise() returns only after the handler has run, so caught() is checked before any event
        // loop turns.
        std::raise(signal);
        EXPECT_EQ(InterruptWatch::caught(), signal);
        EXPECT_EQ(reported(watch), signal) << InterruptWatch::signalName(signal);
    }
    // 128 plus the signal number: SIGINT is 2, giving 130.
    EXPECT_EQ(InterruptWatch::exitStatusFor(SIGINT), 130);
    EXPECT_EQ(InterruptWatch::exitStatusFor(SIGTERM), 143);
    EXPECT_EQ(InterruptWatch::exitStatusFor(SIGQUIT), 131);
    EXPECT_STREQ(InterruptWatch::signalName(SIGQUIT), "SIGQUIT");
}

TEST(InterruptWatchDeathTest, ASecondSignalEndsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    application();
    // _Exit(0) is reached only if the second signal did not end the process, and its status 0 then
    // fails the test.
    EXPECT_EXIT(
        {
            InterruptWatch watch;
            std::raise(SIGINT);
            std::raise(SIGINT);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(130), "");
    // The second signal sets the status: 128 + 15 for SIGTERM, not SIGINT's 130.
    EXPECT_EXIT(
        {
            InterruptWatch watch;
            std::raise(SIGINT);
            std::raise(SIGTERM);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(143), "");
}

TEST(InterruptWatch, HandlersGoBackWhenTheWatchGoes)
{
    struct sigaction before {};
    ::sigaction(SIGINT, nullptr, &before);
    {
        InterruptWatch watch;
        struct sigaction during {};
        ::sigaction(SIGINT, nullptr, &during);
        EXPECT_NE(during.sa_handler, before.sa_handler);
    }
    struct sigaction after {};
    ::sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
