/*
 * Builds the JSON session record of a download and passes it on for writing. The constructor
 * enters what the command line already fixes, setFile replaces the file entry once the bytes are
 * in memory, and write adds an entry for each board's outcome with the closing status. Without a
 * report path the constructor, setFile and write leave the record untouched, and write returns the
 * status it was given.
 */
#include "download_record.h"

#include <QJsonArray>

namespace {

// Register values and addresses go into the JSON as formatted text, not as numbers.
QString word(Word value)
{
    return QString::fromStdString(formatWord(value));
}

// In the order the second-level loader sets them.
QJsonObject registersJson(const DownloadSettings& settings)
{
    QJsonObject registers;
    registers.insert("SYSCON", word(settings.syscon));
    // BUSCON0 stays outside the loop because no ADDRSEL goes with it; the pairs run from 1 to 4.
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
    // With a software reset, segment and address are both null, so a reader cannot take the
    // configured start for one that was used.
    afterLoad.insert("segment", settings.softwareReset ? QJsonValue(QJsonValue::Null)
                                                       : QJsonValue(QString::fromStdString(formatSegment(
                                                             settings.startSegment))));
    afterLoad.insert("address", settings.softwareReset ? QJsonValue(QJsonValue::Null)
                                                       : QJsonValue(word(settings.startAddress)));
    return afterLoad;
}

// Every board's entry, with what the download adds to it.
QJsonObject downloadBoardJson(const DownloadOutcome& board, bool recordsApply)
{
    QJsonObject json = boardJson(board);
    json.insert("registers", board.loaderSettings ? QJsonValue(registersJson(*board.loaderSettings))
                                                  : QJsonValue(QJsonValue::Null));
    json.insert("afterLoad", board.loaderSettings ? QJsonValue(afterLoadJson(*board.loaderSettings))
                                                  : QJsonValue(QJsonValue::Null));
    QJsonObject records;
    // Counts are passed as doubles, which hold whole numbers exactly up to 2^53.
    records.insert("sent", static_cast<double>(board.recordsSent));
    records.insert("retried", static_cast<double>(board.recordsRetried));
    json.insert("records", recordsApply ? QJsonValue(records) : QJsonValue(QJsonValue::Null));
    // The log is Latin-1 text, as the window shows it.
    json.insert("log", QString::fromLatin1(board.log.data(), static_cast<qsizetype>(board.log.size())));
    return json;
}

}  // namespace

// Only a reference to the options is kept, so they must outlive the record.
DownloadRecord::DownloadRecord(const CliOptions& options) : options_(options), record_("quellmark-cli")
{
    if (!options_.reportPath)
        return;
    record_.set("mode", QString::fromStdString(std::string(commandName(options.command))));
    // std::stol throws on text that does not begin with a number, so the rate must have been
    // checked before a record is built.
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

int DownloadRecord::write(int status, const std::string& error, const std::vector<DownloadOutcome>& boards,
                          int signal)
{
    if (!options_.reportPath)
        return status;
    QJsonArray list;
    // True for a signal before the start, and also when just one board reports a signal while the
    // others finished.
    bool interrupted = signal != 0;
    for (const DownloadOutcome& board : boards) {
        list.append(downloadBoardJson(board, options_.command == CliCommand::Anywhere));
        interrupted = interrupted || board.signal != 0;
    }
    record_.set("boards", list);
    record_.set("exitStatus", status);
    record_.set("interrupted", interrupted);
    record_.set("error", textOrNull(error));
    return record_.writeEnded(*options_.reportPath, status);
}
