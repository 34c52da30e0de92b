// The program code stored in a stand-alone program, and building one.
#include "standalone/Builder.h"
#include "standalone/Payload.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace atov::standalone;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes. If the file cannot be opened, the stream fails and the result is
// an empty string.
std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fixture that gives each test its own empty folder and deletes the folder afterwards.
struct Building : ::testing::Test {
    fs::path dir;
    void SetUp() override
    {
        // The process id plus the test name keep concurrent runs and different tests out of each
        // other's folders; remove_all clears anything an earlier run with the same id left behind.
        dir = fs::temp_directory_path() /
              ("atov-payload-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // One test takes write permission away from the folder; remove_all could not delete its
        // entries unless that permission is given back first.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    std::string Write(const std::string& name, const std::string& data)
    {
        // The stream is a temporary, so it is closed and flushed at the end of this statement,
        // before the path is handed back.
        std::ofstream(dir / name, std::ios::binary) << data;
        return (dir / name).string();
    }
};

} // namespace

TEST(Payload, TrailerLayout)
{
    // The trailer is 32 bytes: an 8-byte little-endian code length, a 4-byte CRC-32, a 4-byte
    // version, then a 16-byte zero-padded end mark. For "ABC" the length field reads 3.
    const std::string t = MakeTrailer("ABC");
    ASSERT_EQ(t.size(), 32u);
    EXPECT_EQ(t.substr(0, 8), std::string("\x03\0\0\0\0\0\0\0", 8));
    // CRC-32 of "ABC" is 0xA3830348.
    EXPECT_EQ(t.substr(8, 4), std::string("\x48\x03\x83\xA3", 4));
    // The version field holds 1.
    EXPECT_EQ(t.substr(12, 4), std::string("\x01\0\0\0", 4));
    EXPECT_EQ(t.substr(16), std::string("I2LCODE32\0\0\0\0\0\0\0", 16));
}

TEST(Payload, ReadsCodeNoneOrDamage)
{
    const std::string runner = "\x7F" "ELF...runner bytes...";
    const std::string code = "code text\r\n$\x1A";
    // A built file is the runner bytes, then the code, then the trailer. The code deliberately
    // holds CR, LF and 0x1A bytes to show they come back unchanged.
    const std::string built = runner + code + MakeTrailer(code);
    TPayload p = ReadPayload(built);
    EXPECT_EQ(p.Kind, pkCode);
    EXPECT_EQ(p.Code, code);
    // A trailer without code is damage.
    EXPECT_EQ(ReadPayload(runner + MakeTrailer("")).Kind, pkDamaged);

    // A file without a trailer, including an empty one, is reported as no code, not as damage.
    EXPECT_EQ(ReadPayload(runner).Kind, pkNone);
    EXPECT_EQ(ReadPayload("").Kind, pkNone);

    // Checks that a damaged read names the expected reason and hands back no code.
    auto damaged = [&](std::string file, const std::string& why) {
        SCOPED_TRACE(why);
        const TPayload d = ReadPayload(file);
        EXPECT_EQ(d.Kind, pkDamaged);
        EXPECT_NE(d.Reason.find(why), std::string::npos) << d.Reason;
        EXPECT_TRUE(d.Code.empty());
    };
    std::string flipped = built;
    // Flips one bit in the third byte of the code and leaves the trailer as built.
    flipped[runner.size() + 2] ^= 1;
    damaged(flipped, "checksum");
    std::string version = built;
    // size-20 is offset 12 of the 32-byte trailer, the low byte of the version field.
    version[built.size() - 20] = 2;
    damaged(version, "version 2");
    std::string longer = built;
    // Offset 7 of the trailer is the high byte of the little-endian length, so the length becomes
    // at least 0x40 << 56.
    longer[built.size() - 32 + 7] = 0x40; // a length far beyond the file
    damaged(longer, "over the limit");
    // The trailer alone, its code missing.
    damaged(MakeTrailer(code), "cut short: 0 of its 13 bytes");
}

TEST(Payload, PlaceholderIsTheExampleProgram)
{
    // The text compiled into the runner must match the file at the ATOV_PLACEHOLDER path byte for
    // byte.
    EXPECT_EQ(std::string(PlaceholderCode), ReadFile(ATOV_PLACEHOLDER));
}

TEST_F(Building, InjectWritesAnExecutableCopyAndReplacesEarlierCode)
{
    const std::string stub = Write("stub", "runner-bytes");
    const std::string target = (dir / "prog").string();
    std::string error;
    ASSERT_EQ(InjectCode(stub, target, "first", error), irOk) << error;
    EXPECT_EQ(ReadFile(target), "runner-bytes" "first" + MakeTrailer("first"));
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // umask can only be read by setting it, so it is set to 0 here and restored on the next line.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The copy gets mode 0755 reduced by the umask. For example, umask 022 leaves 0755, and umask
    // 077 gives 0700.
    EXPECT_EQ(st.st_mode & 0777, 0755 & ~mask);

    // A built program used as the runner: its code is dropped first.
    ASSERT_EQ(InjectCode(target, target, "second", error), irOk) << error;
    // The built program is used as its own runner here, and the result holds exactly one code and
    // one trailer.
    EXPECT_EQ(ReadFile(target), "runner-bytes" "second" + MakeTrailer("second"));
    EXPECT_EQ(ReadPayloadFile(target).Code, "second");
    // No temporary file is left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++files;
    // Only "stub" and "prog" remain, so no file written on the way may be left behind.
    EXPECT_EQ(files, 2);
}

TEST_F(Building, InjectFailuresLeaveTheTargetAlone)
{
    std::string error;
    const std::string target = Write("prog", "old");
    // A missing stub fails before the target is touched.
    EXPECT_EQ(InjectCode((dir / "missing").string(), target, "x", error), irStubUnreadable);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(target), "old");

