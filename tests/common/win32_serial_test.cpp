// The names CreateFile takes for ports on Windows.

#include "win32_serial.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SystemPortPath, TwoDigitComPortsNeedTheDeviceNamespace)
{
    struct Case {
        std::string name;
        std::wstring path;
    };
    const Case cases[] = {
        {"COM1", L"COM1"},
        {"COM9", L"COM9"},
        {"COM10", L"\\\\.\\COM10"},
        {"com123", L"\\\\.\\com123"},
        {"\\\\.\\COM12", L"\\\\.\\COM12"},
        {"COMX1", L"COMX1"},
        {"CNCA0", L"CNCA0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(systemPortPath(c.name), c.path) << c.name;
}

}  // namespace
