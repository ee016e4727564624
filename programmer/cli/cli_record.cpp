#include "cli_record.h"

#include "gang_outputs.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace {

QJsonObject bytesJson(const LinkSession& session)
{
    QJsonObject bytes;
    bytes.insert("sent", static_cast<double>(session.bytesSent));
    bytes.insert("received", static_cast<double>(session.bytesReceived));
    bytes.insert("verified", session.bytesVerified ? QJsonValue(static_cast<double>(*session.bytesVerified))
                                                   : QJsonValue(QJsonValue::Null));
    return bytes;
}

// The verdict of the one board as the record's top level has always given
// it: the cause alone for a board that never started.
std::string plainVerdict(const LinkSession& board)
{
    const std::string notStarted = notStartedVerdict({});
    if (!board.started && board.verdict.starts_with(notStarted))
        return board.verdict.substr(notStarted.size());
    return board.verdict;
}

}  // namespace

bool linkRecordPathUsable(const CliOptions& options, const std::vector<NamedFile>& outputs)
{
    std::vector<NamedFile> others;
    if (options.command != CliCommand::Terminal)
        others.push_back({"the program file", options.file});
    others.insert(others.end(), outputs.begin(), outputs.end());
    return recordPathUsable(*options.reportPath, others);
}

int writeLinkRecord(SessionRecord& record, const CliOptions& options, const LinkChoice& link,
                    const InputFile& program, const std::vector<LinkSession>& boards, int status,
                    const std::string& error)
{
    const LinkSession* alone = boards.size() == 1 ? &boards.front() : nullptr;
    const auto whenAlone = [alone](auto value) { return alone ? QJsonValue(value) : QJsonValue(QJsonValue::Null); };
    record.set("command", QString::fromStdString(std::string(commandName(options.command))));
    record.set("port", whenAlone(QString::fromStdString(alone ? alone->port : link.device)));
    record.set("baud", QString::fromStdString(link.baudRate).toDouble());
    record.set("file", options.command == CliCommand::Terminal ? QJsonValue(QJsonValue::Null)
                                                               : QJsonValue(fileIdentity(options.file, program)));
    record.set("bytes", alone ? QJsonValue(bytesJson(*alone)) : QJsonValue(QJsonValue::Null));
    record.set("verdict", whenAlone(QString::fromStdString(alone ? plainVerdict(*alone) : std::string())));
    record.set("exitStatus", status);
    const bool interrupted = std::any_of(boards.begin(), boards.end(),
                                         [](const LinkSession& board) { return board.signal != 0; });
    record.set("interrupted", interrupted);
    record.set("error", alone && error.empty() ? textOrNull(alone->error) : textOrNull(error));
    record.set("report", alone ? textOrNull(alone->report) : QJsonValue(QJsonValue::Null));
    QJsonArray list;
    for (const LinkSession& board : boards) {
        QJsonObject json = boardJson(board);
        json.insert("bytes", bytesJson(board));
        json.insert("report", textOrNull(board.report));
        list.append(json);
    }
    record.set("boards", list);
    return record.writeEnded(*options.reportPath, status);
}
