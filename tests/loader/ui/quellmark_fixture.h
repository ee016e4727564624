#pragma once

// The loader's windows built as the program builds them, but on a scripted
// port, a fake timer and scripted file dialogs. The QApplication comes from
// qt_application.cpp.

#include "about_form.h"
#include "external_bus.h"
#include "fake_timer.h"
#include "log_box.h"
#include "main_form.h"
#include "scripted_file_dialog.h"
#include "scripted_serial_port.h"
#include "temp_folder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Stands for a window's question with a line of text ("&Other rate...",
// "&Network port..."): keeps what was asked and gives the scripted answers in
// turn; none left is Cancel.
struct ScriptedTextAsker {
    struct Question {
        QString text;
        QString problem;
    };
    std::vector<Question> asked;
    std::vector<std::optional<QString>> answers;

    auto asker()
    {
        return [this](QWidget*, const QString& text, const QString& problem) {
            asked.push_back({ text, problem });
            if (answers.empty())
                return std::optional<QString>();
            const std::optional<QString> answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        };
    }
};

class QuellmarkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Timer.onExpiry([this] { mainform.engine().Timer_Timer(); });
        mainform.setListedPorts({});
        mainform.startUp();
    }

    ExternalBus& bus()
    {
        ExternalBus* window = mainform.externalBus();
        if (!window)
            throw std::runtime_error("the settings window is discarded");
        return *window;
    }
    QLineEdit* box(const char* name) { return bus().findChild<QLineEdit*>(QString::fromLatin1(name)); }
    QCheckBox* check(int n) { return bus().findChild<QCheckBox*>(QStringLiteral("Check%1").arg(n)); }
    QRadioButton* option(const char* name)
    {
        return bus().findChild<QRadioButton*>(QString::fromLatin1(name));
    }
    QLabel* label(const char* name) { return bus().findChild<QLabel*>(QString::fromLatin1(name)); }
    QLabel* fileLabel() { return label("fileanzeige"); }
    QLabel* banner() { return label("error_"); }
    bool bannerShown() { return !banner()->isHidden(); }
    bool fileLabelShown() { return !fileLabel()->isHidden(); }

    static QAction* item(QWidget& window, const char* name)
    {
        auto* action = window.findChild<QAction*>(QString::fromLatin1(name));
        if (!action)
            throw std::runtime_error(std::string("no menu item ") + name);
        return action;
    }
    QMenu* menu(const char* name) { return mainform.findChild<QMenu*>(QString::fromLatin1(name)); }
    bool topMenuVisible(const char* name) { return menu(name)->menuAction()->isVisible(); }
    // A menu's captions in order, "-" for a separator.
    QStringList captions(const char* name)
    {
        QStringList result;
        for (QAction* a : menu(name)->actions())
            result << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return result;
    }
    QStringList checkedItems(const char* name)
    {
        QStringList result;
        for (QAction* a : menu(name)->actions())
            if (a->isChecked())
                result << a->objectName();
        return result;
    }
    // Picks a small file in the download's file dialog and starts
    // "&Main program anywhere in the RAM".
    std::string startAnywhereSession(const std::string& contents = ":0400000001020304F2\r\n:00000001FF\r\n")
    {
        const std::string hex = writeFile("prog.hex", contents);
        D1.choose(hex);
        item(mainform, "main_")->trigger();
        return hex;
    }

    void ok() { item(bus(), "ok_")->trigger(); }
    void load(const std::string& path)
    {
        D2.choose(path);
        item(bus(), "load_")->trigger();
    }

    // Replaces a box's text by typing, as the user would.
    static void type(QLineEdit* target, const QString& text)
    {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(target, text);
        QTest::keyClick(target, Qt::Key_Tab);
    }
    static void click(QWidget* target) { QTest::mouseClick(target, Qt::LeftButton); }

    std::string writeFile(const std::string& name, const std::string& contents)
    {
        return folder.write(name, contents);
    }
    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    DownloadSettings settings;
    std::string baudRateText = "9600";
    ScriptedSerialPort COM;
    FakeTimer Timer;
    ScriptedFileDialog D1;
    ScriptedFileDialog D2;
    MainForm mainform { MainFormPorts { COM, Timer, D1, D2, settings, baudRateText } };
    TempFolder folder;
};

// A configuration line as the writer lays it out.
inline std::string cfgLine(const std::string& tagAndValue)
{
    return "\"" + tagAndValue + "\"\r\n";
}
