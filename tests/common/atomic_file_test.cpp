#include "atomic_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class AtomicFile : public testing::Test {
protected:
    static std::string contentsOf(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void put(const fs::path& p, const std::string& text)
    {
        std::ofstream(p, std::ios::binary) << text;
    }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder_.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static mode_t modeOf(const fs::path& p)
    {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return st.st_mode & 07777;
    }

    TempFolder folder_;
};

TEST_F(AtomicFile, CreatesNewFileWithEveryByteAndNoLeftovers)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    const fs::path target = folder_.path() / "x.cfg";
    const Status s = writeFileAtomically(target, all);
    ASSERT_TRUE(s.ok()) << s.reason();
    EXPECT_EQ(contentsOf(target), all);
    EXPECT_EQ(entries(), std::vector<std::string>{"x.cfg"});

    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(modeOf(target), 0666 & ~mask);
}

TEST_F(AtomicFile, ReplacesOldFileAndKeepsItsMode)
{
    const fs::path target = folder_.path() / "x.cfg";
    put(target, "old contents that are longer than the new ones");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

    ASSERT_TRUE(writeFileAtomically(target, "new").ok());
    EXPECT_EQ(contentsOf(target), "new");
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(entries(), std::vector<std::string>{"x.cfg"});
}

TEST_F(AtomicFile, ReadOnlyDirectoryKeepsOldFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores directory permissions";
    const fs::path target = folder_.path() / "x.cfg";
    put(target, "old");
    fs::permissions(folder_.path(), fs::perms::owner_read | fs::perms::owner_exec);

    const Status s = writeFileAtomically(target, "new");
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.reason(), "cannot write " + target.string() + ": Permission denied");
    EXPECT_EQ(contentsOf(target), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"x.cfg"});
}

TEST_F(AtomicFile, MissingDirectoryFailsWithReason)
{
    const fs::path target = folder_.path() / "missing" / "x.cfg";
    const Status s = writeFileAtomically(target, "new");
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.reason(), "cannot write " + target.string() + ": No such file or directory");
}

TEST_F(AtomicFile, DirectoryAsTargetIsRefusedAndLeftAlone)
{
    const fs::path target = folder_.path() / "sub";
    fs::create_directory(target);
    put(target / "inside", "kept");
    const Status s = writeFileAtomically(target, "new");
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.reason(), "cannot write " + target.string() + ": Is a directory");
    EXPECT_EQ(contentsOf(target / "inside"), "kept");
    EXPECT_EQ(entries(), std::vector<std::string>{"sub"});
}

TEST_F(AtomicFile, WritingThroughSymbolicLinkKeepsTheLink)
{
    const fs::path real = folder_.path() / "real.cfg";
    const fs::path link = folder_.path() / "link.cfg";
    put(real, "old");
    fs::create_symlink(real.filename(), link);

    ASSERT_TRUE(writeFileAtomically(link, "new").ok());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contentsOf(real), "new");
}

}  // namespace
