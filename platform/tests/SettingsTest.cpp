/*
 * Tests the settings helpers. SetupIniFilename and GetIniPathName place the ini files in an ATOV32
 * folder under XDG_CONFIG_HOME or HOME/.config, and create that folder. writeFileAtomic replaces a
 * file's content while keeping its mode, a symlink and hard links, and leaves no temporary files;
 * a failed write returns false with a reason and the old content intact. TempDir gives each test a
 * fresh directory that is removed at scope end. EnvGuard sets a variable and later restores or
 * unsets it, so no test leaks environment changes.
 */
#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace atov;

namespace {

struct TempDir {
    fs::path path;
    TempDir()
    {
        char tmpl[] = "/tmp/atov-set-XXXXXX";
        // mkdtemp rewrites the six X's inside tmpl, so the template must be a writable array, not
        // a string literal.
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

std::string slurp(const fs::path& name)
{
    std::string data;
    readWholeFile(name.string(), data);
    return data;
}

struct EnvGuard {
    std::string name;
    std::string old;
    // Records whether the variable existed, so the destructor knows whether to restore the old
    // value or unset the variable.
    bool had;
    EnvGuard(const char* n, const std::string& value) : name(n)
    {
        const char* o = std::getenv(n);
        had = o != nullptr;
        if (had)
            old = o;
        ::setenv(n, value.c_str(), 1);
    }
    ~EnvGuard()
    {
        if (had)
            ::setenv(name.c_str(), old.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

} // namespace

TEST(Settings, FolderFollowsXdgConfigHomeAndIsCreated)
{
    TempDir dir;
    {
        EnvGuard xdg("XDG_CONFIG_HOME", (dir.path / "cfg").string());
        SettingsPaths p = SetupIniFilename();
        EXPECT_EQ(p.ideIni, (dir.path / "cfg/ATOV32/TOVIDE32.ini").string());
        EXPECT_EQ(p.sourceIni, (dir.path / "cfg/ATOV32/TOVEdit1.ini").string());
        EXPECT_EQ(p.includeIni, (dir.path / "cfg/ATOV32/TOVEdit2.ini").string());
        EXPECT_TRUE(fs::is_directory(dir.path / "cfg/ATOV32"));
    }
    {
        // A relative XDG_CONFIG_HOME is ignored: HOME/.config is used.
        EnvGuard xdg("XDG_CONFIG_HOME", "relative");
        EnvGuard home("HOME", dir.path.string());
        EXPECT_EQ(GetIniPathName(), (dir.path / ".config/ATOV32/").string());
    }
}

TEST(Settings, AtomicWriteKeepsModeSymlinkAndHardLinks)
{
    TempDir dir;
    fs::path file = dir.path / "a.ini";
    ASSERT_TRUE(writeFileAtomic(file.string(), "one"));
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(writeFileAtomic(file.string(), "two"));
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(slurp(file), "two");

    fs::path link = dir.path / "link.ini";
    // The target is relative ("a.ini"), so it resolves against the link's own directory.
    fs::create_symlink("a.ini", link);
    ASSERT_TRUE(writeFileAtomic(link.string(), "three"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp(file), "three");

    fs::path hard = dir.path / "hard.ini";
    fs::create_hard_link(file, hard);
    // hard reads the new content only if the write changes the shared inode rather than giving
    // a.ini a new one.
    ASSERT_TRUE(writeFileAtomic(file.string(), "four"));
    EXPECT_EQ(slurp(hard), "four");

    // No temporary files are left behind.
    int count = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path))
        ++count;
    // The three entries are a.ini, link.ini and hard.ini; a leftover temporary file would raise
    // the count.
    EXPECT_EQ(count, 3);
}

TEST(Settings, FailedWriteReportsReasonAndKeepsOldFile)
{
    TempDir dir;
    std::string error;
    EXPECT_FALSE(writeFileAtomic((dir.path / "missing/x.ini").string(), "x", &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_FALSE(writeFileAtomic(dir.path.string(), "x", &error));

    // Root ignores directory permissions, so the read-only case runs only for other users.
    if (::geteuid() != 0) {
        fs::path ro = dir.path / "ro";
        fs::create_directory(ro);
        ASSERT_TRUE(writeFileAtomic((ro / "f").string(), "old"));
        ::chmod(ro.c_str(), 0500);
        EXPECT_FALSE(writeFileAtomic((ro / "f").string(), "new", &error));
        EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
        ::chmod(ro.c_str(), 0700);
        EXPECT_EQ(slurp(ro / "f"), "old");
    }
}
