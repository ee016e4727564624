#include "cli_record.h"

#include "console.h"

#include <QJsonObject>

#include <cstdio>
#include <vector>

namespace {

const char* commandWord(CliCommand command)
{
    switch (command) {
    case CliCommand::Upload: return "upload";
    case CliCommand::Verify: return "verify";
    case CliCommand::Terminal: break;
    }
    return "terminal";
}

QJsonValue textOrNull(const std::string& text)
{
    return text.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(text));
}

}  // namespace

Status CheckLinkRecordPath(const CliOptions& options)
{
    std::vector<NamedFile> inputs;
    if (options.command != CliCommand::Terminal)
        inputs.push_back({"the program file", options.file});
    return checkRecordPath(*options.reportPath, inputs);
}

int WriteLinkRecord(SessionRecord& record, const CliOptions& options, const LinkChoice& link,
                    const InputFile& program, const LinkSession& session, int status)
{
    record.set("command", commandWord(options.command));
    record.set("port", QString::fromStdString(link.device));
    record.set("baud", QString::fromStdString(link.baudRate).toDouble());
    record.set("file", options.command == CliCommand::Terminal ? QJsonValue(QJsonValue::Null)
                                                               : QJsonValue(fileIdentity(options.file, program)));
    QJsonObject bytes;
    bytes.insert("sent", static_cast<double>(session.bytesSent));
    bytes.insert("received", static_cast<double>(session.bytesReceived));
    bytes.insert("verified", session.bytesVerified ? QJsonValue(static_cast<double>(*session.bytesVerified))
                                                   : QJsonValue(QJsonValue::Null));
    record.set("bytes", bytes);
    record.set("verdict", QString::fromStdString(session.verdict));
    record.set("exitStatus", status);
    record.set("interrupted", session.signal != 0);
    record.set("error", textOrNull(session.error));
    record.set("report", textOrNull(session.report));
    record.finish();
    const Status written = record.write(*options.reportPath);
    if (!written)
        writeText(stderr, "marlisk-cli: cannot write the session record " + *options.reportPath + ": "
                              + written.reason() + "\n");
    return statusAfterRecord(status, written.ok());
}
