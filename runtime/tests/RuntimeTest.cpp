// Command line parsing and the redirection of console input and output.
#include "TestProgram.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace atov::test {
namespace {

namespace fs = std::filesystem;

TEST(CommandLineTest, ParseRedirections)
{
    // Each case lists the arguments and the redirections ParseCommandline should find, in order; a
    // bare operator takes the next argument as its target, and an operator joined to text takes
    // the rest of that entry.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<TRedirCommand, std::string>> want;
    };
    const std::vector<Case> cases = {
        {{"prog", ">", "out.txt"}, {{rdOutput, "out.txt"}}},
        {{"prog", ">out.txt"}, {{rdOutput, "out.txt"}}},
        {{"prog", ">>log"}, {{rdAppend, "log"}}},
        {{"prog", ">>", "log", "x"}, {{rdAppend, "log"}}},
        {{"prog", "<in", "|more"}, {{rdInput, "in"}, {rdPipe, "more"}}},
        {{"prog", "a", "<", ">b"}, {{rdInput, ">b"}}}, // the consumed target is not examined
        {{"prog", ">"}, {{rdOutput, ""}}},
        {{">skipped", "plain", "args"}, {}}, // entry 0 is the program path
    };
    for (const Case& c : cases) {
        TRedirArray ra;
        ParseCommandline(c.args, ra);
        std::vector<std::pair<TRedirCommand, std::string>> got;
        for (const auto& r : ra)
            got.emplace_back(r.Cmd, r.Target);
        // The last argument labels a failing case in the test output.
        EXPECT_EQ(got, c.want) << c.args.back();
    }
}

