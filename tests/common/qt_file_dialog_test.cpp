// QtFileDialog over Qt's own dialog: a pattern in the file-name field filters
// the listing and keeps the dialog open; a file name then ends it.

#include "file_dialog_driver.h"
#include "qt_file_dialog.h"
#include "temp_folder.h"

#include <QApplication>
#include <QFileSystemModel>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace {

// Never deleted: tearing Qt down from static destructors at exit crashes.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "common_widgets_tests";
    static char* argv[] = { name, nullptr };
    static auto* app = new QApplication(argc, argv);
    (void)app;
}

// The file names the dialog lists, in order.
QStringList listed(QFileDialog& dialog)
{
    QStringList names;
    const auto* model = dialog.findChild<QFileSystemModel*>();
    if (!model)
        return { QStringLiteral("(no listing)") };
    const QModelIndex folder = model->index(dialog.directory().absolutePath());
    for (int row = 0; row < model->rowCount(folder); ++row)
        names << model->index(row, 0, folder).data().toString();
    names.sort();
    return names;
}

struct PatternCase {
    const char* name;
    bool save;
    const char* pattern; // the initial name
    const char* matching; // a file in the folder the pattern names
    const char* other; // a file it does not
    const char* chosen; // the name the user then gives
};
void PrintTo(const PatternCase& c, std::ostream* os)
{
    *os << c.name;
}

class TypedPatternTest : public ::testing::TestWithParam<PatternCase> {
protected:
    TypedPatternTest()
    {
        ensureApplication();
        useQtFileDialogs();
    }
    TempFolder folder;
};

TEST_P(TypedPatternTest, FiltersTheListingThenAFileNameEndsTheDialog)
{
    const PatternCase& c = GetParam();
    folder.write(c.matching, "m");
    folder.write(c.other, "o");
    QtFileDialog dialog;
    dialog.setFilter("All Files (*.*)|*.*");
    dialog.setFileName(c.pattern);
    dialog.setInitialDirectory(folder.path().string());

    const QStringList all = QStringList { c.matching, c.other };
    const QStringList matching = QStringList { c.matching };
    bool stayedOpen = false;
    bool shown = false;
    const auto show = [&] { shown = c.save ? dialog.showSave() : dialog.showOpen(); };
    ASSERT_TRUE(whileFileDialogOpen(show, [&](QFileDialog& open) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return listed(open) == all; }, 10000))
            << listed(open).join(' ').toStdString();
        enterFileName(open, QString::fromLatin1(c.pattern));
        stayedOpen = open.isVisible();
        EXPECT_TRUE(QTest::qWaitFor([&] { return listed(open) == matching; }, 10000))
            << listed(open).join(' ').toStdString();
        enterFileName(open, QString::fromLatin1(c.chosen));
    }));

    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(shown);
    EXPECT_EQ(dialog.fileName(), folder.file(c.chosen));
}

INSTANTIATE_TEST_SUITE_P(Dialogs, TypedPatternTest,
    ::testing::Values(PatternCase { "Save", true, "*.cfg", "board.cfg", "notes.txt", "new.cfg" },
        PatternCase { "Open", false, "*.bin", "image.bin", "image.hex", "image.bin" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
