// `atov run` on a pseudo-terminal: keys arrive one at a time without echo,
// and the terminal's own mode comes back on every way out of the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the atov executable with a pseudo-terminal as its controlling terminal and its three
// standard streams, and gathers everything it writes into screen_. The slave end stays open here
// after the fork, so reads of the master never see end of file, and mode() can read the terminal's
// settings after the program ends.
class TerminalRun {
public:
    TerminalRun(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
    {
        // If the pair cannot be opened, no child starts and started() is false.
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
            return;
        // The mode before the program can change it (read after the fork it
        // may already be the program's).
        ::tcgetattr(slave_, &initial_);
        pid_ = ::fork();
        // setsid gives the child a new session without a terminal, which TIOCSCTTY needs before it
        // can make the slave the controlling terminal.
        if (pid_ == 0) {
            ::setsid();
            ::ioctl(slave_, TIOCSCTTY, 0);
            ::dup2(slave_, 0);
            ::dup2(slave_, 1);
            ::dup2(slave_, 2);
            ::close(master_);
            // A slave already at 0, 1 or 2 stays open, as it is now one of the standard streams.
            if (slave_ > 2)
                ::close(slave_);
            // putenv keeps the pointer, which holds here since exec follows at once while `env` is
            // alive.
            for (const std::string& e : env)
                ::putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv;
            // data() of a non-const string gives the char* that execv's argv takes.
            static std::string exe = ATOV_EXE;
            argv.push_back(exe.data());
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
    }
    // A child that wait() never reaped is killed and reaped, so no process outlives the test.
    ~TerminalRun()
    {
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
    }
    bool started() const { return pid_ > 0; }
    void type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }
    // Reads the screen until it contains `text` (or 5 s pass).
    bool waitFor(const std::string& text)
    {
        // screen_ is never cleared, so text from an earlier wait still matches. A poll timeout
        // just rechecks the deadline, and a failed read gives false at once.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (screen_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            struct pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buf[256];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0)
                return false;
            screen_.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    int wait()
    {
        int st = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Reads while waiting, so a program writing more than the terminal buffers cannot block
        // and never exit. After 10 s it gives -1 and leaves the child to the destructor.
        while (::waitpid(pid_, &st, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end)
                return -1;
            char buf[256];
            struct pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                const ssize_t n = ::read(master_, buf, sizeof buf);
                if (n > 0)
                    screen_.append(buf, static_cast<std::size_t>(n));
            }
        }
        // What the program wrote just before it ended may still wait in the
        // terminal: read it all (this side holds the terminal open, so no EOF).
        for (;;) {
            char buf[256];
            struct pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0)
                break;
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0)
                break;
            screen_.append(buf, static_cast<std::size_t>(n));
        }
        // A death by signal becomes 1000 plus its number, which no exit status (0 to 255) can
        // equal.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
        return status_;
    }
    void signal(int sig) { ::kill(pid_, sig); }
    const struct termios& initialMode() const { return initial_; }
    // Reads the slave side, so after the program ends it shows the mode the program left behind.
    struct termios mode() const
    {
        struct termios t{};
        ::tcgetattr(slave_, &t);
        return t;
    }
    const std::string& screen() const { return screen_; }

private:
    int master_ = -1, slave_ = -1;
    struct termios initial_{};
    pid_t pid_ = -1;
    int status_ = -1;
    std::string screen_;
};

} // namespace