// Each test gets a fresh directory named after the process id, and M.Folder points there so
// relative targets in command lines land in it; TearDown removes it.
class RedirectionTest : public RuntimeFixture {
protected:
    void SetUp() override
    {
        RuntimeFixture::SetUp();
        dir_ = fs::temp_directory_path() / ("atov-redir-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        M.Folder = dir_.string(); // the program's relative names are read there
    }
    void TearDown() override
    {
        RuntimeFixture::TearDown();
        fs::remove_all(dir_);
    }
    // Reads the whole file in binary mode, so bytes such as Ctrl-Z and line ends compare exactly.
    std::string slurp(const std::string& name) const
    {
        std::ifstream f(dir_ / name, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    void write(const std::string& name, const std::string& text) const
    {
        // Writes the text in binary mode, replacing any earlier content of the file.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    fs::path dir_;
};

TEST_F(RedirectionTest, WindowModeOutputTargets)
{
    struct Case {
        std::vector<std::string> args;
        std::string file;
        std::string before, after;
    };
    // '>' truncates an existing file and '>>' appends to it or creates it; the old content is
    // written first only when non-empty, so the last case starts with no file.
    const std::vector<Case> cases = {
        {{"ide", ">", "out.txt"}, "out.txt", "old", "hi"},
        {{"ide", ">out.txt"}, "out.txt", "old", "hi"},
        {{"ide", ">>log"}, "log", "old", "oldhi"},
        {{"ide", ">>new.log"}, "new.log", "", "hi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        if (!c.before.empty())
            write(c.file, c.before);
        SetCommandLine(M, c.args);
        InitalizeRedirection(M);
        EXPECT_TRUE(OutputRedirected(M));
        EXPECT_FALSE(InputRedirected(M));
        // Both calls return true when output is redirected; the file is read only after
        // FinalizeRedirection, since output is held in a buffer until then.
        EXPECT_TRUE(RedirectOutput(M, 'h'));
        EXPECT_TRUE(RedirectString(M, "i"));
        FinalizeRedirection(M);
        EXPECT_EQ(slurp(c.file), c.after);
        fs::remove(dir_ / c.file);
    }
    // Two outputs: the later wins and the earlier file is not created.
    SetCommandLine(M, {"ide", ">first", ">", "second"});
    InitalizeRedirection(M);
    RedirectString(M, "x");
    FinalizeRedirection(M);
    EXPECT_FALSE(fs::exists(dir_ / "first"));
    EXPECT_EQ(slurp("second"), "x");
    // No redirection: nothing is taken.
    SetCommandLine(M, {"ide", "arg"});
    InitalizeRedirection(M);
    // With no redirection both calls return false, so the caller falls back to the console.
    EXPECT_FALSE(RedirectOutput(M, 'x'));
    std::uint8_t c = 0;
    EXPECT_FALSE(GetRedirectInput(M, c));
}

TEST_F(RedirectionTest, FailedOutputEndsTheRun)
{
    // A full device: the write error ends the run, during it and at its end.
    SetCommandLine(M, {"ide", ">/dev/full"});
    InitalizeRedirection(M);
    RedirectString(M, "lost");
    try {
        FlushRedirection(M);
        ADD_FAILURE() << "no error";
    } catch (const FatalRunError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable To Write Redirected Output: " + std::string(std::strerror(ENOSPC)));
    }
    EXPECT_NO_THROW(FinalizeRedirection(M)); // reported once
    // After a fresh start, buffered output fails at finalize instead, and afterwards output counts
    // as not redirected.
    InitalizeRedirection(M);
    RedirectString(M, "lost");
    EXPECT_THROW(FinalizeRedirection(M), FatalRunError);
    EXPECT_FALSE(OutputRedirected(M));

    // A reader that went away ends the run silently.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The write end is opened again through its /proc/self/fd path, so once both original ends are
    // closed the redirection is the only writer and no reader remains.
    SetCommandLine(M, {"ide", ">/proc/self/fd/" + std::to_string(fds[1])});
    InitalizeRedirection(M);
    ::close(fds[0]);
    ::close(fds[1]);
    struct sigaction ignore {}, old {};
    // SIGPIPE is ignored so the write fails with an error instead of ending the test process; the
    // old action is restored at the end.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    RedirectString(M, "nobody reads this");
    // A broken pipe throws StopRequest rather than FatalRunError, and later output and the
    // finalize stay quiet.
    EXPECT_THROW(FlushRedirection(M), StopRequest);
    RedirectString(M, "more");
    EXPECT_NO_THROW(FinalizeRedirection(M));
    ::sigaction(SIGPIPE, &old, nullptr);
}

TEST_F(RedirectionTest, WindowModeInput)
{
    write("in.txt", "ab");
    fs::create_directories(dir_ / "Sub");
    write("Sub/Data.TXT", "z");
    SetCommandLine(M, {"ide", "<in.txt"});
    InitalizeRedirection(M);
    std::string got;
    std::uint8_t c = 0;
    // Four reads from a two-byte file: after the data, each read still returns true and gives
    // Ctrl-Z.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(GetRedirectInput(M, c));
        got.push_back(static_cast<char>(c));
    }
    EXPECT_EQ(got, "ab\x1A\x1A"); // Ctrl-Z for every read past the end
    // ResetRedirection starts input over from the first byte.
    ResetRedirection(M);
    ASSERT_TRUE(GetRedirectInput(M, c));
    EXPECT_EQ(c, 'a');

    // DOS-style names and case-insensitive lookup.
    SetCommandLine(M, {"ide", "<", "sub\\DATA.txt"});
    InitalizeRedirection(M);
    ASSERT_TRUE(GetRedirectInput(M, c));
    EXPECT_EQ(c, 'z');

    // An empty file counts as no redirection.
    write("empty", "");
    SetCommandLine(M, {"ide", "<empty"});
    InitalizeRedirection(M);
    EXPECT_FALSE(GetRedirectInput(M, c));

    // A missing input file fails the start of the run.
    SetCommandLine(M, {"ide", "<missing.txt"});
    try {
        InitalizeRedirection(M);
        FAIL();
    } catch (const FatalRunError& e) {
        // The error message names the missing file.
        EXPECT_NE(std::string(e.what()).find("missing.txt"), std::string::npos);
    }
}

// Swaps a standard descriptor for the test's duration.
class FdSwap {
public:
    // The target descriptor is duplicated first and stdio is flushed, so output already buffered
    // goes to the old target before the target is pointed at the replacement.
    FdSwap(int target, int replacement) : target_(target), saved_(::dup(target))
    {
        std::fflush(stdout);
        ::dup2(replacement, target);
    }
    ~FdSwap()
    {
        std::fflush(stdout);
        ::dup2(saved_, target_);
        ::close(saved_);
    }

private:
    // saved_ is the duplicate of the original descriptor; the destructor restores the target from
    // it and closes it.
    int target_, saved_;
};

TEST_F(RedirectionTest, ConsoleModeUsesStandardHandles)
{
    // With RunFromDOS set, redirection follows what descriptors 0 and 1 refer to, with no command
    // line involved.
    M.RunFromDOS = true;
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    // The pipe holds two bytes and its write end is closed, so the reader sees the end of data
    // after them.
    ASSERT_EQ(::write(in[1], "xy", 2), 2);
    ::close(in[1]);
    int outFd = ::open((dir_ / "stdout.txt").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(outFd, 0);
    {
        FdSwap swapIn(0, in[0]);
        FdSwap swapOut(1, outFd);
        InitalizeRedirection(M);
        EXPECT_TRUE(InputRedirected(M));
        EXPECT_TRUE(OutputRedirected(M));
        std::uint8_t c = 0;
        std::string got;
        // Reads are capped at three so the Ctrl-Z after the data is taken but the loop cannot run
        // on.
        for (int i = 0; i < 3 && GetRedirectInput(M, c); ++i)
            got.push_back(static_cast<char>(c));
        EXPECT_EQ(got, "xy\x1A");
        ResetRedirection(M); // a pipe is rewound from what was kept
        ASSERT_TRUE(GetRedirectInput(M, c));
        EXPECT_EQ(c, 'x');
        RedirectString(M, "out\n");
        FinalizeRedirection(M);
        // The standard descriptors stay open.
        EXPECT_NE(::fcntl(0, F_GETFD), -1);
        EXPECT_NE(::fcntl(1, F_GETFD), -1);
    }
    ::close(in[0]);
    ::close(outFd);
    EXPECT_EQ(slurp("stdout.txt"), "out\n");
}

TEST_F(RedirectionTest, WaitingForPipedInputTakesEventsAndEndsOnAStop)
{
    M.RunFromDOS = true;
    int in[2];
    ASSERT_EQ(::pipe(in), 0); // the writer stays open and silent
    {
        FdSwap swapIn(0, in[0]);
        InitalizeRedirection(M);
        ASSERT_TRUE(InputRedirected(M));
        // Each pump event counts a poll and the third requests a stop, so the read waiting on the
        // silent pipe gives the pump a turn on each wait and ends with StopRequest after exactly
        // three.
        int polls = 0;
        pump.add([&] { ++polls; });
        pump.add([&] { ++polls; });
        pump.add([&] {
            ++polls;
            pump.requestStop();
        });
        std::uint8_t c = 0;
        EXPECT_THROW(GetRedirectInput(M, c), StopRequest);
        EXPECT_EQ(polls, 3);
        FinalizeRedirection(M);
    }
    ::close(in[0]);
    ::close(in[1]);
}

TEST_F(RedirectionTest, ConsoleModeLeavesATerminalAlone)
{
    M.RunFromDOS = true;
    int devnull = ::open("/dev/null", O_RDWR);
    ASSERT_GE(devnull, 0);
    {
        FdSwap swapIn(0, devnull);
        FdSwap swapOut(1, devnull);
        InitalizeRedirection(M); // a character device is neither a file nor a pipe
        EXPECT_FALSE(InputRedirected(M));
        EXPECT_FALSE(OutputRedirected(M));
        // With AlwaysRedirectStdHandles set, even a character device on 0 and 1 counts as
        // redirected.
        M.AlwaysRedirectStdHandles = true; // the command-line tool takes them anyway
        InitalizeRedirection(M);
        EXPECT_TRUE(InputRedirected(M));
        EXPECT_TRUE(OutputRedirected(M));
        FinalizeRedirection(M);
    }
    ::close(devnull);
}

TEST_F(RedirectionTest, OutputArrivesWholeAcrossBufferBoundaries)
{
    // Pieces of every short length, pieces that end exactly at and just past
    // a buffer's end, and pieces longer than a buffer: a file gets every byte
    // in order.
    SetCommandLine(M, {"ide", ">out.bin"});
    InitalizeRedirection(M);
    std::string expected;
    auto put = [&](const std::string& s) {
        EXPECT_TRUE(RedirectString(M, s));
        expected += s;
    };
    // A fixed seed gives the same bytes on every run; shifting the linear congruential value right
    // by 16 spreads the bytes over many values.
    unsigned seed = 1;
    auto text = [&](std::size_t n) {
        std::string s(n, ' ');
        for (char& c : s)
            c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
        return s;
    };
    for (std::size_t n = 0; n <= 40; ++n)
        put(text(n));
    // Pieces that end exactly at a (power-of-two) buffer's end, and just
    // past it.
    for (const std::size_t block : {8192u, 65536u}) {
        // Sized so the running total lands exactly on a multiple of block: with 820 bytes so far
        // and block 8192 the piece is 7372; a total already on a multiple adds a whole block.
        put(text(block - expected.size() % block));
        put(text(block - 1));
        put(text(2));
    }
    // One piece longer than either block size.
    put(text(200000));
    for (int i = 0; i < 3000; ++i) {
        put(text(static_cast<std::size_t>(i % 17)));
        // The cast keeps the low 8 bits, so i = 300 writes byte 44.
        EXPECT_TRUE(RedirectOutput(M, static_cast<std::uint8_t>(i)));
        expected += static_cast<char>(i);
    }
    FinalizeRedirection(M);
    EXPECT_EQ(slurp("out.bin"), expected);
}

TEST_F(RedirectionTest, APipeGetsEachLineAsItEnds)
{
    M.RunFromDOS = true;
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // The read end is non-blocking so drain returns whatever has arrived without waiting; the pipe
    // is enlarged to at least 131072 bytes so the 80001-byte line fits without the writer
    // blocking.
    ASSERT_EQ(::fcntl(out[0], F_SETFL, O_NONBLOCK), 0);
    ASSERT_GE(::fcntl(out[1], F_SETPIPE_SZ, 262144), 131072);
    auto drain = [&] {
        std::string got;
        char b[4096];
        ssize_t n;
        while ((n = ::read(out[0], b, sizeof b)) > 0)
            got.append(b, static_cast<std::size_t>(n));
        return got;
    };
    {
        FdSwap swapOut(1, out[1]);
        InitalizeRedirection(M);
        ASSERT_TRUE(OutputRedirected(M));
        // Output to a pipe is held until a line end, so nothing arrives before the newline and
        // then the whole line arrives.
        RedirectString(M, "no line end yet");
        EXPECT_EQ(drain(), "");
        RedirectOutput(M, '\n');
        EXPECT_EQ(drain(), "no line end yet\n");
        // A line end inside a piece longer than the buffer: all of it.
        const std::string longLine = std::string(40000, 'a') + "\n" + std::string(40000, 'b');
        RedirectString(M, longLine);
        EXPECT_EQ(drain(), longLine);
        // Text without a line end stays in the buffer until FinalizeRedirection writes it.
        RedirectString(M, "tail");
        EXPECT_EQ(drain(), "");
        FinalizeRedirection(M);
        EXPECT_EQ(drain(), "tail");
    }
    ::close(out[0]);
    ::close(out[1]);
}

TEST_F(RedirectionTest, FileRewind)
{
    write("f", "abc");
    int fd = ::open((dir_ / "f").c_str(), O_RDONLY);
    char b[2];
    ASSERT_EQ(::read(fd, b, 2), 2);
    // After two bytes are read, a rewind makes the next read start again at 'a'; an invalid
    // descriptor gives false.
    EXPECT_TRUE(FileRewind(fd));
    ASSERT_EQ(::read(fd, b, 1), 1);
    EXPECT_EQ(b[0], 'a');
    ::close(fd);
    EXPECT_FALSE(FileRewind(-1));
}

} // namespace
} // namespace atov::test
