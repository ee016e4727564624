/*
 * Checks where the session record may go and, once a command has ended, fills it from the options,
 * the link and what the session counted. Both functions dereference options.reportPath untested,
 * so they may be called only when --report was given.
 */
#include "cli_record.h"

#include <QJsonObject>

#include <vector>

bool linkRecordPathUsable(const CliOptions& options)
{
    std::vector<NamedFile> inputs;
    if (options.command != CliCommand::Terminal)
        inputs.push_back({"the program file", options.file});
    return recordPathUsable(*options.reportPath, inputs);
}

int writeLinkRecord(SessionRecord& record, const CliOptions& options, const LinkChoice& link,
                    const InputFile& program, const LinkSession& session, int status)
{
    record.set("command", QString::fromStdString(std::string(commandName(options.command))));
    record.set("port", QString::fromStdString(link.device));
    record.set("baud", QString::fromStdString(link.baudRate).toDouble());
    // The identity is made from the bytes already read, so a pipe need not be read again.
    record.set("file", options.command == CliCommand::Terminal ? QJsonValue(QJsonValue::Null)
                                                               : QJsonValue(fileIdentity(options.file, program)));
    QJsonObject bytes;
    bytes.insert("sent", static_cast<double>(session.bytesSent));
    bytes.insert("received", static_cast<double>(session.bytesReceived));
    // Null means nothing was compared, while 0 means the very first byte differed.
    bytes.insert("verified", session.bytesVerified ? QJsonValue(static_cast<double>(*session.bytesVerified))
                                                   : QJsonValue(QJsonValue::Null));
    record.set("bytes", bytes);
    record.set("verdict", QString::fromStdString(session.verdict));
    record.set("exitStatus", status);
    record.set("interrupted", session.signal != 0);
    record.set("error", textOrNull(session.error));
    record.set("report", textOrNull(session.report));
    // The record holds the status from before its own write; the returned one can differ when that
    // write fails.
    return record.writeEnded(*options.reportPath, status);
}
