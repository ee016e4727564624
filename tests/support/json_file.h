#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>

// A session record or report the program under test wrote; a missing file
// fails the test and gives an empty object.
inline QJsonObject readJsonFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no session record at " << path;
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}
