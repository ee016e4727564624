// One QCoreApplication for the whole test run, for the Qt adapters' tests
// that need an event loop, ended before the program's static objects are.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class QtCoreEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[32] = "qt_core_tests";
    char* argv_[2] = { name_, nullptr };
    std::unique_ptr<QCoreApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const environment
    = ::testing::AddGlobalTestEnvironment(new QtCoreEnvironment);

} // namespace
