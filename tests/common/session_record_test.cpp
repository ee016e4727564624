#include "session_record.h"

#include "temp_folder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// More than any one piece the hash reads, so the pieces must add up.
Bytes patternBytes(std::size_t size)
{
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>((i * 37 + (i >> 8)) & 0xFF);
    return data;
}

QJsonObject readJson(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    return document.object();
}

TEST(SessionRecord, FileIdentityGivesSizeAndSha256OrNullsForAFileThatCannotBeRead)
{
    TempFolder folder;
    struct Case {
        std::string path;
        QJsonValue size;
        QJsonValue sha256;
    };
    const std::vector<Case> cases{
        {folder.write("abc.bin", "abc"), 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {folder.writeBytes("large.bin", patternBytes(100000)), 100000,
         "06d7ed5e6a6f4bedd6b5d3d3ea3047390414d43c7ed57efc89e8e9e50e66d50f"},
        {folder.write("empty.bin", ""), 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {folder.file("missing.hex"), QJsonValue::Null, QJsonValue::Null},
        {folder.path().string(), QJsonValue::Null, QJsonValue::Null},
    };
    for (const Case& c : cases) {
        const QJsonObject identity = fileIdentity(c.path);
        // The absolute path, with Qt's '/' between folders on every system.
        EXPECT_EQ(identity["path"].toString(), QDir::fromNativeSeparators(QString::fromStdString(c.path)));
        EXPECT_EQ(identity["size"], c.size) << c.path;
        EXPECT_EQ(identity["sha256"], c.sha256) << c.path;
    }
}

TEST(SessionRecord, HoldsProgramVersionAndUtcTimesAndIsWrittenOverAnOldRecord)
{
    TempFolder folder;
    const std::string path = folder.write("session.json", "old record");
    SessionRecord record("some-cli");
    record.set("exitStatus", 3);
    record.finish();
    ASSERT_TRUE(record.write(path));

    const QJsonObject json = readJson(path);
    EXPECT_EQ(json["program"].toString(), "some-cli");
    EXPECT_FALSE(json["version"].toString().isEmpty());
    EXPECT_EQ(json["exitStatus"].toInt(), 3);
    const QRegularExpression iso(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)");
    for (const char* key : {"startedAt", "endedAt"})
        EXPECT_TRUE(iso.match(json[key].toString()).hasMatch()) << key << ": " << json[key].toString().toStdString();
    EXPECT_LE(json["startedAt"].toString(), json["endedAt"].toString());
    EXPECT_EQ(utcTimestamp(QDateTime(QDate(2024, 5, 1), QTime(10, 30, 0, 125), Qt::OffsetFromUTC, 2 * 3600)),
              "2024-05-01T08:30:00.125Z");
}

TEST(SessionRecord, APathThatCannotTakeTheRecordIsRefusedBeforehand)
{
    TempFolder folder;
    EXPECT_TRUE(checkRecordPath(folder.file("session.json")));
    EXPECT_FALSE(checkRecordPath(folder.file("no-such-folder/session.json")));
    EXPECT_FALSE(checkRecordPath(folder.path().string()));
#ifndef _WIN32
    if (::geteuid() != 0) {
        ::chmod(folder.path().c_str(), 0500);
        const Status refused = checkRecordPath(folder.file("session.json"));
        EXPECT_FALSE(refused);
        EXPECT_FALSE(refused.reason().empty());
    }
#endif
}

}  // namespace
