/*
 * Tests that writeFileAtomically either puts the whole new contents in place or fails with the old
 * file untouched, and that checkWriteTarget gives the same verdict beforehand. Tests set up files
 * in folder_, make the call, then compare the status, its reason, the contents and often the
 * folder's entries, where a leftover temporary file would show. Platform sections cover what
 * differs: attributes and device names on Windows; modes, links, fifos and sticky folders on
 * POSIX. One test needs root and another skips under it, because root passes permission checks.
 */
#include "atomic_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture for each test, so no test sees the files of another through
// folder_.
class AtomicFile : public testing::Test {
protected:
    static std::string contentsOf(const fs::path& p)
    {
        // Binary mode keeps Windows from turning CR LF into LF, which would hide a changed byte.
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void put(const fs::path& p, const std::string& text)
    {
        // The stream is a temporary that closes at the end of the statement, so the text is in the
        // file before the test goes on.
        std::ofstream(p, std::ios::binary) << text;
    }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder_.path()))
            names.push_back(e.path().filename().string());
        // A directory iterator gives names in no fixed order; sorting makes the list comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
#ifdef _WIN32
    static DWORD attributesOf(const fs::path& p) { return ::GetFileAttributesW(p.c_str()); }
#else
    static mode_t modeOf(const fs::path& p)
    {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        // Drops the file type bits and keeps the permissions with set-user-ID, set-group-ID and
        // sticky.
        return st.st_mode & 07777;
    }
#endif

    TempFolder folder_;
};

TEST_F(AtomicFile, CreatesNewFileWithEveryByteAndNoLeftovers)
{
    std::string all;
    // All 256 byte values, among them NUL, CR and LF, so a write that stops at NUL or translates
    // line ends would fail.
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    const fs::path target = folder_.path() / "x.cfg";
    const Status s = writeFileAtomically(target, all);
    ASSERT_TRUE(s.ok()) << s.reason();
    EXPECT_EQ(contentsOf(target), all);
    EXPECT_EQ(entries(), std::vector<std::string>{"x.cfg"});

#ifdef _WIN32
    EXPECT_EQ(attributesOf(target) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), 0u);
#else
    // The mask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A new file gets the mode of any ordinarily created one: with a mask of 022 that is 0644, not
    // the tighter mode temporary files often have.
    EXPECT_EQ(modeOf(target), 0666 & ~mask);
#endif
}

#ifdef _WIN32

TEST_F(AtomicFile, ReplacesOldFileAndKeepsItHidden)
{
    const fs::path target = folder_.path() / "x.cfg";
    // Longer than the new text, so that overwriting in place without cutting the file would leave
    // a tail behind.
    put(target, "old contents that are longer than the new ones");
    ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN));

    ASSERT_TRUE(writeFileAtomically(target, "new").ok());
    EXPECT_EQ(contentsOf(target), "new");
    EXPECT_NE(attributesOf(target) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(entries(), std::vector<std::string>{"x.cfg"});
}

TEST_F(AtomicFile, ReadOnlyFileIsLeftAlone)
{
    const fs::path target = folder_.path() / "x.cfg";
    put(target, "old");
    ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));

    // The status is kept so that the read-only attribute can be cleared before the checks,
    // whatever they find.
    const Status s = writeFileAtomically(target, "new");
    ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.reason(), "cannot write " + target.string() + ": " + std::system_category().message(ERROR_ACCESS_DENIED));
    EXPECT_EQ(contentsOf(target), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"x.cfg"});
}

#else

TEST_F(AtomicFile, ReplacesOldFileAndKeepsItsMode)
{
    const fs::path target = folder_.path() / "x.cfg";
    put(target, "old contents that are longer than the new ones");
    // A mode that the common mask of 022 would not give a new file (0644), so finding it
    // afterwards shows that it was carried over.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

    ASSERT_TRUE(writeFileAtomically(target, "new").ok());
    EXPECT_EQ(contentsOf(target), "new");
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(entries(), std::vector<std::string>{"x.cfg"});
}

// Windows has no folder permission bits; its counterpart is the read-only
// file above.
TEST_F(AtomicFile, ReadOnlyDirectoryKeepsOldFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores directory permissions";
    const fs::path target = folder_.path() / "x.cfg";
    put(target, "old");
    // The folder can still be searched but takes no new entries. The old file itself stays
    // writable, so a write in place would succeed here; the expected failure shows that the
    // replacement has to be made in the folder.
    fs::permissions(folder_.path(), fs::perms::owner_read | fs::perms::owner_exec);

    const Status s = writeFileAtomically(target, "new");
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.reason(), "cannot write " + target.string() + ": Permission denied");
    EXPECT_EQ(contentsOf(target), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"x.cfg"});
}

#endif