    const std::string stub = Write("stub", "runner");
    EXPECT_EQ(InjectCode(stub, (dir / "no" / "folder" / "p").string(), "x", error), irTargetUnwritable);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;

    if (::geteuid() != 0) { // root writes anywhere
        // The target file keeps its own write permission; only the folder loses it. The expected
        // Permission denied therefore shows that the write needs to create an entry in the folder.
        fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
        EXPECT_EQ(InjectCode(stub, target, "x", error), irTargetUnwritable);
        EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
        EXPECT_EQ(ReadFile(target), "old");
    }
    // A target that is a folder: the rename fails, nothing is left over.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::create_directories(dir / "folder");
    EXPECT_EQ(InjectCode(stub, (dir / "folder").string(), "x", error), irTargetUnwritable);
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    // Any entry whose name starts with a dot counts as a leftover.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(Building, TargetNamesAndTheRunnerSearch)
{
    std::string target, error;
    // Only the final ".tov" is removed, so "my.prog.tov" keeps its inner dot.
    ASSERT_TRUE(TargetForSource("/a/b/hello.tov", target, error));
    EXPECT_EQ(target, "/a/b/hello");
    ASSERT_TRUE(TargetForSource("/a/b/my.prog.tov", target, error));
    EXPECT_EQ(target, "/a/b/my.prog");
    // A source without the extension would give a target equal to the source itself.
    EXPECT_FALSE(TargetForSource("/a/b/hello", target, error));
    EXPECT_EQ(error, "The program would replace its source file: hello");
    // ".tov" alone would leave an empty file name.
    EXPECT_FALSE(TargetForSource("/a/b/.tov", target, error));

    // With an empty source and a folder given, the target is "Test" in that folder.
    ASSERT_TRUE(TargetForSource("", target, error, dir.string()));
    EXPECT_EQ(target, (dir / "Test").string());

    std::string stub;
    EXPECT_FALSE(FindStub((dir / "none").string(), stub, error));
    const std::string given = Write("mystub", "x");
    ASSERT_TRUE(FindStub(given, stub, error));
    EXPECT_EQ(stub, given);
    // Without --stub the search names every folder it tried.
    if (!FindStub("", stub, error)) {
        // rfind at position 0 matches only at the start, so it tests for a prefix. The search may
        // succeed where a runner is installed, so only a failure is checked.
        EXPECT_EQ(error.rfind("Cannot find the stand-alone runner tovstub32 (looked in: ", 0), 0u) << error;
    }
}

// A program the IDE starts reads nothing and writes into its own window, not
// into wherever the IDE's own output goes.
TEST_F(Building, StartedProgramsDoNotInheritTheStandardStreams)
{
    const std::string seen = (dir / "seen").string();
    // The script records where its standard input and output point. It writes a temporary file and
    // renames it, so the poll below never sees a half-written result.
    const std::string script = Write("prog", "#!/bin/sh\nin=$(readlink /proc/$$/fd/0)\nout=$(readlink /proc/$$/fd/1)\n"
                                                 "echo \"$in $out\" > '" + seen + ".tmp'\nmv '" + seen + ".tmp' '" + seen + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    std::string error;
    ASSERT_TRUE(StartDetached(script, error)) << error;
    // Polls up to 500 times at 10 ms, about five seconds, because StartDetached returns before the
    // script has run.
    for (int i = 0; i < 500 && !fs::exists(seen); ++i)
        ::usleep(10000);
    EXPECT_EQ(ReadFile(seen), "/dev/null /dev/null\n");

    EXPECT_FALSE(StartDetached((dir / "missing").string(), error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}
