/*
 * Collects a session's facts as JSON in memory and puts them on disk in one atomic step, with
 * helpers that identify a file by size and hash and try out a target folder beforehand. The
 * constructor stamps the start and finish() the end; write() stores what the object holds at that
 * moment, so finish() has to come before it.
 */
#include "session_record.h"

#include "atomic_file.h"
#include "version.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryFile>

SessionRecord::SessionRecord(const QString& program)
{
    root_.insert("program", program);
    root_.insert("version", QString::fromLatin1(kProjectVersion));
    root_.insert("startedAt", utcTimestamp(QDateTime::currentDateTimeUtc()));
}

void SessionRecord::finish()
{
    root_.insert("endedAt", utcTimestamp(QDateTime::currentDateTimeUtc()));
}

Status SessionRecord::write(const std::string& path) const
{
    const QByteArray text = QJsonDocument(root_).toJson(QJsonDocument::Indented);
    return writeFileAtomically(std::filesystem::path(path), std::string_view(text.constData(), text.size()));
}

QString utcTimestamp(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QJsonObject fileIdentity(const std::string& path)
{
    const QString name = QString::fromStdString(path);
    QJsonObject identity;
    identity.insert("path", QFileInfo(name).absoluteFilePath());
    // Null goes in first, so the early returns below still leave both keys present.
    identity.insert("size", QJsonValue::Null);
    identity.insert("sha256", QJsonValue::Null);
    QFile file(name);
    if (!QFileInfo(name).isFile() || !file.open(QIODevice::ReadOnly))
        return identity;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return identity;
    identity.insert("size", static_cast<double>(file.size()));
    identity.insert("sha256", QString::fromLatin1(hash.result().toHex()));
    return identity;
}

Status checkRecordPath(const std::string& path)
{
    const QFileInfo target(QString::fromStdString(path));
    if (target.isDir())
        return Status::failure(path + " is a folder");
    const QDir folder = target.absoluteDir();
    if (!folder.exists())
        return Status::failure("the folder " + folder.path().toStdString() + " does not exist");
    // Creating a real file tries the folder more surely than reading its permissions would; the
    // probe removes it again when it goes out of scope.
    QTemporaryFile probe(folder.filePath(QStringLiteral(".record-XXXXXX")));
    if (!probe.open())
        return Status::failure(probe.errorString().toStdString());
    return Status::success();
}
