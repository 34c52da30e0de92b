// Runs the atov tool as a process, the way users and scripts do.
#include "cli/Cli.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out, err;
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("atov-cli-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string Quote(const std::string& s) { return "'" + s + "'"; }
    static std::string Example(const std::string& name) { return Quote(std::string(ATOV_EXAMPLES) + "/" + name); }

    // Runs `atov ARGS` through the shell; `input` is a shell redirection or pipe prefix.
    Result Atov(const std::string& args, const std::string& stdinPart = "< /dev/null", const std::string& prefix = "")
    {
        const std::string outFile = (dir / "stdout").string(), errFile = (dir / "stderr").string();
        const std::string cmd = prefix + Quote(ATOV_EXE) + " " + args + " " + stdinPart + " > " + Quote(outFile) + " 2> " + Quote(errFile);
        const int rc = std::system(cmd.c_str());
        Result r;
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        r.out = Read(outFile);
        r.err = Read(errFile);
        return r;
    }
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Write(const std::string& name, const std::string& data) { std::ofstream(dir / name, std::ios::binary) << data; }
    std::string Path(const std::string& name) const { return Quote((dir / name).string()); }

    fs::path dir;
};

const std::string Placeholder = "Program Injection Failure (32)\r\nHit any key to close\r\n";

} // namespace

TEST_F(CliTest, RunsThePlaceholderProgramWithInputFromAFileAPipeOrNothing)
{
    Write("key.txt", "x");
    Result r = Atov("run " + Example("placeholder.i2l"), "< " + Path("key.txt"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Placeholder);
    EXPECT_EQ(r.err, "");

    r = Atov("run " + Example("placeholder.i2l"), "", "printf y | ");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Placeholder);

    r = Atov("run " + Example("placeholder.i2l"), "< /dev/null");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Placeholder);
}

