#include "virtual_target_run.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

VirtualTargetRun::VirtualTargetRun(const std::string& program, std::vector<std::string> arguments)
{
    reportPath_ = directory_.file("report.json");
    arguments.insert(arguments.end(), {"--report", reportPath_});
    process_ = std::make_unique<ChildProcess>(program, arguments);
    device_ = process_->readLine(10s).value_or("");
}

VirtualTargetRun::~VirtualTargetRun()
{
    // The simulator ends before its folder goes.
    process_.reset();
}

QJsonObject VirtualTargetRun::finish()
{
    const ChildProcess::Exit exit = process_->wait(20s);
    EXPECT_TRUE(exit.exitedWith(0)) << "virtual-target did not end cleanly: code " << exit.code
                                    << (exit.timedOut ? " (timed out)" : "") << "\n"
                                    << process_->stderrText();
    return report();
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
