#include "qt_settings_location.h"

#include "constants.h"

#include <QStandardPaths>
#include <QString>

std::string UserSettingsFolder()
{
    // AppConfigLocation follows the asking program's own name (marlisk-cli
    // would get a folder of its own), so the folder is built from the generic
    // one as AppConfigLocation builds it for "Marlisk" without an organisation.
    const QString generic = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (generic.isEmpty())
        return {};
    const std::string_view name = Constants::kProgramName;
    return (generic + QLatin1Char('/') + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())))
        .toStdString();
}