TEST_F(CliTest, ProgramReadingPastItsInputGetsCtrlZAndEnds)
{
    // cat.i2l copies raw keys (device 1) to device 0 until Ctrl-Z.
    std::string data;
    for (int i = 0; i < 3000; ++i)
        data += static_cast<char>(i % 26 == 0 ? 'z' : 32 + i % 90);
    Write("in.bin", data);
    Result r = Atov("run " + Example("cat.i2l"), "< " + Path("in.bin"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, data);

    r = Atov("run " + Example("cat.i2l"), "", "printf 'a\\tb\\r\\n' | ");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a\tb\r\n");

    r = Atov("run " + Example("cat.i2l") + " --timeout 20", "< /dev/null");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(CliTest, RuntimeErrorsGoToStandardErrorWithStatus70)
{
    Result r = Atov("run " + Example("divzero.i2l"));
    EXPECT_EQ(r.status, 70);
    EXPECT_EQ(r.err, std::string(ATOV_EXAMPLES) + "/divzero.i2l: runtime error 1: Integer Div by Zero\n");

    Write("bad.i2l", "\r\n;00000000\r\n?$");
    r = Atov("run " + Path("bad.i2l"));
    EXPECT_EQ(r.status, 70);
    EXPECT_NE(r.err.find("runtime error: Loader: Bad Character: $3F"), std::string::npos) << r.err;
}

TEST_F(CliTest, ScreenIsSavedInTheFormatOfItsExtension)
{
    Result r = Atov("run " + Example("placeholder.i2l") + " --screen " + Path("screen.png"));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string png = Read(dir / "screen.png");
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");

    r = Atov("run " + Example("placeholder.i2l") + " --screen " + Path("no/such/dir/s.png"));
    EXPECT_EQ(r.status, 73);

    // Other formats by the extension, as atov image chooses them.
    const struct {
        const char* name;
        std::string magic;
    } formats[] = {{"s.jpg", "\xFF\xD8\xFF"}, {"s.JPEG", "\xFF\xD8\xFF"}, {"s.bmp", "BM"}, {"s.gif", "GIF8"},
                   {"s.tif", "II*"}};
    for (const auto& f : formats) {
        r = Atov("run " + Example("placeholder.i2l") + " --screen " + Path(f.name));
        EXPECT_EQ(r.status, 0) << f.name << r.err;
        EXPECT_EQ(Read(dir / f.name).substr(0, f.magic.size()), f.magic) << f.name;
    }
}

TEST_F(CliTest, SavedScreenShowsTheTextWrittenToStandardOutput)
{
    // Device 0 output goes to standard output and is drawn on the screen too:
    // the same picture as the window device (6), which always draws.
    Write("dev0.tov", "begin Text(0, \"Hi there\") end\r\n");
    Write("dev6.tov", "begin Text(6, \"Hi there\") end\r\n");
    Write("none.tov", "begin end\r\n");
    for (const char* name : {"dev0", "dev6", "none"}) {
        const Result r = Atov("run " + Path(std::string(name) + ".tov") + " --screen " + Path(std::string(name) + ".png"));
        EXPECT_EQ(r.status, 0) << name << r.err;
    }
    const std::string dev0 = Read(dir / "dev0.png"), dev6 = Read(dir / "dev6.png"), none = Read(dir / "none.png");
    ASSERT_FALSE(dev0.empty());
    EXPECT_EQ(dev0, dev6);
    EXPECT_NE(dev0, none);
    EXPECT_EQ(Atov("run " + Path("dev0.tov") + " --screen " + Path("dev0.png")).out, "Hi there");
}

TEST_F(CliTest, GraphicsTextDrawsAtThePenInTheAttributesColours)
{
    // Device 9 draws at the graphics pen in light grey on black: the same
    // pixels as the text cells of device 6, and no text in the grid.
    Write("dev9.tov", "begin Text(9, \"AB\"); CrLf(9); Text(9, \"C\") end\r\n");
    Write("dev6.tov", "begin Text(6, \"AB\"); CrLf(6); Text(6, \"C\") end\r\n");
    for (const char* name : {"dev9", "dev6"}) {
        const Result r = Atov("run " + Path(std::string(name) + ".tov") + " --screen " + Path(std::string(name) + ".png"));
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(r.out, "") << name;
    }
    const std::string dev9 = Read(dir / "dev9.png");
    ASSERT_FALSE(dev9.empty());
    EXPECT_EQ(dev9, Read(dir / "dev6.png"));
}

TEST_F(CliTest, ClosedOutputPipeEndsTheRunQuietly)
{
    // Endless output (ChOut(0, 'x'); JMP 0), read by a consumer that stops
    // after 5 bytes; also when SIGPIPE is already ignored by the caller.
    Write("yes.i2l", "\r\n;00000000\r\n240024780C0807*00000000\r\n$\x1A");
    for (const std::string trap : {"", "trap '' PIPE; "}) {
        const std::string cmd = trap + "(timeout 20 " + Quote(ATOV_EXE) + " run " + Path("yes.i2l") + " < /dev/null 2> " +
                                Path("err") + "; echo $? > " + Path("rc") + ") | head -c 5 > " + Path("out");
        std::system(cmd.c_str());
        EXPECT_EQ(Read(dir / "out"), "xxxxx") << trap;
        EXPECT_EQ(Read(dir / "rc"), "0\n") << trap; // not stopped by the timeout
        EXPECT_EQ(Read(dir / "err"), "") << trap;
    }
}

TEST_F(CliTest, FailedOutputIsARuntimeError)
{
    // Also when the write that failed was the one before a wait.
    Write("wait.tov", "begin Text(0, \"before the wait\"); CrLf(0); DelayMS(20) end\n");
    for (const std::string& prog : {Example("placeholder.i2l"), Path("wait.tov")}) {
        const std::string cmd = Quote(ATOV_EXE) + " run " + prog + " < /dev/null > /dev/full 2> " + Path("err");
        const int rc = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 70) << prog;
        EXPECT_NE(Read(dir / "err").find("runtime error: Unable To Write Redirected Output: "), std::string::npos)
            << Read(dir / "err");
    }
}

TEST_F(CliTest, ProgramArgumentsReachTheCommandLine)
{
    // Device 8 holds the arguments at the start: copy it with a program that
    // reads device 8 and writes device 0 until Ctrl-Z (cat.i2l with device 8).
    std::string text = Read(std::string(ATOV_EXAMPLES) + "/cat.i2l");
    const std::size_t at = text.find("2401");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 4, "2408");
    Write("args.i2l", text);
    Result r = Atov("run " + Path("args.i2l") + " -- one 'two three'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "one two three\r\n");
}

TEST_F(CliTest, Declarations)
{
    Result r = Atov("decls");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 31), "code\r\n\tAbs=0,\t\t\tRan=1,\t\t\tRem=2,");
    EXPECT_NE(r.out.find("Pow=66;\r\n"), std::string::npos);
    r = Atov("decls --prototypes");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Abs(int:int)=0,"), std::string::npos);
}

