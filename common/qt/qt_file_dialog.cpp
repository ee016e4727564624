#include "qt_file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QStringList>

namespace {

// "A (*.a)|*.a|B|*.b" becomes "A (*.a);;B (*.b)".
QString qtFilter(const std::string& filter)
{
    const QStringList parts = QString::fromLatin1(filter.c_str()).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const QString pattern = parts[i + 1];
        // Qt reads the patterns from the parentheses; add them where the
        // description does not already show exactly this pattern.
        if (!description.contains(QLatin1Char('(') + pattern + QLatin1Char(')')))
            description += QStringLiteral(" (") + pattern + QLatin1Char(')');
        filters << description;
    }
    return filters.join(QStringLiteral(";;"));
}

// Qt's own dialog takes a typed "*.cfg" for a file name: Open warns that no
// such file exists, Save returns a file named "*.cfg". Here a pattern that
// names no file filters the listing instead and the dialog stays open, so
// Enter on an initial "*.cfg" lists the configuration files.
class PatternFilteringDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override
    {
        const QStringList chosen = selectedFiles();
        // Only Qt's own dialog has a listing; a platform dialog decides alone.
        auto* listing = findChild<QFileSystemModel*>();
        if (listing && !chosen.isEmpty()) {
            const QFileInfo typed(chosen.constFirst());
            const QString name = typed.fileName();
            if (!typed.exists() && (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?')))) {
                listing->setNameFilters({ name });
                return;
            }
        }
        QFileDialog::accept();
    }
};

}  // namespace

bool QtFileDialog::showOpen()
{
    return show(false);
}

bool QtFileDialog::showSave()
{
    return show(true);
}

bool QtFileDialog::show(bool save)
{
    PatternFilteringDialog dialog(parent_, QString::fromStdString(title_));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QString filters = qtFilter(filter_);
    if (!filters.isEmpty())
        dialog.setNameFilter(filters);
    if (!directory_.empty()) {
        // A file path given as the folder opens the dialog in the file's folder.
        const QFileInfo info(QString::fromStdString(directory_));
        dialog.setDirectory(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
    }
    // Shown as given, a pattern such as "*.cfg" included; it leaves the
    // selected filter alone.
    if (!fileName_.empty())
        dialog.selectFile(QString::fromStdString(fileName_));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    // Qt gives '/' on every system; the path goes back as the system writes
    // it, since the windows show it and the user typed it so.
    fileName_ = QDir::toNativeSeparators(dialog.selectedFiles().constFirst()).toStdString();
    return true;
}
