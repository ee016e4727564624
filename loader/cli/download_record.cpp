#include "download_record.h"

#include "cli_commands.h"

#include <QJsonArray>

#include <array>

namespace {

QJsonValue text(const std::string& value)
{
    return value.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(value));
}

QJsonValue timestamp(const QDateTime& time)
{
    return time.isValid() ? QJsonValue(utcTimestamp(time)) : QJsonValue(QJsonValue::Null);
}

QString word(Word value)
{
    return QString::fromStdString(formatWord(value));
}

// In the order the second-level loader sets them.
QJsonObject registersJson(const DownloadSettings& settings)
{
    QJsonObject registers;
    registers.insert("SYSCON", word(settings.syscon));
    registers.insert("BUSCON0", word(settings.buscon0));
    for (int n = 1; n <= 4; ++n) {
        registers.insert(QString("ADDRSEL%1").arg(n), word(settings.addrsel(n)));
        registers.insert(QString("BUSCON%1").arg(n), word(settings.buscon(n)));
    }
    return registers;
}

QJsonObject afterLoadJson(const DownloadSettings& settings)
{
    QJsonObject afterLoad;
    afterLoad.insert("softwareReset", settings.softwareReset);
    afterLoad.insert("segment", settings.softwareReset ? QJsonValue(QJsonValue::Null)
                                                       : QJsonValue(QString::fromStdString(formatSegment(
                                                             settings.startSegment))));
    afterLoad.insert("address", settings.softwareReset ? QJsonValue(QJsonValue::Null)
                                                       : QJsonValue(word(settings.startAddress)));
    return afterLoad;
}

}  // namespace

QJsonObject boardJson(const BoardOutcome& board, bool recordsApply)
{
    QJsonObject json;
    json.insert("port", QString::fromStdString(board.port));
    json.insert("logFile", board.logFile.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(recordedPath(board.logFile)));
    json.insert("startedAt", timestamp(board.startedAt));
    json.insert("endedAt", timestamp(board.endedAt));
    json.insert("seconds", board.seconds);
    json.insert("registers", board.loaderSettings ? QJsonValue(registersJson(*board.loaderSettings))
                                                  : QJsonValue(QJsonValue::Null));
    json.insert("afterLoad", board.loaderSettings ? QJsonValue(afterLoadJson(*board.loaderSettings))
                                                  : QJsonValue(QJsonValue::Null));
    QJsonObject records;
    records.insert("sent", static_cast<double>(board.recordsSent));
    records.insert("retried", static_cast<double>(board.recordsRetried));
    json.insert("records", recordsApply ? QJsonValue(records) : QJsonValue(QJsonValue::Null));
    json.insert("started", board.started);
    json.insert("verdict", QString::fromStdString(board.verdict));
    json.insert("exitStatus", board.exitStatus);
    json.insert("interrupted", board.signal != 0);
    json.insert("error", text(board.error));
    json.insert("logError", text(board.logError));
    // The log is Latin-1 text, as the window shows it.
    json.insert("log", QString::fromLatin1(board.log.data(), static_cast<qsizetype>(board.log.size())));
    return json;
}

DownloadRecord::DownloadRecord(const CliOptions& options) : options_(options), record_("quellmark-cli")
{
    if (!options_.reportPath)
        return;
    record_.set("mode", QString::fromStdString(std::string(commandName(options.command))));
    record_.set("baud", static_cast<double>(std::stol(options.baud)));
    record_.set("config", options.config ? QJsonValue(QString::fromStdString(*options.config))
                                         : QJsonValue(QJsonValue::Null));
    record_.set("mergeRecords", options.mergeRecords);
    // Size and SHA-256 stay null until the file has been read.
    InputFile unread;
    unread.fault = InputFile::Fault::Open;
    record_.set("file", fileIdentity(options.file, unread));
}

void DownloadRecord::setFile(const InputFile& input)
{
    if (options_.reportPath)
        record_.set("file", fileIdentity(options_.file, input));
}

int DownloadRecord::write(int status, const std::string& error, const std::vector<BoardOutcome>& boards, int signal)
{
    if (!options_.reportPath)
        return status;
    QJsonArray list;
    bool interrupted = signal != 0;
    for (const BoardOutcome& board : boards) {
        list.append(boardJson(board, options_.command == CliCommand::Anywhere));
        interrupted = interrupted || board.signal != 0;
    }
    record_.set("boards", list);
    record_.set("exitStatus", status);
    record_.set("interrupted", interrupted);
    record_.set("error", text(error));
    record_.finish();
    const Status written = record_.write(*options_.reportPath);
    if (!written)
        sayError("cannot write the session record " + *options_.reportPath + ": " + written.reason());
    return statusAfterRecord(status, written.ok());
}