TEST_F(CliTest, UsageAndInputErrors)
{
    const struct {
        const char* args;
        int status;
    } cases[] = {
        {"", 64},
        {"frobnicate", 64},
        {"run", 64},
        {"run a.i2l b.i2l", 64},
        {"run a.i2l --timeout", 64},
        {"run a.i2l --timeout -3", 64},
        {"run a.i2l --bogus", 64},
        {"decls --nope", 64},
        {"run /no/such/file.i2l", 66},
        {"compile /no/such/file.tov", 66},
        {"run /", 66}, // a folder is not an empty program
        {"compile /", 66},
        {"--help", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Atov(c.args).status, c.status) << c.args;
    Result r = Atov("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("atov ", 0), 0u);
    r = Atov("--help");
    EXPECT_NE(r.out.find("atov run FILE.tov|FILE.i2l"), std::string::npos);
}

TEST_F(CliTest, TimeoutStopsAnEndlessProgram)
{
    // JMP 0: an endless loop without output.
    Write("loop.i2l", "\r\n;00000000\r\n07*00000000\r\n$");
    Result r = Atov("run " + Path("loop.i2l") + " --timeout 0.3");
    EXPECT_EQ(r.status, 124);
    EXPECT_NE(r.err.find("stopped after"), std::string::npos);

    // Also while the program waits for input from a pipe that stays silent.
    r = Atov("run " + Example("cat.i2l") + " --timeout 0.3", "", "(sleep 2; echo late) | ");
    EXPECT_EQ(r.status, 124) << r.err;
    EXPECT_EQ(r.out, ""); // stopped before the late line arrived
}

TEST_F(CliTest, RunsSourcesAndPlacesRuntimeErrorsInTheSource)
{
    Write("echo.tov",
          "\\ reads a number, writes it doubled\r\n"
          "int N;\r\n"
          "begin\r\n"
          "N := IntIn(0);\r\n"
          "IntOut(0, N * 2); CrLf(0);\r\n"
          "IntOut(0, N / (N - N))\r\n"
          "end\r\n");
    Write("in.txt", "21\n");
    Result r = Atov("run " + Path("echo.tov"), "< " + Path("in.txt"));
    EXPECT_EQ(r.out, "42\r\n");
    EXPECT_EQ(r.status, 70);
    EXPECT_NE(r.err.find("echo.tov:6:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": runtime error 1: Integer Div by Zero\n"), std::string::npos) << r.err;

    Write("bad.tov", "begin\r\nIntOut(0, );\r\nend\r\n");
    r = Atov("run " + Path("bad.tov"));
    EXPECT_EQ(r.status, 65);
    EXPECT_NE(r.err.find("bad.tov:2:"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(CliTest, CompilesToCodeTextThatRuns)
{
    Write("hi.tov", "begin Text(0, \"hi\"); CrLf(0) end\r\n");
    Result r = Atov("compile " + Path("hi.tov") + " -o " + Path("hi.i2l"));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string code = Read(dir / "hi.i2l");
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(code.back(), '\x1A');
    r = Atov("run " + Path("hi.i2l"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "hi\r\n");

    // Without -o the code goes beside the source.
    r = Atov("compile " + Path("hi.tov"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read(dir / "hi.i2l"), code);

    Write("bad.tov", "begin\r\nfoo(;\r\nend\r\n");
    r = Atov("compile " + Path("bad.tov") + " -o " + Path("bad.i2l"));
    EXPECT_EQ(r.status, 65);
    EXPECT_FALSE(fs::exists(dir / "bad.i2l"));
    EXPECT_EQ(Atov("compile " + Path("hi.tov") + " -o " + Path("no/dir/x.i2l")).status, 73);
}

// The code text is written while it is made, into a file that replaces the
// output only when the compile succeeds.
TEST_F(CliTest, CompileReplacesItsOutputOnlyWhenItSucceeds)
{
    // Enough code that much of it is written before the error at the end.
    std::string big = "int A;\r\nbegin\r\n";
    for (int i = 0; i < 20000; ++i)
        big += "A := A + " + std::to_string(i) + ";\r\n";
    Write("late.tov", big + "foo(;\r\nend\r\n");
    Write("good.tov", big + "end\r\n");
    Write("out.i2l", "old");
    EXPECT_EQ(Atov("compile " + Path("late.tov") + " -o " + Path("out.i2l")).status, 65);
    EXPECT_EQ(Read(dir / "out.i2l"), "old");
    ASSERT_EQ(Atov("compile " + Path("good.tov") + " -o " + Path("good.i2l")).status, 0);
    const std::string code = Read(dir / "good.i2l");
    EXPECT_GT(code.size(), 300000u);

    // Through a link the target is replaced, keeping its mode; a device gets the text.
    ::chmod((dir / "out.i2l").c_str(), 0640);
    fs::create_symlink(dir / "out.i2l", dir / "link.i2l");
    ASSERT_EQ(Atov("compile " + Path("good.tov") + " -o " + Path("link.i2l")).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.i2l"));
    EXPECT_EQ(Read(dir / "out.i2l"), code);
    EXPECT_EQ(fs::status(dir / "out.i2l").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    Result r = Atov("compile " + Path("good.tov") + " -o /dev/stdout");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, code);
    // Nothing is left beside the outputs.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(CliTest, RestartRunsTheProgramAgainKeepingItsOutput)
{
    Write("again.tov",
          "begin\r\n"
          "if Rerun then [Text(0, \"second\"); CrLf(0)]\r\n"
          "else [Text(0, \"first \"); Restart]\r\n"
          "end\r\n");
    Result r = Atov("run " + Path("again.tov"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "first second\r\n");
}

TEST_F(CliTest, RealsAndHexThroughStandardStreams)
{
    Write("nums.tov",
          "real X; int H;\r\n"
          "begin\r\n"
          "X := RlIn(0); H := HexIn(0);\r\n"
          "Format(3, 2); RlOut(0, X * 2.0); CrLf(0);\r\n"
          "SetHexDigits(4); HexOut(0, H + 1); CrLf(0);\r\n"
          "Format(0, 3); RlOut(0, Sqrt(-1.0))\r\n"
          "end\r\n");
    Write("in.txt", "-1.25e1\r\nff_fe\r\n");
    Result r = Atov("run " + Path("nums.tov"), "< " + Path("in.txt"), "LC_ALL=C.UTF-8 ");
    EXPECT_EQ(r.status, 70);
    EXPECT_EQ(r.out, "-25.00\r\nFFFF\r\n");
    EXPECT_NE(r.err.find("runtime error 10: Sqrt < 0"), std::string::npos) << r.err;
}

TEST_F(CliTest, IntrinsicCallsAreCheckedAgainstPrototypesAndWarningOneIsHidden)
{
    // The declarations are included as prototypes, as the IDE does by default:
    // a call with a missing argument is a compile error, not a stack underflow at run time.
    Write("short.tov", "begin\r\nChOut(0)\r\nend\r\n");
    Result r = Atov("run " + Path("short.tov"));
    EXPECT_EQ(r.status, 65) << r.err;
    EXPECT_NE(r.err.find("short.tov:2:"), std::string::npos) << r.err;

    // A local name that shadows a global one (warning 1) is not listed; it is off in the IDE too.
    Write("shadow.tov", "int N;\r\nproc P; int N; N := 1;\r\nbegin\r\nN := 2; P;\r\nIntOut(0, N)\r\nend\r\n");
    r = Atov("run " + Path("shadow.tov"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2");
    EXPECT_EQ(r.err.find("warning 1:"), std::string::npos) << r.err;
}

TEST_F(CliTest, QuietRunVersionAndCommandHelp)
{
    Write("hi.tov", "begin Text(0, \"hi\") end\r\n");
    Result r = Atov("run " + Path("hi.tov"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "hi");
    EXPECT_EQ(r.err, ""); // no compile summary of its own

    r = Atov("--version");
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');

    const struct {
        const char* args;
        const char* shows;
        const char* notShown;
    } help[] = {
        {"run --help", "atov run FILE.tov|FILE.i2l", "atov compile"},
        {"run x.tov -h", "atov run FILE.tov|FILE.i2l", "atov compile"},
        {"compile --help", "atov compile FILE.tov", "atov run"},
        {"decls --help", "atov decls [--prototypes]", "atov run"},
        {"help compile", "atov compile FILE.tov", "atov run"},
    };
    for (const auto& h : help) {
        r = Atov(h.args);
        EXPECT_EQ(r.status, 0) << h.args;
        EXPECT_NE(r.out.find(h.shows), std::string::npos) << h.args << "\n" << r.out;
        EXPECT_EQ(r.out.find(h.notShown), std::string::npos) << h.args << "\n" << r.out;
    }
    // After "--" a --help belongs to the program.
    EXPECT_EQ(Atov("run /no/such.i2l -- --help").status, 66);
    // The listed status of a feature not available yet is the one given.
    EXPECT_NE(Atov("--help").out.find("69 a command, or an intrinsic the program calls, that is not available"),
              std::string::npos);
}

// A sound device that cannot be opened gives the run's one message and
// nothing of the sound libraries' own.
TEST_F(CliTest, MissingSoundDeviceIsOneClearLine)
{
    Write("s.tov", "begin\r\nSound(1, 2, 440)\r\nend\r\n");
    const Result r = Atov("run " + Path("s.tov"), "< /dev/null", "SDL_AUDIODRIVER=alsa AUDIODEV=hw:99 ");
    EXPECT_EQ(r.status, 70) << r.err;
    EXPECT_EQ(r.err, (dir / "s.tov").string() + ":3:1: runtime error: Failed to open output device\n");
}

// Redirected text keeps the program's bytes unless UTF-8 is asked for.
TEST_F(CliTest, CharsetOfRedirectedText)
{
    Write("box.tov", "int C;\r\nbegin\r\nChOut(0, $C9); ChOut(0, $CD); ChOut(0, $BB); C := ChIn(1); IntOut(0, C)\r\n"
                     "end\r\n");
    Write("key.txt", "\xC3\xA9");
    const struct {
        const char* flags;
        std::string out;
    } cases[] = {
        {"", "\xC9\xCD\xBB" "195"},
        {"--charset cp437", "\xC9\xCD\xBB" "195"},
        {"--charset utf8", "\u2554\u2550\u2557" "130"},
    };
    for (const auto& c : cases) {
        const Result r = Atov("run " + Path("box.tov") + " " + c.flags, "< " + Path("key.txt"), "LC_ALL=C.UTF-8 ");
        EXPECT_EQ(r.status, 0) << c.flags << r.err;
        EXPECT_EQ(r.out, c.out) << c.flags;
    }
    const Result r = Atov("run " + Path("box.tov") + " --charset latin1");
    EXPECT_EQ(r.status, 64);
    EXPECT_NE(r.err.find("--charset needs auto, utf8 or cp437"), std::string::npos) << r.err;
}

TEST_F(CliTest, OutputThroughAPipeArrivesBeforeTheProgramWaits)
{
    // Output to a pipe goes out in whole buffers, and before every wait:
    // a line before a delay arrives while the program still waits, and a
    // prompt without a line end before the program reads its input.
    Write("wait.tov", "int N; begin Text(0, \"ready\"); CrLf(0); DelayMS(4000);\n"
                      "Text(0, \"number? \"); N := IntIn(0); IntOut(0, N * 2); CrLf(0) end\n");
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[0]);
        ::close(in[1]);
        ::close(out[0]);
        ::close(out[1]);
        const std::string prog = (dir / "wait.tov").string();
        ::execl(ATOV_EXE, ATOV_EXE, "run", prog.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    std::string got;
    // Reads until `want` has arrived (or 20 s have passed): the seconds it took.
    const auto readUntil = [&](const std::string& want) {
        while (got.find(want) == std::string::npos) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0)
                break;
            char buf[256];
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double ready = readUntil("ready\r\n");
    EXPECT_LT(ready, 3.5) << got; // the delay of 4 s had not ended
    readUntil("number? ");
    EXPECT_EQ(got, "ready\r\nnumber? ");
    ASSERT_EQ(::write(in[1], "21\r\n", 4), 4);
    ::close(in[1]);
    readUntil("42\r\n");
    EXPECT_EQ(got, "ready\r\nnumber? 42\r\n");
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
