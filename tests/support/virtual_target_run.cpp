#include "virtual_target_run.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <stdlib.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path makeTempDir(const char* stem)
{
    std::string pattern = (fs::path(::testing::TempDir()) / (std::string(stem) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed for " + pattern);
    return pattern;
}

}  // namespace

VirtualTargetRun::VirtualTargetRun(const std::string& program, std::vector<std::string> arguments)
    : directory_(makeTempDir("vt"))
{
    reportPath_ = (directory_ / "report.json").string();
    arguments.insert(arguments.end(), {"--report", reportPath_});
    process_ = std::make_unique<ChildProcess>(program, arguments);
    device_ = process_->readLine(10s).value_or("");
}

VirtualTargetRun::~VirtualTargetRun()
{
    process_.reset();
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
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

TempDir::TempDir() : path_(makeTempDir("tmp")) {}

TempDir::~TempDir()
{
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& contents) const
{
    const fs::path file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out << contents;
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
    return file.string();
}
