#include "session_record.h"

#include "temp_folder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// More than any one piece the reader reads, so the pieces must add up.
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
        const QJsonObject identity = fileIdentity(c.path, readInputFile(c.path));
        // The absolute path, in the system's own form.
        EXPECT_EQ(identity["path"].toString(), QString::fromStdString(c.path));
        EXPECT_EQ(identity["size"], c.size) << c.path;
        EXPECT_EQ(identity["sha256"], c.sha256) << c.path;
    }
}

#ifndef _WIN32
// A file name that is not UTF-8 reads as U+FFFD in JSON text and names no
// file there; its bytes are kept beside the path, and they name the file.
TEST(SessionRecord, FileIdentityKeepsTheBytesOfANameThatIsNotUtf8)
{
    TempFolder folder;
    const std::string latin1 = folder.write("caf\xe9.hex", ":00000001FF\n");
    const QJsonObject identity = fileIdentity(latin1, readInputFile(latin1));
    EXPECT_EQ(identity["size"].toInt(), 12);
    const std::string bytes = identity["pathBytes"].toString().toStdString();
    EXPECT_EQ(bytes, folder.file("caf\\xe9.hex"));
    // Undone as described: \\ is a backslash, \xNN a byte.
    std::string name;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\\' && bytes[i + 1] == 'x') {
            name += static_cast<char>(std::stoi(bytes.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            name += bytes[i] == '\\' ? bytes[++i] : bytes[i];
        }
    }
    EXPECT_EQ(name, latin1);
    EXPECT_TRUE(std::filesystem::is_regular_file(name));

    const std::string utf8 = folder.write("caf\xc3\xa9.hex", "");
    EXPECT_TRUE(fileIdentity(utf8, readInputFile(utf8))["pathBytes"].isNull());
}
#endif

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
        // Also through a link from a folder that takes files into one that
        // does not: the record goes where the link leads.
        TempFolder other;
        ASSERT_EQ(::symlink(folder.file("session.json").c_str(), other.file("link.json").c_str()), 0);
        ::chmod(folder.path().c_str(), 0500);
        for (const std::string& path : {folder.file("session.json"), other.file("link.json")}) {
            const Status refused = checkRecordPath(path);
            EXPECT_FALSE(refused) << path;
            EXPECT_NE(refused.reason().find("Permission denied"), std::string::npos) << refused.reason();
        }
    }
#endif
}

// A record must never replace a file the session reads or writes: compared
// by device and inode, or by the path links lead to where the file is not
// made yet.
TEST(SessionRecord, ARecordThatWouldBeAnotherFileOfTheSessionIsRefused)
{
    TempFolder folder;
    const std::string hex = folder.write("app.hex", ":00000001FF\r\n");
    const std::string log = folder.file("logs/ttyUSB0.log");
    const std::vector<NamedFile> others{{"the hex file", hex}, {"the log file", log}};
    std::filesystem::create_directory(folder.file("logs"));

    struct Case {
        const char* name;
        std::string record;
        std::string same;  // the end of the reason; empty: the record may be written
    };
    std::vector<Case> cases{
        {"the input itself", hex, "the hex file " + hex},
        {"another spelling", folder.file("logs/../app.hex"), "the hex file " + hex},
        {"a log file not made yet", log, "the log file " + log},
        {"a file of its own", folder.file("session.json"), ""},
    };
#ifndef _WIN32
    ASSERT_EQ(::link(hex.c_str(), folder.file("hard.hex").c_str()), 0);
    ASSERT_EQ(::symlink(hex.c_str(), folder.file("soft.hex").c_str()), 0);
    ASSERT_EQ(::symlink("logs/ttyUSB0.log", folder.file("later.json").c_str()), 0);
    cases.push_back({"a hard link", folder.file("hard.hex"), "the hex file " + hex});
    cases.push_back({"a symbolic link", folder.file("soft.hex"), "the hex file " + hex});
    cases.push_back({"a link to a log file not made yet", folder.file("later.json"), "the log file " + log});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Status checked = checkRecordPath(c.record, others);
        if (c.same.empty()) {
            EXPECT_TRUE(checked) << checked.reason();
        } else {
            EXPECT_FALSE(checked);
            EXPECT_EQ(checked.reason(), "it is the same file as " + c.same);
        }
    }
    EXPECT_EQ(folder.read("app.hex"), ":00000001FF\r\n");

#ifndef _WIN32
    // stdout sent to the file the record would replace: its log would go.
    const std::string output = folder.write("output.txt", "");
    const int saved = ::dup(STDOUT_FILENO);
    const int file = ::open(output.c_str(), O_WRONLY);
    ::dup2(file, STDOUT_FILENO);
    const Status onStdout = checkRecordPath(output, others);
    ::dup2(saved, STDOUT_FILENO);
    ::close(file);
    ::close(saved);
    EXPECT_EQ(onStdout.reason(), "it is the same file as stdout");
#endif
}

}  // namespace