// The system's own words: strerror on POSIX, FormatMessage on Windows.
TEST_F(AtomicFile, MissingDirectoryFailsWithReason)
{
    // Neither the folder nor the file exists: the write must report this and not make the missing
    // folder.
    const fs::path target = folder_.path() / "missing" / "x.cfg";
    const Status s = writeFileAtomically(target, "new");
    EXPECT_FALSE(s.ok());
#ifdef _WIN32
    const std::string reason = std::system_category().message(ERROR_PATH_NOT_FOUND);
#else
    const std::string reason = std::strerror(ENOENT);
#endif
    EXPECT_EQ(s.reason(), "cannot write " + target.string() + ": " + reason);
}

TEST_F(AtomicFile, DirectoryAsTargetIsRefusedAndLeftAlone)
{
    const fs::path target = folder_.path() / "sub";
    fs::create_directory(target);
    put(target / "inside", "kept");
    const Status s = writeFileAtomically(target, "new");
    EXPECT_FALSE(s.ok());
    // The same words are expected on every system, unlike the system messages in the tests above.
    EXPECT_EQ(s.reason(), "cannot write " + target.string() + ": Is a directory");
    EXPECT_EQ(contentsOf(target / "inside"), "kept");
    EXPECT_EQ(entries(), std::vector<std::string>{"sub"});
}

// A file another program holds open: Windows refuses to replace it, and the
// old file stays whole; POSIX replaces it while the reader goes on reading the
// old contents.
TEST_F(AtomicFile, FileHeldOpenByAnotherReader)
{
    const fs::path target = folder_.path() / "x.cfg";
    put(target, "old");
    std::ifstream reader(target, std::ios::binary);
    ASSERT_TRUE(reader.is_open());

    const Status s = writeFileAtomically(target, "new");
#ifdef _WIN32
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.reason(), "cannot write " + target.string() + ": " + std::system_category().message(ERROR_ACCESS_DENIED));
    EXPECT_EQ(contentsOf(target), "old");
#else
    EXPECT_TRUE(s.ok()) << s.reason();
    EXPECT_EQ(contentsOf(target), "new");
#endif
    // Read only after the write, through the stream opened before it. Had the file been cut and
    // rewritten in place, the reader would not get "old".
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"x.cfg"});
}

#ifdef _WIN32
// Names Windows keeps for devices in every folder: refused by the check as by
// the write, before any work, with the reason that they are devices.
TEST_F(AtomicFile, ADeviceNameIsRefusedAsADevice)
{
    // Covers bare names, names with an extension, mixed case, a blank before the extension and a
    // device name inside an ordinary folder.
    for (const fs::path& target : {fs::path("AUX"), fs::path("aux.json"), fs::path("NUL"), fs::path("CON"),
                                  fs::path("PRN"), fs::path("COM3"), fs::path("lpt1.json"), fs::path("CONOUT$"),
                                  folder_.path() / "Aux.json", folder_.path() / "com9 .json"}) {
        const Status checked = checkWriteTarget(target);
        EXPECT_FALSE(checked.ok()) << target.string();
        EXPECT_EQ(checked.reason(), "it is a device, not a file") << target.string();
        const Status written = writeFileAtomically(target, "{}");
        EXPECT_EQ(written.reason(), "cannot write " + target.string() + ": it is a device, not a file");
    }
    // No refused name may leave a file behind, not even a temporary one.
    EXPECT_TRUE(entries().empty());
}
#endif

// Symbolic links need a privilege on Windows that tests do not have.
#ifndef _WIN32
TEST_F(AtomicFile, WritingThroughSymbolicLinkKeepsTheLink)
{
    const fs::path real = folder_.path() / "real.cfg";
    const fs::path link = folder_.path() / "link.cfg";
    put(real, "old");
    // The link holds just the file name, which is resolved from the link's own folder and not from
    // the working directory.
    fs::create_symlink(real.filename(), link);

    ASSERT_TRUE(writeFileAtomically(link, "new").ok());
    // Renaming the new file over the link itself would leave a regular file here and the old text
    // in real.cfg.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contentsOf(real), "new");
}

// As the shell's > does: the link names where the file goes.
TEST_F(AtomicFile, ALinkToAFileNotMadeYetMakesThatFile)
{
    fs::create_directory(folder_.path() / "sub");
    const fs::path link = folder_.path() / "link.cfg";
    // The link dangles at this point: its folder exists, but the file it names does not.
    fs::create_symlink("sub/real.cfg", link);

    ASSERT_TRUE(checkWriteTarget(link).ok());
    ASSERT_TRUE(writeFileAtomically(link, "new").ok());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contentsOf(folder_.path() / "sub" / "real.cfg"), "new");
}

