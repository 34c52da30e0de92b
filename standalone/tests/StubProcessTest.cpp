// Built programs as processes: `atov build`, then the program run headless
// and, when a virtual X server is at hand, in its window.
#include "standalone/Payload.h"
#include "standalone/Runner.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out, err;
};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

class StubProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("atov-built-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string Write(const std::string& name, const std::string& data)
    {
        std::ofstream(dir / name, std::ios::binary) << data;
        return (dir / name).string();
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    // Runs a shell command in the test's folder.
    Result Sh(const std::string& cmd)
    {
        const std::string out = Path(".stdout"), err = Path(".stderr");
        const std::string full = "cd " + Quote(dir.string()) + " && (" + cmd + ") > " + Quote(out) + " 2> " + Quote(err);
        const int rc = std::system(full.c_str());
        Result r;
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        r.out = Read(out);
        r.err = Read(err);
        return r;
    }
    // `atov build` with the runner of this build tree.
    Result Build(const std::string& args) { return Sh(Quote(ATOV_EXE) + " build " + args + " --stub " + Quote(ATOV_STUB)); }
    // Runs a built program without a display.
    Result Headless(const std::string& cmd)
    {
        return Sh("unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM ATOV_HEADLESS; " + cmd);
    }
    // Runs it in its window under a virtual X server; false when there is none.
    bool Windowed(const std::string& cmd, Result& r)
    {
        if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
            return false;
        r = Sh("env -u ATOV_HEADLESS QT_QPA_PLATFORM=xcb timeout 60 xvfb-run -a " + cmd);
        return true;
    }

    fs::path dir;
};

const std::string Hello = "begin\r\nText(0, \"Hello, world!\"); CrLf(0);\r\nCloseOnTerminate(true)\r\nend\r\n";

} // namespace

TEST_F(StubProcess, BuiltHelloWritesItsOutputHeadlessAndInItsWindow)
{
    Write("hello.tov", Hello);
    Result r = Build("hello.tov");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(dir / "hello"));
    EXPECT_EQ(::access(Path("hello").c_str(), X_OK), 0);

    r = Headless("./hello > out.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Read(dir / "out.txt"), "Hello, world!\r\n");

    if (Windowed("./hello > win.txt", r)) {
        EXPECT_EQ(r.status, 0) << r.err; // CloseOnTerminate ended it
        EXPECT_EQ(Read(dir / "win.txt"), "Hello, world!\r\n");
    }
}

