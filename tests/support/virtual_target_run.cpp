/*
 * Starts the simulator as a child process, takes its device path from its first output line and
 * turns the JSON report it leaves on disk into a Qt object. The constructor and awaitNote() read
 * the same stdout, so a line taken once is gone. report() is meant for after the simulator's end,
 * which finish() brings about.
 */
#include "virtual_target_run.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

using namespace std::chrono_literals;

VirtualTargetRun::VirtualTargetRun(const std::string& program, std::vector<std::string> arguments)
{
    reportPath_ = directory_.file("report.json");
    arguments.insert(arguments.end(), {"--report", reportPath_, "--events"});
    process_ = std::make_unique<ChildProcess>(program, arguments);
    // No line within ten seconds leaves the path empty, so a failed start shows as an empty
    // device().
    device_ = process_->readLine(10s).value_or("");
}

VirtualTargetRun::~VirtualTargetRun()
{
    // The simulator ends before its folder goes.
    process_.reset();
}

QJsonObject VirtualTargetRun::finish()
{
    if (!process_->ended())
        process_->sendSignal(SIGTERM);
    const ChildProcess::Exit exit = process_->wait(20s);
    // A failed expectation does not return, so the report is read even after an unclean end.
    EXPECT_TRUE(exit.exitedWith(0)) << "virtual-target did not end cleanly: code " << exit.code
                                    << (exit.timedOut ? " (timed out)" : "") << "\n"
                                    << process_->stderrText();
    return report();
}

bool VirtualTargetRun::awaitNote(const std::string& note, std::chrono::milliseconds timeout)
{
    // One deadline covers all lines, so other output never extends the wait. Lines that do not
    // match are dropped: notes must be awaited in the order they are said.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return false;
        const std::optional<std::string> line = process_->readLine(left);
        if (!line)
            return false;
        if (*line == note)
            return true;
    }
}

QJsonObject VirtualTargetRun::report() const
{
    QFile file(QString::fromStdString(reportPath_));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no report at " << reportPath_;
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.object();
}
