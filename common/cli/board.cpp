/*
 * Turns one board's outcome into its JSON object for the session record. A time that was never set
 * and a missing log file become null, so a reader can tell them from real values.
 */
#include "board.h"

#include "session_record.h"

namespace {

QJsonValue timestamp(const QDateTime& time)
{
    return time.isValid() ? QJsonValue(utcTimestamp(time)) : QJsonValue(QJsonValue::Null);
}

}  // namespace

QJsonObject boardJson(const BoardOutcome& board)
{
    QJsonObject json;
    json.insert("port", QString::fromStdString(board.port));
    json.insert("logFile", board.logFile.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(recordedPath(board.logFile)));
    json.insert("startedAt", timestamp(board.startedAt));
    json.insert("endedAt", timestamp(board.endedAt));
    json.insert("seconds", board.seconds);
    json.insert("started", board.started);
    json.insert("verdict", QString::fromStdString(board.verdict));
    json.insert("exitStatus", board.exitStatus);
    // Only whether a signal ended the session is kept here, not which one.
    json.insert("interrupted", board.signal != 0);
    json.insert("error", textOrNull(board.error));
    json.insert("logError", textOrNull(board.logError));
    return json;
}