// A DISPLAY that names no reachable server: the program runs in the
// terminal, with one line on standard error that says so.
TEST_F(StubProcess, UnreachableDisplayRunsWithoutAWindow)
{
    Write("hello.tov", Hello);
    ASSERT_EQ(Build("hello.tov").status, 0);
    Result r = Sh("unset WAYLAND_DISPLAY QT_QPA_PLATFORM ATOV_HEADLESS; DISPLAY=:4711 ./hello > out.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "hello: cannot open display :4711; running without a window\n");
    EXPECT_EQ(Read(dir / "out.txt"), "Hello, world!\r\n");
}

TEST_F(StubProcess, BareRunnerRunsThePlaceholderAndFails)
{
    Result r = Sh("printf x | ATOV_HEADLESS=1 " + Quote(ATOV_STUB));
    EXPECT_EQ(r.status, atov::standalone::NoProgramStatus) << r.err;
    EXPECT_EQ(r.out, "Program Injection Failure (32)\r\nHit any key to close\r\n");
}

// Every way a built program can be spoilt (a bad copy or download) is
// damage: one clear line and nothing runs.
TEST_F(StubProcess, DamagedProgramsSayWhatIsWrong)
{
    using atov::standalone::MakeTrailer;
    Write("hello.tov", Hello);
    ASSERT_EQ(Build("hello.tov").status, 0);
    const std::string built = Read(dir / "hello");
    const std::string runner = Read(ATOV_STUB);
    ASSERT_GT(built.size(), runner.size() + 64);
    const std::string code = built.substr(runner.size(), built.size() - runner.size() - 32);
    std::string magic = built;
    magic[built.size() - 14] = 'X'; // "I2LCODE32" becomes "I2LCOXE32"
    const struct {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"cut by one byte", built.substr(0, built.size() - 1), "cut short: 1 bytes are missing"},
        {"cut by half the code", built.substr(0, runner.size() + code.size() / 2), "no end mark"},
        {"cut inside the trailer", built.substr(0, built.size() - 20), "no end mark"},
        {"magic changed", magic, "no end mark"},
        {"bytes appended", built + "garbage\n", "8 bytes are appended after the program code"},
        {"code of length 0", runner + MakeTrailer(""), "no program code is stored"},
        {"length beyond the code", runner + code.substr(1) + built.substr(built.size() - 32), "cut short"},
        {"bytes before the code", runner + "x" + code + MakeTrailer(code), "1 unexpected bytes"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "p" + std::to_string(++n);
        Write(name, c.bytes);
        fs::permissions(dir / name, fs::perms::owner_all);
        Result r = Headless("printf x | ./" + name);
        EXPECT_EQ(r.status, 65) << r.err;
        EXPECT_EQ(r.err.rfind(name + ": the program code stored in this file is damaged (", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// Code whose checksum is right but which was cut before it was stored.
TEST_F(StubProcess, IncompleteCodeSaysSo)
{
    Write("hello.tov", Hello);
    ASSERT_EQ(Sh(Quote(ATOV_EXE) + " compile hello.tov").status, 0);
    const std::string code = Read(dir / "hello.i2l");
    Write("cut.i2l", code.substr(0, code.size() / 2));
    ASSERT_EQ(Build("cut.i2l -o cut").status, 0);
    Result r = Headless("./cut");
    EXPECT_EQ(r.status, 70);
    EXPECT_NE(r.err.find("program code is incomplete"), std::string::npos) << r.err;
}

TEST_F(StubProcess, DamagedCodeRunsNothing)
{
    Write("hello.tov", Hello);
    ASSERT_EQ(Build("hello.tov").status, 0);
    std::string bytes = Read(dir / "hello");
    bytes[bytes.size() - 40] ^= 0x01; // inside the stored code
    fs::remove(dir / "hello");
    Write("hello", bytes);
    fs::permissions(dir / "hello", fs::perms::owner_all);
    Result r = Headless("./hello");
    EXPECT_EQ(r.status, 65);
    EXPECT_NE(r.err.find("hello: the program code stored in this file is damaged (checksum mismatch)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(StubProcess, RebuildingReplacesTheCodeAlsoWhileTheOldCopyRuns)
{
    Write("first.tov", "int C;\r\nbegin Text(0, \"first\"); C := ChIn(1) end\r\n");
    Write("second.tov", "begin Text(0, \"second\") end\r\n");
    ASSERT_EQ(Build("first.tov -o prog").status, 0);
    // The first copy waits for a key while the program is rebuilt over it.
    Result r = Headless("(sleep 1; printf k) | ./prog > running.txt & " + Quote(ATOV_EXE) + " build second.tov -o prog --stub prog; "
                        "s=$?; wait; exit $s");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read(dir / "running.txt"), "first");
    // Built over itself: one trailer, the second code.
    const std::string bytes = Read(dir / "prog");
    const std::string stub = Read(ATOV_STUB);
    const atov::standalone::TPayload p = atov::standalone::ReadPayload(bytes);
    ASSERT_EQ(p.Kind, atov::standalone::pkCode);
    EXPECT_EQ(bytes.size(), stub.size() + p.Code.size() + atov::standalone::TrailerSize);
    EXPECT_EQ(Headless("./prog").out, "second");
}

TEST_F(StubProcess, ArgumentsReachTheProgramNotTheToolkit)
{
    Write("args.tov", "char S(80);\r\nint C;\r\nbegin\r\n"
                      "if CommandLine(1, S, 80) then Text(0, S);\r\nCrLf(0);\r\n"
                      "OpenI(8);\r\nloop [C := ChIn(8); if C = $1A then quit; ChOut(0, C)];\r\n"
                      "CloseOnTerminate(true)\r\nend\r\n");
    ASSERT_EQ(Build("args.tov").status, 0);
    Result r = Headless("./args -style a");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "-style\r\n-style a\r\n");
    if (Windowed("./args -style a > win.txt", r)) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Read(dir / "win.txt"), "-style\r\n-style a\r\n");
    }
}

TEST_F(StubProcess, RunTimeErrorStatus)
{
    Write("div.tov", "int Z;\r\nbegin Z := 0; Z := 1 / Z end\r\n");
    ASSERT_EQ(Build("div.tov").status, 0);
    Result r = Headless("./div");
    EXPECT_EQ(r.status, 70);
    EXPECT_NE(r.err.find("Integer Div by Zero"), std::string::npos) << r.err;
}

TEST_F(StubProcess, BuildStatuses)
{
    Write("ok.tov", "begin end\r\n");
    Write("bad.tov", "begin\r\nNowhere := 1\r\nend\r\n");
    Write("noext", "begin end\r\n");
    fs::create_directories(dir / "ok.folder");
    const struct {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"bad.tov", 65, "bad.tov:"},
        {"missing.tov", 66, "cannot read"},
        {"noext", 64, "The program would replace its source file: noext"},
        {"ok.tov -o no/such/dir/p", 73, "No such file"},
        {"ok.tov -o ok.folder", 73, "Is a directory"},
        {"ok.tov -o ./ok.tov", 64, "The program would replace its source file"},
    };
    for (const auto& c : cases) {
        Result r = Build(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "bad"));
    EXPECT_EQ(Read(dir / "ok.tov"), "begin end\r\n");
    Result r = Sh(Quote(ATOV_EXE) + " build ok.tov --stub " + Quote(Path("nostub")));
    EXPECT_EQ(r.status, 66);
    EXPECT_NE(r.err.find("Cannot find the stand-alone runner"), std::string::npos) << r.err;
    // Only a runner is taken as one: not a script, nor another program.
    Write("script", "#!/bin/sh\necho hello\n");
    for (const std::string& notRunner : {Path("script"), std::string(ATOV_EXE)}) {
        r = Sh(Quote(ATOV_EXE) + " build ok.tov -o pw --stub " + Quote(notRunner));
        EXPECT_EQ(r.status, 66) << notRunner;
        EXPECT_NE(r.err.find("atov: " + notRunner + ": not a stand-alone runner\n"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "pw"));
    }
}

TEST_F(StubProcess, RunnerCarriesNoCompiler)
{
    const std::string stub = Read(ATOV_STUB);
    ASSERT_FALSE(stub.empty());
    EXPECT_EQ(stub.find("Sucessful Compile"), std::string::npos);
    EXPECT_EQ(stub.find(".debug_info"), std::string::npos); // split into tovstub32.debug
    // Nor does it name any library of the toolkit: its window part does.
    const Result r = Sh("readelf -d " + Quote(ATOV_STUB));
    if (r.status == 0) {
        EXPECT_EQ(r.out.find("libQt"), std::string::npos) << r.out;
    }
}

// The 3D viewer's OpenGL widgets library is loaded when a viewer is first
// made: a built program starts, and runs headless, without it.
TEST_F(StubProcess, StartsWithoutTheOpenGLWidgetsLibrary)
{
    Write("hello.tov", Hello);
    ASSERT_EQ(Build("hello.tov").status, 0);
    // Hidden behind an empty file in a mount namespace of our own.
    Result r = Sh("lib=$(ldconfig -p | sed -n 's/.*libQt6OpenGLWidgets.so.6 .*=> //p' | head -1); [ -n \"$lib\" ] || exit 77; "
                  "unshare -m sh -c \"mount --bind /dev/null $lib || exit 77; " +
                  std::string("unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM; cat $lib | wc -c >&2; ./hello\" 2>&1"));
    if (r.status == 77 || r.out.find("unshare:") != std::string::npos)
        GTEST_SKIP() << "cannot hide the library here (no mount namespace): " << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "0\nHello, world!\r\n");
}

// Without a window a built program maps no library of the toolkit (the
// dynamic loader's own account of what it loads); with a display, here the
// toolkit's offscreen one, the window part brings them in.
TEST_F(StubProcess, HeadlessStartLoadsNoToolkitLibrary)
{
    Write("hello.tov", Hello);
    ASSERT_EQ(Build("hello.tov").status, 0);
    for (const char* how : {"", "ATOV_HEADLESS=1 QT_QPA_PLATFORM=offscreen", "DISPLAY=:4711"}) {
        SCOPED_TRACE(how);
        const Result r = Headless(std::string("env LD_DEBUG=libs ") + how + " ./hello");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Hello, world!\r\n");
        EXPECT_NE(r.err.find("calling init"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("libQt"), std::string::npos) << r.err;
    }
    const Result r = Headless("env LD_DEBUG=libs QT_QPA_PLATFORM=offscreen timeout 60 ./hello");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Hello, world!\r\n");
    EXPECT_NE(r.err.find("libQt6Widgets"), std::string::npos);
}

namespace {

// Where the section `name` of the ELF file `bytes` starts, or 0.
std::size_t SectionOffset(const std::string& bytes, const char* name)
{
    Elf64_Ehdr eh;
    if (bytes.size() < sizeof eh)
        return 0;
    std::memcpy(&eh, bytes.data(), sizeof eh);
    auto section = [&](std::size_t i) {
        Elf64_Shdr sh{};
        const std::size_t at = eh.e_shoff + i * eh.e_shentsize;
        if (at + sizeof sh <= bytes.size())
            std::memcpy(&sh, bytes.data() + at, sizeof sh);
        return sh;
    };
    const Elf64_Shdr names = section(eh.e_shstrndx);
    for (std::size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sh = section(i);
        if (names.sh_offset + sh.sh_name < bytes.size() &&
            std::strcmp(bytes.c_str() + names.sh_offset + sh.sh_name, name) == 0)
            return sh.sh_offset;
    }
    return 0;
}

} // namespace

// A window part that cannot be loaded (here: its bytes spoilt in the file)
// is one clear line and an exit status; without a window the program runs.
TEST_F(StubProcess, WindowPartThatCannotBeLoadedSaysSo)
{
    Write("hello.tov", Hello);
    ASSERT_EQ(Build("hello.tov").status, 0);
    std::string bytes = Read(dir / "hello");
    const std::size_t part = SectionOffset(bytes, ".atov_window");
    ASSERT_NE(part, 0u);
    ASSERT_EQ(bytes.compare(part, 4, "\x7f" "ELF"), 0);
    bytes[part] = 0;
    Write("spoilt", bytes);
    fs::permissions(dir / "spoilt", fs::perms::owner_all);
    Result r = Headless("QT_QPA_PLATFORM=offscreen timeout 60 ./spoilt");
    EXPECT_EQ(r.status, atov::standalone::WindowPartStatus) << r.err;
    EXPECT_EQ(r.err.rfind("spoilt: cannot open a window: the runner's window part cannot be loaded (", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("ELF"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    r = Headless("./spoilt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Hello, world!\r\n");
}

// Headless, a built program takes its choice of conversion from ATOV_CHARSET.
TEST_F(StubProcess, CharsetFromTheEnvironment)
{
    Write("box.tov", "begin ChOut(0, $C9); ChOut(0, $BB) end\r\n");
    ASSERT_EQ(Build("box.tov").status, 0);
    EXPECT_EQ(Headless("./box").out, "\xC9\xBB");
    EXPECT_EQ(Headless("ATOV_CHARSET=utf8 ./box").out, "\u2554\u2557");
    const Result r = Headless("ATOV_CHARSET=latin1 ./box");
    EXPECT_EQ(r.out, "\xC9\xBB");
    EXPECT_EQ(r.err, "box: ATOV_CHARSET needs auto, utf8 or cp437; using auto\n");
}

// In its window, a program that shows the 3D viewer loads the library then.
TEST_F(StubProcess, ShowingTheViewerLoadsTheOpenGLWidgetsLibrary)
{
    Write("v.tov", "begin\r\nSet3DWindow(10, 10, 100, 80);\r\nEnable3DViewer(1);\r\nUpdate3DViewer;\r\n"
                   "DelayMS(1500);\r\nCloseOnTerminate(true)\r\nend\r\n");
    ASSERT_EQ(Build("v.tov").status, 0);
    Result r;
    if (!Windowed("sh -c './v & p=$!; sleep 1; grep -c libQt6OpenGLWidgets /proc/$p/maps; wait $p'", r))
        GTEST_SKIP() << "no virtual X server (xvfb-run)";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out, "0\n") << r.err;
}
