#pragma once

#include "status.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <string>

// The session record a command-line program writes with --report FILE.json:
// what went into which board, for a production line. Both CLIs build theirs
// here, so the common fields (program, version, times, file identity) read
// the same, and write it atomically, also after a failed or interrupted
// session.
class SessionRecord {
public:
    // Starts the record now: "program", "version" and "startedAt".
    explicit SessionRecord(const QString& program);

    void set(const QString& key, const QJsonValue& value) { root_.insert(key, value); }
    // Sets "endedAt" to now.
    void finish();
    const QJsonObject& json() const { return root_; }

    // Indented JSON through a temporary file and a rename; the reason in
    // words when it cannot be written.
    Status write(const std::string& path) const;

private:
    QJsonObject root_;
};

// UTC in ISO 8601 with milliseconds: "2024-05-01T08:30:00.125Z".
QString utcTimestamp(const QDateTime& time);

// {"path": absolute path, "size": bytes, "sha256": lower-case hex}; size and
// sha256 are null when the file cannot be read. The file is hashed in pieces,
// never read whole into memory.
QJsonObject fileIdentity(const std::string& path);

// Whether a record can be written at `path` (its folder exists and takes a
// new file), so a session that could not be recorded is refused before it
// starts rather than found unrecorded afterwards.
Status checkRecordPath(const std::string& path);
