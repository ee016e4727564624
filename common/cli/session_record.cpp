/*
 * Builds a session's JSON record in memory and writes it out as a whole file each time.
 * Construction stamps the start, begin() writes that state without an end time, and writeEnded()
 * adds the end time and writes again, replacing the first file when given the same path. The free
 * functions make field values for the record and check its path, which has to happen before
 * begin() puts a file there.
 */
#include "session_record.h"

#include "atomic_file.h"
#include "cli_exit.h"
#include "cli_say.h"
#include "path_text.h"
#include "shown_text.h"
#include "version.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <filesystem>

namespace {

std::string absolutePathBytes(const std::string& path)
{
    // With an error_code, absolute() reports failure here instead of throwing; the path is then
    // escaped as given, perhaps still relative.
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(filePath(path), failed);
    return escapedBytes(failed ? path : pathText(absolute));
}

}  // namespace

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
    // Held in a variable because the view passed on only points into these bytes.
    const QByteArray text = QJsonDocument(root_).toJson(QJsonDocument::Indented);
    return writeFileAtomically(filePath(path), std::string_view(text.constData(), text.size()));
}

bool SessionRecord::begin(const std::string& path) const
{
    const Status written = write(path);
    if (!written)
        say("cannot write the session record " + path + ": " + written.reason());
    return written.ok();
}

int SessionRecord::writeEnded(const std::string& path, int status)
{
    // Has to come before write(), or the file would lack "endedAt".
    finish();
    const Status written = write(path);
    if (!written)
        say("cannot write the session record " + path + ": " + written.reason());
    return statusAfterRecord(status, written.ok());
}

QString utcTimestamp(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QString recordedPath(const std::string& path)
{
    // A relative path is resolved against the current directory at the time of the call.
    return QDir::toNativeSeparators(QFileInfo(QString::fromStdString(path)).absoluteFilePath());
}

QJsonObject fileIdentity(const std::string& path, const InputFile& input)
{
    QJsonObject identity;
    identity.insert("path", recordedPath(path));
    // JSON text is Unicode: a name that is not UTF-8 reads as U+FFFD there
    // and names no file. Its bytes stay recoverable beside it.
    identity.insert("pathBytes", isUtf8(path) ? QJsonValue(QJsonValue::Null)
                                              : QJsonValue(QString::fromStdString(absolutePathBytes(path))));
    // Set before the early return, so an input that could not be read still has both keys; the
    // inserts below replace the nulls.
    identity.insert("size", QJsonValue::Null);
    identity.insert("sha256", QJsonValue::Null);
    if (!input.ok())
        return identity;
    // A view, not a copy: the hash reads the input's own buffer.
    const QByteArrayView bytes(input.bytes.data(), static_cast<qsizetype>(input.bytes.size()));
    // As a double the size is exact up to 2^53 bytes.
    identity.insert("size", static_cast<double>(input.bytes.size()));
    identity.insert("sha256", QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    return identity;
}

Status checkRecordPath(const std::string& path, const std::vector<NamedFile>& others)
{
    // Checked first, so a path that fails both checks is refused with this reason.
    if (const Status writable = checkWriteTarget(filePath(path)); !writable)
        return writable;
    if (const std::optional<NamedFile> same = sameFileAmong(path, others))
        return Status::failure(sameFileReason(*same));
    return Status::success();
}

std::string sameFileReason(const NamedFile& same)
{
    // With an empty path the text ends after `what`, without a trailing blank.
    return "it is the same file as " + same.what + (same.path.empty() ? "" : " " + same.path);
}

bool recordPathUsable(const std::string& path, const std::vector<NamedFile>& others)
{
    const Status writable = checkRecordPath(path, others);
    if (!writable)
        say("cannot write the session record " + path + ": " + writable.reason());
    return writable.ok();
}

QJsonValue textOrNull(const std::string& text)
{
    return text.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(text));
}