// The check before the work and the write at its end follow one rule: what
// the write would refuse, the check refuses, and the other way round.
TEST_F(AtomicFile, TheCheckRefusesExactlyWhatTheWriteWould)
{
    const fs::path dir = folder_.path();
    fs::create_directory(dir / "folder");
    fs::create_directory(dir / "locked");
    put(dir / "old.json", "old");
    // A plain open of a fifo for writing waits until someone reads, so the target has to be
    // recognised by its type before it is opened.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("fifo", dir / "to-fifo");
    // The two links name each other, so following either never reaches a file.
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    fs::create_symlink("locked/new.json", dir / "into-locked");
    fs::create_symlink("missing/new.json", dir / "into-missing");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // Root may write into the read-only folder, so the last case then expects success and an empty
    // reason.
    const bool root = ::geteuid() == 0;

    struct Case {
        const char* name;
        fs::path target;
        bool writable;
        std::string reason;  // a part of the check's reason
    };
    const std::vector<Case> cases{
        {"new file", dir / "new.json", true, ""},
        {"old file", dir / "old.json", true, ""},
        {"folder", dir / "folder", false, "Is a directory"},
        {"fifo", dir / "fifo", false, "not a regular file"},
        {"link to a fifo", dir / "to-fifo", false, "not a regular file"},
        {"device", "/dev/null", false, "not a regular file"},
        {"link loop", dir / "loop-a", false, "Too many levels of symbolic links"},
        {"missing folder", dir / "missing" / "new.json", false, "No such file or directory"},
        {"link into a missing folder", dir / "into-missing", false, "No such file or directory"},
        {"link into a read-only folder", dir / "into-locked", root, root ? "" : "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Status checked = checkWriteTarget(c.target);
        EXPECT_EQ(checked.ok(), c.writable) << checked.reason();
        // An empty expected reason is found at position 0 of any string, so this holds for the
        // writable cases whatever the status says.
        EXPECT_NE(checked.reason().find(c.reason), std::string::npos) << checked.reason();
        // The device is checked but not written: run as root, a write that wrongly replaced its
        // target would swap the system's device for a regular file.
        if (c.target == "/dev/null")
            continue;
        const Status written = writeFileAtomically(c.target, "new");
        EXPECT_EQ(written.ok(), c.writable) << written.reason();
    }
    // The refused writes must have left the special files as they were: neither the fifo nor the
    // link to it may have become a regular file.
    EXPECT_EQ(fs::symlink_status(dir / "fifo").type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_symlink(dir / "to-fifo"));
    EXPECT_EQ(contentsOf(dir / "old.json"), "new");
    fs::permissions(dir / "locked", fs::perms::owner_all);
}

// A shared folder such as /tmp is sticky: another user's file there cannot be
// replaced, and the check says so before the work as the write would after
// it. Run as a user that owns neither the file nor the folder.
TEST_F(AtomicFile, AnotherUsersFileInAStickyFolderIsRefusedByTheCheckAsByTheWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making another user's file needs root";
    const fs::path shared = folder_.path() / "shared";
    fs::create_directory(shared);
    const fs::path theirs = shared / "record.json";
    put(theirs, "theirs");
    constexpr uid_t kOwner = 1;  // daemon: neither root nor the user below
    constexpr uid_t kUser = 65534;
    ASSERT_EQ(::chown(shared.c_str(), kOwner, kOwner), 0);
    // Everyone may add files here, but the sticky bit lets only a file's owner, the folder's owner
    // or root rename or remove it.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chown(theirs.c_str(), kOwner, kOwner), 0);
    // Anyone may write to the file itself, so a refusal can only come from the sticky folder, not
    // from the file's own mode.
    ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);
    // The other user must be able to pass through the test's folder to reach the shared one.
    fs::permissions(folder_.path(), fs::perms::all, fs::perm_options::add);

    // A process that gives up root this way cannot take it back, so a child does it and the parent
    // stays root for the checks at the end.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child answers through its exit code, because failures recorded in its copy of the test
    // framework would not reach the parent. It leaves with _exit so that it neither tears down the
    // fixture nor runs the remaining tests a second time.
    if (child == 0) {
        // The group goes first: once the user is no longer root, changing it would be refused.
        // Exit code 10 means that one of the two changes failed.
        if (::setgid(kUser) != 0 || ::setuid(kUser) != 0)
            ::_exit(10);
        const Status checked = checkWriteTarget(theirs);
        const Status written = writeFileAtomically(theirs, "mine");
        const bool told = checked.reason().find("Operation not permitted") != std::string::npos;
        ::_exit(checked.ok() ? 1 : written.ok() ? 2 : !told ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code to look at, so that is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the check let it pass, 2: the write replaced it, 3: no reason";
    EXPECT_EQ(contentsOf(theirs), "theirs");
    // Root (this test) may replace it, as the write would.
    EXPECT_TRUE(checkWriteTarget(theirs).ok());
}
#endif

}  // namespace
