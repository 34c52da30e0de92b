// atov lsp as an editor sees it: the time from a change of a 10,000-line
// program (one line made wrong, or right again) to the diagnostics of the
// changed text, through the process and its protocol (debounce included);
// and the compile in memory alone.
#include "cli/JsonRpc.h"
#include "language/LanguageService.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

using atov::cli::rpc::Json;

// 100 procedures of about 100 lines each, then the main program.
std::string bigProgram()
{
    // Each procedure is 4 header lines, 94 statements and 2 closing lines, 100 lines in all, so
    // 100 procedures make 10,000 lines.
    std::string s = "int A(10), B, C;\r\n";
    for (int p = 0; p < 100; ++p) {
        s += "proc P" + std::to_string(p) + "(X);\r\nint X, Y;\r\nbegin\r\nY:= 0;\r\n";
        for (int i = 0; i < 94; ++i) s += "Y:= Y + X * 3 + A(5) - B;\r\n";
        s += "C:= Y;\r\nend;\r\n";
    }
    s += "begin\r\nB:= 1;\r\n";
    for (int p = 0; p < 100; ++p) s += "P" + std::to_string(p) + "(2);\r\n";
    s += "end\r\n";
    return s;
}

// Runs the atov executable in lsp mode as a child process, writing to its standard input and
// reading its standard output through two pipes.
class Server {
public:
    Server()
    {
        int in[2], out[2];
        // dup2 gives the child's descriptors 0 and 1 without close-on-exec, while the other pipe
        // ends close when execl replaces the child.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execl(ATOV_EXE, ATOV_EXE, "lsp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        ::signal(SIGPIPE, SIG_IGN);
    }
    ~Server()
    {
        // Shutdown and then exit are sent before the pipes are closed and the child is waited for.
        send({{"jsonrpc", "2.0"}, {"id", 999999}, {"method", "shutdown"}});
        send({{"jsonrpc", "2.0"}, {"method", "exit"}});
        ::close(to_);
        ::close(from_);
        ::waitpid(pid_, nullptr, 0);
    }
    void send(const Json& m)
    {
        const std::string t = atov::cli::rpc::Frame(m);
        // Keeps writing until the whole frame is out, since write may take only part of it; an
        // error ends the send silently.
        for (std::size_t done = 0; done < t.size();) {
            const ssize_t n = ::write(to_, t.data() + done, t.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    // Waits for the diagnostics of a version; false after 10 s.
    bool diagnostics(int version, std::size_t& count)
    {
        std::string body;
        for (;;) {
            // Messages already buffered are parsed first; responses and diagnostics for other
            // versions are dropped.
            while (parser_.take(body)) {
                const Json m = atov::cli::rpc::ParseBody(body);
                if (m.is_object() && m.value("method", "") == "textDocument/publishDiagnostics" &&
                    m["params"].value("version", -1) == version) {
                    count = 0; // errors
                    // Only entries with severity 1 are counted.
                    for (const Json& d : m["params"]["diagnostics"]) count += d.value("severity", 0) == 1;
                    return true;
                }
            }
            pollfd p{from_, POLLIN, 0};
            // Waits up to 10,000 ms for more output, then reads at most 64 KiB and feeds it to the
            // frame parser.
            if (::poll(&p, 1, 10000) <= 0) return false;
            char buf[65536];
            const ssize_t n = ::read(from_, buf, sizeof buf);
            if (n <= 0) return false;
            parser_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
        }
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    atov::cli::rpc::FrameParser parser_;
};

void BM_DiagnosticsAfterChange(benchmark::State& state)
{
    const std::string text = bigProgram();
    Server server;
    const std::string uri = "file:///tmp/atov-lsp-bench.tov";
    // Initialize and the open of version 1 are sent first, and their diagnostics are awaited
    // before any timed change.
    server.send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"capabilities", Json::object()}}}});
    server.send({{"jsonrpc", "2.0"},
                 {"method", "textDocument/didOpen"},
                 {"params", {{"textDocument", {{"uri", uri}, {"languageId", "atov"}, {"version", 1}, {"text", text}}}}}});
    std::size_t count = 0;
    if (!server.diagnostics(1, count)) {
        state.SkipWithError("no diagnostics");
        return;
    }
    int version = 1;
    // Line 5005 (inside a procedure): "Y:= Y + X * 3 + A(5) - B;" loses and regains its last "B".
    for (auto _ : state) {
        ++version;
        // Even versions delete column 23 (range 23 to 24, empty text); odd versions insert "B"
        // there again, so version 2 is broken, 3 is fixed, and so on.
        const bool broken = version % 2 == 0;
        const Json change = {{"range", {{"start", {{"line", 5005}, {"character", 23}}}, {"end", {{"line", 5005}, {"character", broken ? 24 : 23}}}}},
                             {"text", broken ? "" : "B"}};
        // Timing starts just before the change is sent, so it includes the transport, the server's
        // debounce and the analysis.
        const auto start = std::chrono::steady_clock::now();
        server.send({{"jsonrpc", "2.0"},
                     {"method", "textDocument/didChange"},
                     {"params", {{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", {change}}}}});
        // Broken text must report at least one error and fixed text none; anything else ends the
        // benchmark.
        if (!server.diagnostics(version, count) || (count > 0) != broken) {
            state.SkipWithError("wrong diagnostics");
            return;
        }
        // Manual time, so only send-to-diagnostics counts, not building the change.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["lines"] = 10000;
}
// A fixed 40 iterations: 20 breaks and 20 repairs.
BENCHMARK(BM_DiagnosticsAfterChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_AnalyzeInMemory(benchmark::State& state)
{
    const std::string text = bigProgram();
    // The same text analysed in this process, with no protocol or process in between.
    for (auto _ : state) benchmark::DoNotOptimize(atov::language::Analyze(text, "", {}));
}
BENCHMARK(BM_AnalyzeInMemory)->Unit(benchmark::kMillisecond);

} // namespace
