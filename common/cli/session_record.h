#pragma once

#include "input_file.h"
#include "same_file.h"
#include "status.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <string>
#include <vector>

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
    // Writes the record as the session starts, with no exit status yet: a
    // session that never ends (killed) leaves that at `path`, never the
    // record of an earlier session, which may say success. False when it
    // cannot be written, which is told on stderr.
    bool begin(const std::string& path) const;
    // Ends the record and writes it; one that cannot be written is told on
    // stderr. The exit status then: `status`, or kRecordNotWritten for a
    // success without its record.
    int writeEnded(const std::string& path, int status);

private:
    QJsonObject root_;
};

// UTC in ISO 8601 with milliseconds: "2024-05-01T08:30:00.125Z".
QString utcTimestamp(const QDateTime& time);

// A file's path as a record gives it: absolute, in the system's own form
// (C:\Logs\COM3.log on Windows, /home/me/logs/ttyS0.log elsewhere).
QString recordedPath(const std::string& path);

// {"path": absolute path, "pathBytes": null, "size": bytes, "sha256":
// lower-case hex} of the input as it was read, the bytes the session used;
// size and sha256 are null when it could not be read. For a path that is not
// UTF-8, "pathBytes" holds its bytes: a backslash doubled, every byte outside
// UTF-8 as \xNN.
QJsonObject fileIdentity(const std::string& path, const InputFile& input);

// Whether a record can be written at `path`, by the rule the write itself
// follows (checkWriteTarget: links followed, a regular file or none, a folder
// that takes a new file), and without replacing any of `others` (the inputs,
// the log files) or the program's stdout or stderr. So a session whose record
// would fail or destroy a file is refused before it starts rather than found
// so afterwards.
Status checkRecordPath(const std::string& path, const std::vector<NamedFile>& others = {});
// The same before a session starts: false when the record cannot be
// written, which is told on stderr.
bool recordPathUsable(const std::string& path, const std::vector<NamedFile>& others = {});

// Why an output is refused that would replace `same`: "it is the same file
// as the hex file app.hex".
std::string sameFileReason(const NamedFile& same);

// A text field of a record: null when empty.
QJsonValue textOrNull(const std::string& text);
