#pragma once
// A client of `atov lsp` and `atov dap` for tests: runs the command as a
// process with pipes for its standard input and output and exchanges framed
// JSON messages with it. Every wait has a deadline, so a server that stops
// answering fails the test instead of hanging it.
#include "cli/JsonRpc.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace atov::clitest {

using Json = atov::cli::rpc::Json;

class ProtocolClient {
public:
    // Starts `program args...` (stderr goes to `errFile` when given).
    ProtocolClient(const std::string& program, const std::vector<std::string>& args, const std::string& errFile = {})
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            if (!errFile.empty()) {
                const int e = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (e >= 0) ::dup2(e, 2);
            }
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        ::signal(SIGPIPE, SIG_IGN);
    }
    ~ProtocolClient()
    {
        closeInput();
        if (from_ >= 0) ::close(from_);
        if (pid_ > 0 && status_ < 0) {
            if (wait(5000) < 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
    }
    ProtocolClient(const ProtocolClient&) = delete;
    ProtocolClient& operator=(const ProtocolClient&) = delete;

    bool started() const { return pid_ > 0 && to_ >= 0; }

    void sendRaw(const std::string& bytes)
    {
        std::size_t done = 0;
        while (to_ >= 0 && done < bytes.size()) {
            const ssize_t n = ::write(to_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    void send(const Json& message) { sendRaw(atov::cli::rpc::Frame(message)); }
    void closeInput()
    {
        if (to_ >= 0) ::close(to_);
        to_ = -1;
    }

    // The next message, or nothing when none came within `ms` or the output ended.
    std::optional<Json> receive(int ms = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::string body;
        for (;;) {
            if (parser_.take(body)) {
                Json j = atov::cli::rpc::ParseBody(body);
                log.push_back(j);
                return j;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0 || from_ < 0) return std::nullopt;
            pollfd p{from_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[65536];
            const ssize_t n = ::read(from_, buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            parser_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
        }
    }
    // Messages until one satisfies `pred` (that one is returned); a failed
    // expectation and an empty object when none does within `ms`.
    Json waitFor(const std::function<bool(const Json&)>& pred, const std::string& what, int ms = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            std::optional<Json> m = left > 0 ? receive(static_cast<int>(left)) : std::nullopt;
            if (!m) {
                ADD_FAILURE() << "no " << what << " arrived";
                return Json::object();
            }
            if (pred(*m)) return *m;
        }
    }
    // The exit status once the process ends within `ms`; -1 when it does not.
    int wait(int ms)
    {
        if (status_ >= 0) return status_;
        for (int waited = 0; waited <= ms; waited += 10) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                return status_;
            }
            ::usleep(10000);
        }
        return -1;
    }

    std::vector<Json> log; // every message received, in order

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    int status_ = -1;
    atov::cli::rpc::FrameParser parser_;
};

} // namespace atov::clitest