TEST(Terminal, KeysOneByOneWithoutEchoAndTheModeRestoredOnEveryExit)
{
    // The process id keeps the folders of parallel runs apart.
    const fs::path dir = fs::temp_directory_path() / ("atov-tty-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string prog = (dir / "keys.tov").string();
    // Echoes key codes; "q" ends, "e" divides by zero.
    std::ofstream(prog, std::ios::binary) << "int C, Z;\r\n"
                                             "begin\r\n"
                                             "Z := 0;\r\n"
                                             "Text(0, \"ready\"); CrLf(0);\r\n"
                                             "loop [C := ChIn(1);\r\n"
                                             "      if C = 113 then quit;\r\n"
                                             "      if C = 101 then C := C / Z;\r\n"
                                             "      Text(0, \"<\"); IntOut(0, C); Text(0, \">\")]\r\n"
                                             "end\r\n";
    // Each case ends the same program its own way and names the status it must end with. q quits
    // (0) and e divides by zero (70). The Ctrl-C byte and SIGTERM give 128 plus the signal's
    // number. --timeout 2 stops the waiting program with 124.
    const struct {
        const char* name;
        std::vector<std::string> extra;
        std::function<void(TerminalRun&)> end;
        int status;
    } cases[] = {
        {"end", {}, [](TerminalRun& t) { t.type("q"); }, 0},
        {"run-time error", {}, [](TerminalRun& t) { t.type("e"); }, 70},
        {"Ctrl-C", {}, [](TerminalRun& t) { t.type("\x03"); }, 130},
        {"SIGTERM", {}, [](TerminalRun& t) { t.signal(SIGTERM); }, 143},
        {"timeout", {"--timeout", "2"}, [](TerminalRun&) {}, 124},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"run", prog};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        TerminalRun t(args);
        ASSERT_TRUE(t.started());
        const struct termios before = t.initialMode();
        // A fresh terminal starts canonical, so matching it after exit proves a restore rather
        // than an untouched mode.
        ASSERT_TRUE(before.c_lflag & ICANON);
        ASSERT_TRUE(t.waitFor("ready")) << t.screen();
        // A key without Enter reaches the program at once, and is not echoed.
        t.type("a");
        ASSERT_TRUE(t.waitFor("<97>")) << t.screen();
        // Finding "a<97>" would mean the terminal echoed the key ahead of the program's reply.
        EXPECT_EQ(t.screen().find("a<97>"), std::string::npos) << t.screen();
        // Enter is CR, as the console's Enter key.
        t.type("\r");
        // 13, not 10, shows the CR reached the program untranslated.
        ASSERT_TRUE(t.waitFor("<13>")) << t.screen();
        // While the program waits for keys, line mode is off.
        EXPECT_FALSE(t.mode().c_lflag & ICANON);
        c.end(t);
        EXPECT_EQ(t.wait(), c.status) << t.screen();
        const struct termios after = t.mode();
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    }
    fs::remove_all(dir);
}

// A UTF-8 terminal shows the code page's characters and types them back;
// --charset cp437 passes the bytes.
TEST(Terminal, CodePageTextOnAUtf8Terminal)
{
    const fs::path dir = fs::temp_directory_path() / ("atov-tty8-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string prog = (dir / "box.tov").string();
    std::ofstream(prog, std::ios::binary) << "int C;\r\n"
                                             "begin\r\n"
                                             "ChOut(0, $C9); ChOut(0, $CD); ChOut(0, $BB);\r\n"
                                             "Text(0, \" caf\"); ChOut(0, $82); CrLf(0);\r\n"
                                             "C := ChIn(1); Text(0, \"<\"); IntOut(0, C); Text(0, \">\")\r\n"
                                             "end\r\n";
    {
        // In a UTF-8 locale, the four code-page bytes written reach the terminal as the code
        // points expected below, and the two-byte UTF-8 é typed arrives as the single code 130.
        TerminalRun t({"run", prog}, {"LC_ALL=C.UTF-8"});
        ASSERT_TRUE(t.started());
        ASSERT_TRUE(t.waitFor("caf")) << t.screen();
        t.type("\u00E9"); // é, CP437 130
        EXPECT_EQ(t.wait(), 0) << t.screen();
        EXPECT_NE(t.screen().find("\u2554\u2550\u2557 caf\u00E9\r"), std::string::npos) << t.screen();
        EXPECT_NE(t.screen().find("<130>"), std::string::npos) << t.screen();
    }
    // Both runs must pass bytes unchanged. The first asks for cp437 in a UTF-8 locale; the second
    // gets the C locale without the option, the environment being chosen by run.size().
    for (const std::vector<std::string>& run : {std::vector<std::string>{"run", prog, "--charset", "cp437"},
                                                std::vector<std::string>{"run", prog}}) {
        // Asked for bytes, or a locale that is not UTF-8.
        TerminalRun t(run, {run.size() > 2 ? "LC_ALL=C.UTF-8" : "LC_ALL=C"});
        ASSERT_TRUE(t.started());
        ASSERT_TRUE(t.waitFor("caf")) << t.screen();
        t.type("\x82");
        EXPECT_EQ(t.wait(), 0) << t.screen();
        EXPECT_NE(t.screen().find("\xC9\xCD\xBB caf\x82\r"), std::string::npos) << t.screen();
        EXPECT_NE(t.screen().find("<130>"), std::string::npos) << t.screen();
    }
    fs::remove_all(dir);
}
