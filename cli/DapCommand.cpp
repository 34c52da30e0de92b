/*
 * Implements the `dap` command, a debug adapter that speaks the Debug Adapter Protocol over the
 * standard streams. A detached reader thread parses incoming messages into a RequestQueue, and the
 * main thread's Adapter pops and dispatches them. On launch the Adapter compiles the program,
 * opens a TDebugSession and binds breakpoints; it answers stack, scope, variable and evaluate
 * requests from the code map and the stopped machine. While the program runs, AdapterPump lets the
 * run serve queued requests between instructions and ask it to stop, and OutputForwarder turns
 * what the program writes into its output pipe into "output" events. The run starts only once both
 * launch and configurationDone have arrived, in either order; breakpoints set before launch are
 * bound when the launch succeeds.
 */
#include "cli/DapCommand.h"

#include "cli/Cli.h"
#include "cli/JsonRpc.h"
#include "cli/SourceInput.h"
#include "compiler/CodeMap.h"
#include "console/ConsoleWindow.h"
#include "debugger/BreakConditions.h"
#include "debugger/CodeMapLookup.h"
#include "debugger/DebugSession.h"
#include "debugger/Expressions.h"
#include "debugger/RuntimeMachine.h"
#include "debugger/StackDump.h"
#include "debugger/VariableLookup.h"
#include "debugger/Watches.h"
#include "isa/Opcodes.h"
#include "platform/CodePage.h"
#include "platform/EventPump.h"
#include "runtime/Runtime.h"
#include "runtime/RunSupport.h"
#include "library/Intrinsics.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace atov::cli {

namespace {

namespace fs = std::filesystem;
using rpc::Json;

// The one thread id the adapter reports: the threads response and every stopped event use it.
constexpr int kThreadId = 1;
// Values longer than this are cut (a record array's display can be long).
constexpr std::size_t kMaxValueText = 400;
// Array items listed at most under one node when the client asks for all.
constexpr std::int64_t kMaxChildren = 1000;

// Keeps the first kMaxValueText characters and appends "...", so a 1000-character text comes back
// as 403 characters; shorter texts pass unchanged.
std::string cutText(std::string s)
{
    if (s.size() > kMaxValueText) s = s.substr(0, kMaxValueText) + "...";
    return s;
}

// The value part of a watch text "NAME=VALUE" / "A(1,2)=VALUE".
std::string valueOf(const std::string& watchText)
{
    // Only an '=' outside parentheses ends the name, so "A(1,2)=5" gives "5". A text with no such
    // '=' comes back whole.
    int depth = 0;
    for (std::size_t i = 0; i < watchText.size(); ++i) {
        const char c = watchText[i];
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        else if (c == '=' && depth == 0) return watchText.substr(i + 1);
    }
    return watchText;
}

// The casts to unsigned char keep characters above 127 from reaching the <cctype> functions as
// negative values, which is undefined.
bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether a text has the form of a watch name: ident {"." ident} ["(" ... ")"] {"." ident}.
bool isWatchName(const std::string& text)
{
    // A single index i runs through the text and each lambda advances it. "P.X" and "A(1,2).Y"
    // pass, and blanks before and after are allowed. "A(1)+1" fails because i stops at '+' short
    // of n, and "A(1" fails because no closing parenthesis is found.
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto blanks = [&] {
        while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    };
    // Returns false without moving i when the next character cannot start a name.
    auto ident = [&] {
        if (i >= n || !identStart(text[i])) return false;
        while (i < n && identChar(text[i])) ++i;
        return true;
    };
    blanks();
    if (!ident()) return false;
    while (i < n && text[i] == '.') {
        ++i;
        if (!ident()) return false;
    }
    // Scans to the parenthesis that closes the first one, counting nested pairs, so "A(B(1),2)" is
    // taken as one index group.
    if (i < n && text[i] == '(') {
        int depth = 0;
        for (; i < n; ++i) {
            if (text[i] == '(') ++depth;
            else if (text[i] == ')' && --depth == 0) break;
        }
        // Running off the end means the parentheses never balanced.
        if (i >= n) return false;
        ++i;
        while (i < n && text[i] == '.') {
            ++i;
            if (!ident()) return false;
        }
    }
    blanks();
    return i == n;
}

// Builds the watch form of indices: {2,3} gives "(2,3)", and an empty vector gives "()".
std::string joinIndices(const std::vector<std::int32_t>& ix)
{
    std::string s = "(";
    for (std::size_t k = 0; k < ix.size(); ++k) s += (k ? "," : "") + std::to_string(ix[k]);
    return s + ")";
}

// ---------------------------------------------------------------- requests

// Requests as the reader thread hands them over; an end of input is a
// "disconnect" of its own.
class RequestQueue {
public:
    // The lock is released before notifying, so the woken popper does not block on the mutex
    // again.
    void push(Json message)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(message));
        }
        ready_.notify_one();
    }
    // Waits up to `ms` (forever when negative) for a request.
    bool pop(Json& message, int ms)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        auto has = [this] { return !queue_.empty(); };
        // A negative wait blocks until something arrives; the reader's final synthetic disconnect
        // guarantees that something eventually does.
        if (ms < 0) ready_.wait(lock, has);
        else if (!ready_.wait_for(lock, std::chrono::milliseconds(ms), has)) return false;
        message = std::move(queue_.front());
        queue_.pop_front();
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Json> queue_;
};

// ---------------------------------------------------------------- program output

// Carries what the program writes to descriptor 1 (a pipe) to output events:
// a thread forwards it as it comes; Drain() forwards everything written so
// far before a stop is reported.
class OutputForwarder {
public:
    // With a negative descriptor there is no thread, and Drain does nothing.
    OutputForwarder(int fd, rpc::MessageWriter& out, std::function<Json(const std::string&)> event)
        : fd_(fd), out_(out), event_(std::move(event))
    {
        if (fd_ < 0) return;
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        // The 50 ms poll timeout bounds how long the destructor waits for the thread to notice
        // quit_.
        thread_ = std::thread([this] {
            while (!quit_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0) Drain();
            }
        });
    }
    // The thread is joined before the final Drain so the two never read at once. pending_ holds
    // the bytes TakeWholeUtf8 kept back between reads, and whatever is left goes out as a last
    // event.
    ~OutputForwarder()
    {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
        Drain();
        if (!pending_.empty()) out_.send(event_(pending_));
    }
    // Called both from the polling thread and from the adapter before it reports a stop or an
    // exit. The mutex keeps reads and the pending_ tail in order between them.
    void Drain()
    {
        if (fd_ < 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        char buf[16384];
        for (;;) {
            // Reads until the pipe is empty (-1 with a non-EINTR error) or closed (0); an
            // interrupted read is retried.
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            // Only text that TakeWholeUtf8 hands back is sent, and an empty result sends no event.
            const std::string text = rpc::TakeWholeUtf8(pending_, std::string_view(buf, static_cast<std::size_t>(n)));
            if (!text.empty()) out_.send(event_(text));
        }
    }

private:
    int fd_;
    rpc::MessageWriter& out_;
    std::function<Json(const std::string&)> event_;
    std::mutex mutex_;
    std::string pending_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

// ---------------------------------------------------------------- the adapter

class Adapter;

// While the program runs, requests are served between instructions; a
// pause, terminate or disconnect asks the run to stop.
class AdapterPump : public EventPump {
public:
    // Routes the run's event hooks to the adapter: processEvents serves whatever is queued,
    // sleepMs waits for one request, and stopRequested reports StopWanted.
    explicit AdapterPump(Adapter& a) : a_(a) {}
    void processEvents() override;
    void sleepMs(int ms) override;
    bool stopRequested() const override;

private:
    Adapter& a_;
};

// Holds one debug session at a time together with all protocol state. Requests are handled one at
// a time on the main thread, both from Serve and from inside a run through AdapterPump.
class Adapter {
public:
    Adapter(rpc::MessageWriter& out, RequestQueue& queue) : out_(out), queue_(queue) {}
    ~Adapter() { endSession(); }

    // Serves requests until a disconnect (or the end of the input).
    void Serve()
    {
        // done_ is set only by disconnect. The reader pushes a disconnect when input ends, so the
        // loop always has a way out.
        while (!done_) {
            Json request;
            queue_.pop(request, -1);
            dispatch(request);
        }
    }
    // Requests that came while the program runs.
    void ServeWhileRunning()
    {
        // A zero wait empties the queue without blocking the running program.
        Json request;
        while (queue_.pop(request, 0)) dispatch(request);
    }
    void WaitForRequest(int ms)
    {
        Json request;
        // At most one request is served per call; the wait is bounded by `ms`.
        if (queue_.pop(request, ms)) dispatch(request);
    }
    bool StopWanted() const { return stopWanted_; }

private:
    // ---- messages
    void respond(const Json& request, bool success, Json body = Json::object(), const std::string& message = {})
    {
        // A missing seq or command in a malformed request becomes 0 or "" rather than throwing.
        Json r = {{"type", "response"},
                  {"request_seq", request.value("seq", 0)},
                  {"success", success},
                  {"command", request.value("command", "")}};
        if (!message.empty()) r["message"] = message;
        // An empty body object is left out of the response rather than sent as {}.
        if (!body.empty()) r["body"] = std::move(body);
        out_.send(r);
    }
    void fail(const Json& request, const std::string& message)
    {
        // The error text goes both into the body's format field and into the response message.
        Json body = {{"error", {{"id", 1}, {"format", message}, {"showUser", false}}}};
        respond(request, false, std::move(body), message);
    }
    void event(const std::string& name, Json body = Json::object())
    {
        Json e = {{"type", "event"}, {"event", name}};
        if (!body.empty()) e["body"] = std::move(body);
        out_.send(e);
    }
    void output(const std::string& category, const std::string& text)
    {
        event("output", {{"category", category}, {"output", text}});
    }

    // ---- positions
    int lineOut(std::int32_t row) const { return row + (linesFrom1_ ? 1 : 0); }
    int columnOut(std::int32_t column) const { return column + (columnsFrom1_ ? 1 : 0); }
    std::int32_t rowIn(std::int64_t line) const
    {
        const std::int64_t r = line - (linesFrom1_ ? 1 : 0);
        return r < 0 ? 0 : r > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(r);
    }

    // The protocol's path of a source the code map names.
    std::string pathOf(const std::string& mapName) const
    {
        // An empty name or "Main" is the program itself. Relative include names resolve against
        // the program's folder and are then canonicalised, so they compare equal to the client's
        // canonical paths.
        if (mapName.empty() || mapName == "Main") return programPath_;
        fs::path p(mapName);
        if (p.is_relative()) p = fs::path(programPath_).parent_path() / p;
        std::error_code ec;
        return fs::weakly_canonical(p, ec).string();
    }
    Json sourceOf(const std::string& mapName) const
    {
        // Internal includes have no file on disk to open, so they are sent by name only with a
        // deemphasize hint and no path.
        const TSourceItem* src = nullptr;
        if (map_ && map_->FilenameToSource(mapName.empty() ? "Main" : mapName, src) && src &&
            src->Info.SourceType == stInternalInclude)
            return {{"name", mapName}, {"presentationHint", "deemphasize"}};
        const std::string path = pathOf(mapName);
        return {{"name", fs::path(path).filename().string()}, {"path", path}};
    }
    // The code map's name of a client's path ("" when the program has no such source).
    std::string mapNameOf(const std::string& path) const
    {
        // Both sides are compared in canonical form. Only stInclude sources are searched, so an
        // internal include never matches a client path.
        if (!map_) return {};
        std::error_code ec;
        const std::string canon = fs::weakly_canonical(path, ec).string();
        if (canon == fs::weakly_canonical(programPath_, ec).string()) return "Main";
        for (const TSourceItem& s : map_->SourceArray)
            if (s.Info.SourceType == stInclude && pathOf(s.Info.Filename) == canon) return s.Info.Filename;
        return {};
    }

    // ---- requests
    void dispatch(const Json& request)
    {
        // Responses and events from the client are ignored. Missing or non-object arguments become
        // an empty object so every handler can call value() on them.
        if (!request.is_object() || request.value("type", "") != "request") return;
        const std::string command = request.value("command", "");
        const Json args = request.contains("arguments") && request["arguments"].is_object() ? request["arguments"]
                                                                                             : Json::object();
        // Any exception from a handler becomes a failed response for that request, and the loop
        // keeps serving.
        try {
            if (command == "initialize") initialize(request, args);
            else if (command == "launch") launch(request, args);
            else if (command == "setBreakpoints") setBreakpoints(request, args);
            else if (command == "setExceptionBreakpoints") respond(request, true, {{"breakpoints", Json::array()}});
            else if (command == "configurationDone") configurationDone(request);
            else if (command == "threads")
                respond(request, true, {{"threads", Json::array({{{"id", kThreadId}, {"name", "main"}}})}});
            else if (command == "stackTrace") stackTrace(request, args);
            else if (command == "scopes") scopes(request, args);
            else if (command == "variables") variables(request, args);
            else if (command == "evaluate") evaluate(request, args);
            else if (command == "continue" || command == "next" || command == "stepIn" || command == "stepOut")
                resume(request, command);
            else if (command == "pause") pause(request);
            else if (command == "terminate") terminate(request);
            else if (command == "disconnect") disconnect(request);
            else fail(request, "unsupported request \"" + command + "\"");
        } catch (const std::exception& e) {
            // A request the adapter cannot serve is answered; the adapter goes on.
            fail(request, std::string("cannot serve \"") + command + "\": " + e.what());
        }
    }

    void initialize(const Json& request, const Json& args)
    {
        // The protocol's defaults are 1-based lines and columns; lineOut, columnOut and rowIn
        // convert with these flags.
        linesFrom1_ = args.value("linesStartAt1", true);
        columnsFrom1_ = args.value("columnsStartAt1", true);
        respond(request, true,
                {{"supportsConfigurationDoneRequest", true},
                 {"supportsConditionalBreakpoints", true},
                 {"supportsHitConditionalBreakpoints", true},
                 {"supportsEvaluateForHovers", true},
                 {"supportsTerminateRequest", true},
                 {"supportsValueFormattingOptions", true}});
        // The initialized event follows the response, which the client expects before it sends
        // breakpoints and configurationDone.
        event("initialized");
    }

    void launch(const Json& request, const Json& args)
    {
        // Only one session can exist; a second launch fails and the first one is left running.
        if (session_) return fail(request, "a program is launched already");
        if (!args.contains("program") || !args["program"].is_string())
            return fail(request, "launch needs \"program\": the source file to debug");
        std::error_code ec;
        const std::string program = args["program"].get<std::string>();
        // Without "cwd", the run's folder is the program's own folder.
        fs::path cwd = args.contains("cwd") && args["cwd"].is_string() ? fs::path(args["cwd"].get<std::string>())
                                                                       : fs::path(program).parent_path();
        programPath_ = fs::weakly_canonical(fs::absolute(program, ec), ec).string();
        // Only sources are accepted here because the debugger needs the code map a compile
        // produces.
        if (!IsSourceFile(programPath_)) return fail(request, "the program must be a source file (.tov): " + program);
        std::vector<std::string> includes;
        if (args.contains("includeFolders") && args["includeFolders"].is_array())
            for (const Json& d : args["includeFolders"])
                if (d.is_string()) includes.push_back(d.get<std::string>());
        // The program's own path is the first word of its command line, followed by the client's
        // string arguments; entries that are not strings are skipped.
        std::vector<std::string> commandLine{programPath_};
        if (args.contains("args") && args["args"].is_array())
            for (const Json& a : args["args"])
                if (a.is_string()) commandLine.push_back(a.get<std::string>());
        stopOnEntry_ = args.value("stopOnEntry", false);
        // The program's standard input: a file, or nothing (the adapter's own
        // input carries the protocol).
        if (args.contains("stdin") && args["stdin"].is_string()) {
            const std::string input = args["stdin"].get<std::string>();
            // The file replaces descriptor 0, so the program reads it as standard input. When it
            // cannot be opened, the launch fails before anything is compiled.
            const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return fail(request, "cannot read " + input + ": " + std::strerror(errno));
            ::dup2(fd, 0);
            ::close(fd);
        }

        std::ostringstream messages;
        compiled_ = std::make_unique<CompiledProgram>();
        // Compiler messages are shown even on success, so warnings reach the client's console.
        const int rc = CompileForRun(programPath_, includes, messages, *compiled_);
        if (!messages.str().empty()) output("stderr", messages.str());
        if (rc != ExitOk) {
            compiled_.reset();
            return fail(request, messages.str().empty() ? "the program cannot be compiled" : messages.str());
        }
        // map_ points into compiled_, so compiled_ must stay alive as long as map_ is used.
        map_ = &compiled_->map;

        InstallIntrinsicHooks();
        machineState_ = std::make_unique<Machine>();
        Machine& M = *machineState_;
        // These settings configure the program for a console-less run with UTF-8 standard output
        // while the protocol holds the real streams.
        Lib(M).HeadlessConsole = true;
        M.AlwaysRedirectStdHandles = true;
        M.RunFromDOS = true;
        M.StdOutputUtf8 = true;
        if (!cwd.empty()) M.Folder = fs::absolute(cwd, ec).string();
        SetCommandLine(M, commandLine);
        console_ = std::make_unique<TConsoleWindow>();
        machine_ = std::make_unique<TRuntimeMachine>(M, console_.get());
        // target_ pairs the machine with the code map; every variable lookup and evaluation below
        // reads through it.
        target_ = TWatchTarget{machine_.get(), map_};
        session_ = std::make_unique<TDebugSession>(*machine_);
        LinkCodeMap(*session_, *map_);
        conditions_.Clear(); // a new compile
        // Breakpoint conditions are evaluated through conditions_ against the same target that
        // watches use.
        session_->EvaluateCondition = [this](const std::string& c, const std::string& f, std::int32_t row,
                                             std::string& e) { return conditions_.Evaluate(target_, c, f, row, e); };
        std::string error;
        // On failure the partly built machine and session are torn down before the error goes
        // back.
        if (!session_->Open(compiled_->image, error)) {
            endSession();
            return fail(request, error);
        }
        respond(request, true);
        // Breakpoints set before the launch bind now.
        for (auto& [path, list] : requested_) bindBreakpoints(path, true);
        // If configurationDone came first it could not start anything, so the run starts here
        // instead.
        if (configured_) start();
    }

    void configurationDone(const Json& request)
    {
        // The response goes out before start(), which may run the program and emit stopped or
        // exited events.
        respond(request, true);
        configured_ = true;
        // Starts only once a session exists and has not started yet, so a repeated
        // configurationDone does nothing.
        if (session_ && !started_) start();
    }

    void start()
    {
        // started_ is set first because stoppedNow() requires it, and stack and variable requests
        // depend on that.
        started_ = true;
        if (stopOnEntry_) {
            stopped("entry");
            return;
        }
        execute("continue");
    }

    // One breakpoint as the client asked for it. hitLimit stays 0 when no hit condition was given
    // or it cannot be parsed.
    struct Requested {
        std::int64_t line = 0; // as the client counts
        std::string condition;
        std::int32_t hitLimit = 0;
        int id = 0;
    };

    void setBreakpoints(const Json& request, const Json& args)
    {
        // Each call replaces the whole list for that file, as the protocol defines; an empty list
        // clears the file's breakpoints.
        const Json source = args.value("source", Json::object());
        const std::string path = source.is_object() ? source.value("path", "") : "";
        if (path.empty()) return fail(request, "setBreakpoints needs source.path");
        std::vector<Requested> list;
        if (args.contains("breakpoints") && args["breakpoints"].is_array()) {
            for (const Json& b : args["breakpoints"]) {
                if (!b.is_object() || !b.contains("line") || !b["line"].is_number_integer()) continue;
                Requested r;
                r.line = b["line"].get<std::int64_t>();
                if (b.contains("condition") && b["condition"].is_string()) r.condition = b["condition"].get<std::string>();
                if (b.contains("hitCondition") && b["hitCondition"].is_string()) {
                    // "N", ">= N" or "= N": stop from the N-th hit on.
                    std::string h = b["hitCondition"].get<std::string>();
                    // Leading blanks, '>' and '=' are dropped: ">= 3" and "=3" both give 3. Text
                    // that does not parse gives 0, and a negative number is raised to 0.
                    h.erase(0, h.find_first_not_of(" >="));
                    try {
                        r.hitLimit = std::max(0, std::stoi(h));
                    } catch (const std::exception&) {
                        r.hitLimit = 0;
                    }
                }
                // Ids come from one counter across all calls, so a file's breakpoints get new ids
                // each time its list is sent.
                r.id = ++breakIds_;
                list.push_back(std::move(r));
            }
        } else if (args.contains("lines") && args["lines"].is_array()) {
            for (const Json& l : args["lines"])
                if (l.is_number_integer()) list.push_back({l.get<std::int64_t>(), {}, 0, ++breakIds_});
        }
        requested_[path] = std::move(list);
        respond(request, true, {{"breakpoints", bindBreakpoints(path, false)}});
    }

    // Binds the requested breakpoints of one file to the code; returns their
    // protocol form (with events instead when `announce`).
    Json bindBreakpoints(const std::string& path, bool announce)
    {
        // operator[] creates an empty entry for a path never requested, so binding then yields an
        // empty list.
        Json out = Json::array();
        const std::vector<Requested>& list = requested_[path];
        const std::string file = mapNameOf(path);
        if (session_) {
            // The file's old breakpoints go.
            TBreakList& breaks = session_->Breaks();
            // Deletes from the back so the indices still to be visited stay valid. Breakpoints of
            // other files keep their places.
            for (int i = static_cast<int>(breaks.Count()) - 1; i >= 0; --i)
                if (breaks.Items()[static_cast<std::size_t>(i)].Filename == file) breaks.DeleteBreakItem(i);
            breakIdAt_.erase(file);
        }
        for (const Requested& r : list) {
            Json b = {{"id", r.id}, {"verified", false}, {"line", r.line}};
            if (!session_) {
                b["message"] = "the program is not launched yet";
            } else if (file.empty()) {
                b["message"] = "the program does not include this file";
            } else {
                TBreakList& breaks = session_->Breaks();
                const std::int32_t row = rowIn(r.line);
                // AddAtRow appends, so the new break is the last item and its index is Count()-1.
                breaks.AddAtRow(file, row);
                const int index = static_cast<int>(breaks.Count()) - 1;
                breaks.SetCondition(index, r.condition);
                breaks.SetHitLimit(index, r.hitLimit);
                const TBreakInfo& info = breaks.Items()[static_cast<std::size_t>(index)];
                // An id is recorded for every break added, verified or not, so the k-th break of a
                // file in the list matches the k-th id; breakIdOf relies on this.
                breakIdAt_[file].push_back(r.id);
                // A negative PC means no code was found at or after the row.
                if (info.PC < 0) {
                    b["message"] = "no code at or after this line";
                } else {
                    b["verified"] = true;
                    TPCInfo at;
                    if (map_->PCToSourceData(info.PC, target_.Base(), at)) b["line"] = lineOut(at.Info.Line);
                }
            }
            if (announce) event("breakpoint", {{"reason", "changed"}, {"breakpoint", b}});
            out.push_back(std::move(b));
        }
        return out;
    }

    // True only between a stop and the next resume, and not after the program has finished.
    bool stoppedNow() const { return session_ && started_ && !session_->Running() && !session_->Finished(); }

    // ---- stack frames
    struct Frame {
        // pc is absolute; procedureAt gets pc minus the machine's base.
        std::int32_t pc = 0;  // absolute
        TSourceInfo where;
        int proc = -1;        // index in the dump
    };

    // The innermost procedure of the dump whose code holds a relative address.
    int procedureAt(std::int32_t relative) const
    {
        // The last dump entry serves as the fallback (main). Among the others, the narrowest range
        // that holds the address wins: with main 0..500, A 100..300 and B 150..200, address 170
        // gives B and 400 gives main.
        const TSymbolDump& dump = map_->Dump;
        if (dump.empty()) return -1;
        int best = static_cast<int>(dump.size()) - 1;
        std::int64_t width = std::int64_t{dump.back().EndPC} - dump.back().BeginPC;
        for (std::size_t k = 0; k + 1 < dump.size(); ++k) {
            const TProcItem& p = dump[k];
            const std::int64_t w = std::int64_t{p.EndPC} - p.BeginPC;
            if (p.BeginPC <= relative && relative <= p.EndPC && w < width) {
                best = static_cast<int>(k);
                width = w;
            }
        }
        return best;
    }

    // The call instruction a return address comes back after (the caller
    // stands on the call's line); the address itself when none is there.
    std::int32_t callBefore(std::int32_t returnAddress)
    {
        // Tries the possible call lengths 6, 5, 2 and 1 bytes back and takes the first opcode
        // there that is a call of exactly that length. A return address 1006 after a 6-byte call
        // at 1000 gives 1000, so the caller's frame shows the call's line rather than the line
        // after it.
        const TCodeArray* code = machine_->Image();
        for (int length : {6, 5, 2, 1}) {
            const std::int64_t at = std::int64_t{returnAddress} - length;
            if (!code || at < 0 || at >= static_cast<std::int64_t>(code->size())) continue;
            const TOpcodeInfo& op = OpcodeInfo((*code)[static_cast<std::size_t>(at)]);
            if (op.Flow == flCall && op.Bytes == length) return static_cast<std::int32_t>(at);
        }
        return returnAddress;
    }

    const std::vector<Frame>& frames()
    {
        // The list is computed once per stop; execute() clears framesValid_ before and after each
        // run. It stays empty while the program is not stopped.
        if (framesValid_) return frames_;
        framesValid_ = true;
        frames_.clear();
        if (!stoppedNow()) return frames_;
        const std::int32_t base = target_.Base();
        Frame top;
        // The top frame comes from the session's current position; raw entry 0 is not used.
        top.pc = session_->CurrentPC();
        top.where = session_->SourceInfo;
        top.proc = procedureAt(top.pc - base);
        frames_.push_back(top);
        TStackDump raw;
        GetStackDump(*machineState_, raw);
        for (std::size_t i = 1; i < raw.size(); ++i) {
            Frame f;
            f.pc = callBefore(raw[i].Address);
            TPCInfo info;
            // Return addresses without source data are skipped, so frame ids are positions in this
            // filtered list, not in the raw dump.
            if (!map_->PCToSourceData(f.pc, base, info)) continue;
            f.where = info.Info;
            f.proc = procedureAt(f.pc - base);
            frames_.push_back(f);
        }
        return frames_;
    }

    void stackTrace(const Json& request, const Json& args)
    {
        const std::vector<Frame>& all = frames();
        // Frame ids are index+1 so 0 is never used. A levels value of 0 or less means all frames
        // from startFrame on.
        const std::int64_t start = std::max<std::int64_t>(0, args.value("startFrame", std::int64_t{0}));
        std::int64_t levels = args.value("levels", std::int64_t{0});
        if (levels <= 0) levels = static_cast<std::int64_t>(all.size());
        Json list = Json::array();
        for (std::int64_t i = start; i < static_cast<std::int64_t>(all.size()) && i < start + levels; ++i) {
            const Frame& f = all[static_cast<std::size_t>(i)];
            const std::string name = f.proc >= 0 ? map_->Dump[static_cast<std::size_t>(f.proc)].ProcName : "?";
            list.push_back({{"id", i + 1},
                            {"name", name},
                            {"source", sourceOf(f.where.Filename)},
                            {"line", lineOut(f.where.Line)},
                            {"column", columnOut(f.where.Column)}});
        }
        respond(request, true, {{"stackFrames", list}, {"totalFrames", all.size()}});
    }

    // ---- variables
    struct Context {
        // file uses the code map's naming, where "Main" is the program, and line is 1-based for
        // the watch lookups.
        std::string file; // code map name
        std::int32_t line = 0; // the watch line (row + 1)
    };
    struct Container {
        enum Kind { Scope, Array, Record } kind = Scope;
        int proc = -1;                        // Scope
        std::string text;                     // Array: the root name; Record: the record's watch text
        std::vector<std::int32_t> dims, prefix; // Array
        Context ctx;
    };

    // A reference is a 1-based position in containers_. execute() clears the vector, so references
    // from an earlier stop no longer resolve and `variables` fails on them.
    int reference(Container c)
    {
        containers_.push_back(std::move(c));
        return static_cast<int>(containers_.size());
    }

    // Where names of a procedure are looked up: the line after its first instruction's.
    Context procedureContext(int proc) const
    {
        Context c{"Main", 1};
        const TProcItem& p = map_->Dump[static_cast<std::size_t>(proc)];
        TPCInfo info;
        if (map_->PCToSourceData(p.BeginPC + target_.Base(), target_.Base(), info)) {
            c.file = info.Info.Filename.empty() ? "Main" : info.Info.Filename;
            c.line = info.Info.Line + 1;
        }
        return c;
    }

    const Frame* frameOf(const Json& args, const char* key)
    {
        // Frame ids are 1-based; a missing, zero or out-of-range id gives null.
        const std::vector<Frame>& all = frames();
        const std::int64_t id = args.value(key, std::int64_t{0});
        if (id < 1 || id > static_cast<std::int64_t>(all.size())) return nullptr;
        return &all[static_cast<std::size_t>(id - 1)];
    }

    void scopes(const Json& request, const Json& args)
    {
        // A frame without a procedure, or no frame at all because the program is not stopped,
        // fails.
        const Frame* f = frameOf(args, "frameId");
        if (!f || f->proc < 0) return fail(request, "there is no such stack frame");
        Json list = Json::array();
        const TSymbolDump& dump = map_->Dump;
        const int mainIndex = static_cast<int>(dump.size()) - 1;
        // The procedure, then the ones around it, level by level.
        int proc = f->proc;
        bool first = true;
        // Walks outward from the frame's procedure. The enclosing one is the procedure with a
        // lower Level whose range holds this one, and the highest such Level wins. So C at level 3
        // inside B inside A gives Locals, "B (level 2)", "A (level 1)", then Globals.
        while (proc >= 0 && proc != mainIndex) {
            const TProcItem& p = dump[static_cast<std::size_t>(proc)];
            list.push_back({{"name", first ? "Locals" : p.ProcName + " (level " + std::to_string(p.Level) + ")"},
                            {"presentationHint", "locals"},
                            {"variablesReference", reference({Container::Scope, proc, {}, {}, {}, procedureContext(proc)})},
                            {"expensive", false}});
            first = false;
            int outer = -1;
            for (int k = 0; k < mainIndex; ++k) {
                const TProcItem& q = dump[static_cast<std::size_t>(k)];
                if (k == proc || q.Level >= p.Level || !(q.BeginPC <= p.BeginPC && p.EndPC <= q.EndPC)) continue;
                if (outer < 0 || q.Level > dump[static_cast<std::size_t>(outer)].Level) outer = k;
            }
            // With no enclosing procedure found, the walk goes to main, which ends the loop.
            proc = outer < 0 ? mainIndex : outer;
        }
        // Main's symbols always come last as Globals, and they are the only scope when the frame
        // is in main itself.
        if (mainIndex >= 0)
            list.push_back({{"name", "Globals"},
                            {"variablesReference",
                             reference({Container::Scope, mainIndex, {}, {}, {}, procedureContext(mainIndex)})},
                            {"expensive", false}});
        respond(request, true, {{"scopes", list}});
    }

    // A variable of the tree: looked up as a watch text in a context.
    Json variable(const std::string& name, const std::string& text, const Context& ctx,
                  const std::optional<TVarFormat>& format = std::nullopt)
    {
        // A name that cannot be looked up in the context is shown as "No Variable" with no
        // children.
        Json v = {{"name", name}, {"evaluateName", text}, {"variablesReference", 0}};
        TVariableInfo info;
        if (LookupVariable(target_, text, ctx.file, ctx.line, info) != lrFound) {
            v["value"] = "No Variable";
            return v;
        }
        describe(v, info, text, ctx, format);
        return v;
    }

    void describe(Json& v, const TVariableInfo& info, const std::string& text, const Context& ctx,
                  const std::optional<TVarFormat>& format)
    {
        // An explicit format (hex from the client, or format words) replaces the variable's
        // default format.
        const TVarFormat f = format ? *format : info.DefFormat;
        std::string type = info.IsStruct ? map_->UserTypeName(info.StructIndex) : SymbolKindText(info.SymType);
        int recordType = -1;
        if (info.IsStruct) {
            recordType = info.StructIndex;
            if (!info.StructComp.empty()) {
                int kind = 0, user = -1;
                // For a record component, the kind checked here means the component is itself a
                // record of type `user`, which keeps children. Any other kind makes it a plain
                // value shown with its kind's name.
                if (map_->GetVariableType(info.StructIndex, info.StructComp, kind, user) && kind == 23) {
                    recordType = user;
                    type = map_->UserTypeName(user);
                } else {
                    recordType = -1;
                    type = SymbolKindText(kind);
                }
            }
        }
        v["type"] = type;
        // A whole array is shown by its type and dimensions, and its children are the first
        // dimension. Dims {10,5} give "TYPE(10,5)" with 10 indexed children and an empty index
        // prefix.
        const bool wholeArray = !info.HasIndices && !info.Dims.empty() && !f.ForcedArray;
        if (wholeArray) {
            v["value"] = type + joinIndices(info.Dims);
            v["variablesReference"] = reference({Container::Array, -1, SplitWatchText(text).Name, info.Dims, {}, ctx});
            v["indexedVariables"] = info.Dims[0];
            return;
        }
        // A partly indexed array: A(2) with dims {10,5} leaves rest {5}, shows "TYPE(5)", and
        // keeps {2} as the prefix its children extend.
        if (info.HasIndices && info.Indices.size() < info.Dims.size() && !info.IsStruct) {
            std::vector<std::int32_t> rest(info.Dims.begin() + static_cast<std::ptrdiff_t>(info.Indices.size()), info.Dims.end());
            v["value"] = type + joinIndices(rest);
            v["variablesReference"] =
                reference({Container::Array, -1, SplitWatchText(text).Name, info.Dims, info.Indices, ctx});
            v["indexedVariables"] = rest[0];
            return;
        }
        // Records show as the watches show them ("P.X=1, P.Y=2"), a record's
        // component as "P.X: 1", everything else as "NAME=VALUE".
        std::string shown = GetWatchString(info, f, ctx.line);
        // A record component without children keeps the text after ": ", and other plain values
        // keep the part after the top-level '='. Records keep the whole watch string.
        if (info.IsStruct && recordType < 0) {
            const std::size_t colon = shown.find(": ");
            shown = colon != std::string::npos ? shown.substr(colon + 2) : valueOf(shown);
        } else if (recordType < 0) {
            shown = valueOf(shown);
        }
        v["value"] = cutText(shown);
        if (recordType >= 0) {
            Container c;
            c.kind = Container::Record;
            c.proc = recordType;
            c.text = text;
            c.ctx = ctx;
            v["variablesReference"] = reference(std::move(c));
            // The child count is 0 when the record type lies outside the code map's user types.
            v["namedVariables"] = recordType < map_->UserTypeCount() ? map_->SubitemCount[static_cast<std::size_t>(recordType)] : 0;
        }
    }

    void variables(const Json& request, const Json& args)
    {
        const std::int64_t ref = args.value("variablesReference", std::int64_t{0});
        // Fails unless the program is stopped and the reference belongs to the current stop.
        if (!stoppedNow() || ref < 1 || ref > static_cast<std::int64_t>(containers_.size()))
            return fail(request, "there is no such variable");
        // The container is copied because variable() can call reference(), which appends to
        // containers_ and may move its storage.
        const Container c = containers_[static_cast<std::size_t>(ref - 1)];
        std::optional<TVarFormat> format;
        if (args.contains("format") && args["format"].is_object() && args["format"].value("hex", false)) {
            // The client's hex flag switches to an integer format in hex radix, replacing each
            // variable's own format.
            format = DefaultFormat(dsInteger);
            format->Radix = nrHex;
        }
        Json list = Json::array();
        switch (c.kind) {
        case Container::Scope:
            for (const TSymbolItem& s : map_->Dump[static_cast<std::size_t>(c.proc)].Symbols) {
                // Type definitions are symbols too, but they have no value to show.
                if (s.IsTypeDef) continue;
                list.push_back(variable(s.Name, s.Name, c.ctx, format));
            }
            break;
        case Container::Array: {
            // The prefix length picks the dimension being listed. With text "A", dims {10,5} and
            // prefix {2}, the children are A(2,0) to A(2,4).
            const std::size_t depth = c.prefix.size();
            const std::int64_t size = depth < c.dims.size() ? c.dims[depth] : 0;
            const std::int64_t start = std::max<std::int64_t>(0, args.value("start", std::int64_t{0}));
            std::int64_t count = args.value("count", std::int64_t{0});
            // Without a count, at most kMaxChildren items are listed from `start`.
            if (count <= 0) count = kMaxChildren;
            for (std::int64_t i = start; i < size && i < start + count; ++i) {
                std::vector<std::int32_t> ix = c.prefix;
                ix.push_back(static_cast<std::int32_t>(i));
                const std::string text = c.text + joinIndices(ix);
                list.push_back(variable(text, text, c.ctx, format));
            }
            break;
        }
        case Container::Record: {
            const int t = c.proc;
            if (t < 0 || t >= map_->UserTypeCount()) break;
            const int first = map_->SubItemIndices[static_cast<std::size_t>(t)];
            for (int k = 0; k < map_->SubitemCount[static_cast<std::size_t>(t)]; ++k) {
                const int s = first + k;
                // Stops at the code map's subitem bound rather than reading past its tables.
                if (s < 0 || s >= compiler::SubitemMax) break;
                const std::string& field = map_->SubItemName[static_cast<std::size_t>(s)];
                list.push_back(variable(field, c.text + "." + field, c.ctx, format));
            }
            break;
        }
        }
        respond(request, true, {{"variables", list}});
    }

    void evaluate(const Json& request, const Json& args)
    {
        // Evaluation reads the stopped machine, so it is refused while the program runs or has
        // ended.
        if (!stoppedNow()) return fail(request, "the program is not stopped");
        std::string expression = args.value("expression", "");
        const Frame* f = frameOf(args, "frameId");
        // Without a valid frameId, the top frame is used.
        if (!f && !frames().empty()) f = &frames().front();
        if (!f) return fail(request, "the program is not stopped");
        // Lookups use the frame's own line plus 1, the 1-based watch line.
        const Context ctx{f->where.Filename.empty() ? "Main" : f->where.Filename, f->where.Line + 1};
        // "A(2), hex": format words of the watches after a comma.
        std::optional<TVarFormat> format;
        {
            int depth = 0;
            // A top-level comma starts format words: "A(2), hex" evaluates "A(2)" with the words
            // {"hex"}. Commas inside index parentheses are not split.
            for (std::size_t i = 0; i < expression.size(); ++i) {
                if (expression[i] == '(') ++depth;
                else if (expression[i] == ')') --depth;
                else if (expression[i] == ',' && depth == 0) {
                    std::vector<std::string> words;
                    std::istringstream in(expression.substr(i + 1));
                    for (std::string w; in >> w;) words.push_back(w);
                    expression.erase(i);
                    TWatchInfo w;
                    TVariableInfo info;
                    // The words modify the variable's own default format when the name can be
                    // looked up, and a fresh format otherwise.
                    if (LookupVariable(target_, expression, ctx.file, ctx.line, info) == lrFound) w.UserFormat = info.DefFormat;
                    std::string error;
                    if (!ApplyFormatWords(w, words, error)) return fail(request, error);
                    format = w.UserFormat;
                    break;
                }
            }
        }
        if (args.contains("format") && args["format"].is_object() && args["format"].value("hex", false)) {
            // Without format words, the client's hex flag uses a default integer format in hex
            // radix.
            if (!format) format = DefaultFormat(dsInteger);
            format->Radix = nrHex;
        }
        TVariableInfo info;
        // A plain watch name is answered as the variables tree shows it, including children, so
        // arrays and records can be expanded from the result.
        if (isWatchName(expression) && LookupVariable(target_, expression, ctx.file, ctx.line, info) == lrFound) {
            Json v = Json::object();
            describe(v, info, expression, ctx, format);
            Json body = {{"result", v.value("value", "")}, {"variablesReference", v.value("variablesReference", 0)}};
            if (v.contains("type")) body["type"] = v["type"];
            if (v.contains("indexedVariables")) body["indexedVariables"] = v["indexedVariables"];
            if (v.contains("namedVariables")) body["namedVariables"] = v["namedVariables"];
            return respond(request, true, std::move(body));
        }
        std::string error, nameError;
        const std::int32_t value = EvaluateIntExpression(
            expression,
            [&](const std::string& name) -> std::int32_t {
                TVariableInfo n;
                if (LookupVariable(target_, name, ctx.file, ctx.line, n) != lrFound) {
                    if (nameError.empty()) nameError = "\"" + SplitWatchText(name).Root + "\" is not a variable here";
                    return 0;
                }
                std::int64_t address = 0;
                std::int32_t segment = -1;
                const int status = GetVariableAddress(n, address, &segment);
                // Integer and real constants have no address but can still be read.
                if (status != vsValidAddress && n.VarType != vtIntConst && n.VarType != vtRealConst) {
                    if (nameError.empty())
                        nameError = "\"" + name + "\" " + (status == vsOutOfScope ? "is out of scope" : "cannot be read");
                    return 0;
                }
                return EvaluateExpression(target_, name, ctx.file, ctx.line);
            },
            error);
        // A parse error is reported before a name error.
        if (error.empty()) error = nameError;
        if (!error.empty()) return fail(request, error);
        const bool hex = format && format->Radix != nrDecimal;
        respond(request, true,
                {{"result", hex ? FormatIntegerAs(static_cast<std::uint32_t>(value), format->Radix) : std::to_string(value)},
                 {"type", "int"},
                 {"variablesReference", 0}});
    }

    // ---- running
    void resume(const Json& request, const std::string& command)
    {
        // A resume is refused before the start, after the end, and during a run.
        if (!session_ || !started_) return fail(request, "the program is not launched");
        if (terminatedSent_) return fail(request, "the program has ended");
        if (session_->Running()) return fail(request, "the program is running");
        // The response goes out before execute(), because the run sends its stopped or exit events
        // during that call.
        if (command == "continue") respond(request, true, {{"allThreadsContinued", true}});
        else respond(request, true);
        execute(command);
    }

    void execute(const std::string& command)
    {
        // Clears the request flags left from the last run and drops the old references and frames,
        // which this run makes stale.
        stopWanted_ = false;
        pauseAsked_ = false;
        containers_.clear();
        framesValid_ = false;
        // After a run-time error the session cannot go on, so any resume ends the session with the
        // exit events.
        if (session_->Ended()) {
            // Nothing more runs after a run-time error.
            finish();
            return;
        }
        std::vector<std::int32_t> hitsBefore;
        // The hit counts before the run let the stop be attributed to the breakpoints whose counts
        // rose during it.
        for (const TBreakInfo& b : session_->Breaks().Items()) hitsBefore.push_back(b.Hits);
        // The call returns only when the run stops. Meanwhile requests are served through
        // AdapterPump, which is how pause and terminate can end it.
        if (command == "continue") session_->Run();
        else if (command == "next") session_->StepOver();
        else if (command == "stepIn") session_->StepInto();
        else session_->StepOut();
        framesValid_ = false;
        // Program output is flushed before the stop or exit event so the client shows it first.
        if (forwarder_) forwarder_->Drain();
        for (const TConditionError& e : session_->ConditionErrors())
            output("console", "breakpoint condition at " + fs::path(pathOf(e.Break.Filename)).filename().string() + ":" +
                                  std::to_string(lineOut(e.Break.Line)) + " cannot be evaluated: " + e.Error + "\n");
        // The checks go in this order: terminate, run-time error, normal end, pause, then
        // breakpoint or step.
        if (terminateAsked_) {
            finish();
            return;
        }
        if (session_->EndedByError()) {
            const TSourceInfo& at = session_->LastErrorPosition();
            const std::string number =
                session_->LastErrorNumber() ? " " + std::to_string(session_->LastErrorNumber()) : std::string();
            // Positions are 0-based internally, so line and column get +1 in this message.
            output("stderr", fs::path(pathOf(at.Filename)).filename().string() + ":" + std::to_string(at.Line + 1) + ":" +
                                 std::to_string(at.Column + 1) + ": runtime error" + number + ": " +
                                 session_->LastError() + "\n");
            // The program stops at the error so it can be inspected; the next resume sees Ended()
            // and finishes with exit code 70.
            exitCode_ = ExitRuntimeError;
            stopped("exception", session_->LastError());
            return;
        }
        if (session_->Finished()) {
            finish();
            return;
        }
        if (pauseAsked_) {
            stopped("pause");
            return;
        }
        Json hit = Json::array();
        const auto& items = session_->Breaks().Items();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (i < hitsBefore.size() && items[i].Hits > hitsBefore[i] && items[i].PC == session_->CurrentPC())
                hit.push_back(breakIdOf(i));
        if (!hit.empty()) stopped("breakpoint", {}, hit);
        else stopped("step");
    }

    int breakIdOf(std::size_t index) const
    {
        const auto& items = session_->Breaks().Items();
        const std::string& file = items[index].Filename;
        std::size_t k = 0;
        for (std::size_t i = 0; i < index; ++i)
            if (items[i].Filename == file) ++k;
        auto it = breakIdAt_.find(file);
        return it != breakIdAt_.end() && k < it->second.size() ? it->second[k] : 0;
    }

    void stopped(const std::string& reason, const std::string& text = {}, const Json& hits = Json::array())
    {
        Json body = {{"reason", reason}, {"threadId", kThreadId}, {"allThreadsStopped", true}};
        if (!text.empty()) {
            // Only a run-time error passes text, and it then fills both the description and the
            // text.
            body["description"] = "Runtime error: " + text;
            body["text"] = text;
        }
        if (!hits.empty()) body["hitBreakpointIds"] = hits;
        event("stopped", std::move(body));
    }

    // The program has ended: its last output, its exit and the end of the session.
    void finish()
    {
        // The exit and terminated events are sent once, however many paths reach here. The exit
        // code stays 0 unless a run-time error occurred.
        if (forwarder_) forwarder_->Drain();
        if (!terminatedSent_) {
            terminatedSent_ = true;
            event("exited", {{"exitCode", exitCode_}});
            event("terminated");
        }
    }

    void pause(const Json& request)
    {
        // Only a running program can be paused. The flags make the pump's stopRequested true, and
        // execute() then reports the stop as a pause.
        respond(request, true);
        if (session_ && session_->Running()) {
            pauseAsked_ = true;
            stopWanted_ = true;
        }
    }

    void terminate(const Json& request)
    {
        // terminate answers before stopping, so the exit events follow its response.
        respond(request, true);
        stopProgram();
    }

    void disconnect(const Json& request)
    {
        // disconnect stops the program before answering. done_ then ends Serve, including when the
        // disconnect is served from inside a run.
        stopProgram();
        respond(request, true);
        done_ = true;
    }

    void stopProgram()
    {
        // Without a session there is nothing to stop, but the client still gets one terminated
        // event.
        if (!session_) {
            if (!terminatedSent_) {
                terminatedSent_ = true;
                event("terminated");
            }
            return;
        }
        // This is reached from inside the run through the pump, so the session cannot be torn down
        // here.
        if (session_->Running()) {
            // The run unwinds first; execute() then ends the session.
            terminateAsked_ = true;
            stopWanted_ = true;
            return;
        }
        endSession();
        finish();
    }

    // Teardown goes in reverse order of construction: the session uses machine_, which was built
    // on machineState_ and console_. compiled_ and map_ stay.
    void endSession()
    {
        if (session_) session_->Close();
        session_.reset();
        target_ = TWatchTarget{};
        machine_.reset();
        console_.reset();
        machineState_.reset();
        containers_.clear();
        frames_.clear();
    }

public:
    // Public so DapCommand can attach it after constructing the adapter and reset it before the
    // adapter ends. Every Drain call checks it for null.
    std::unique_ptr<OutputForwarder> forwarder_;

private:
    rpc::MessageWriter& out_;
    RequestQueue& queue_;
    bool linesFrom1_ = true, columnsFrom1_ = true;
    bool done_ = false;
    bool configured_ = false, started_ = false, stopOnEntry_ = false;
    // stopWanted_ is what the pump reports. pauseAsked_ and terminateAsked_ tell execute() why the
    // run ended, and terminatedSent_ keeps the end events from being sent twice.
    bool stopWanted_ = false, pauseAsked_ = false, terminateAsked_ = false, terminatedSent_ = false;
    int exitCode_ = 0;
    std::string programPath_;
    std::unique_ptr<CompiledProgram> compiled_;
    const CodeMap* map_ = nullptr;
    std::unique_ptr<Machine> machineState_;
    std::unique_ptr<TConsoleWindow> console_;
    std::unique_ptr<TRuntimeMachine> machine_;
    TWatchTarget target_; // what watches read: the session's machine and code map
    TBreakConditions conditions_; // the breakpoints' conditions, read once per compile
    std::unique_ptr<TDebugSession> session_;
    std::map<std::string, std::vector<Requested>> requested_;
    // Filled by bindBreakpoints and read by breakIdOf; the k-th id of a file belongs to its k-th
    // break in the session's list.
    std::map<std::string, std::vector<int>> breakIdAt_; // per file, in the order of the break list
    int breakIds_ = 0;
    std::vector<Frame> frames_;
    bool framesValid_ = false;
    std::vector<Container> containers_;
};

void AdapterPump::processEvents() { a_.ServeWhileRunning(); }
// A negative wait is raised to 0, so sleeping during a run never blocks forever on the queue.
void AdapterPump::sleepMs(int ms) { a_.WaitForRequest(ms > 0 ? ms : 0); }
bool AdapterPump::stopRequested() const { return a_.StopWanted(); }

} // namespace

int DapCommand(const std::vector<std::string>& args, std::ostream& err)
{
    if (!args.empty()) {
        err << "atov: dap takes no arguments\nUsage: atov dap\n";
        return ExitUsage;
    }
    rpc::ProtocolFds fds;
    // fds gives the protocol's input and output and the pipe that carries the program's output.
    if (!rpc::TakeStandardStreams(fds, true)) {
        err << "atov: cannot set up the standard streams\n";
        return ExitCantCreate;
    }
    rpc::MessageWriter writer(fds.out, true);
    // Requests are read as they come, also while the program runs. The
    // reader may still be blocked in read() when the adapter ends (the client
    // keeps its end open): it owns a share of the queue and is left behind.
    auto queue = std::make_shared<RequestQueue>();
    // The reader takes its own share of the queue and copies the descriptor, so it can outlive
    // this function. Messages that fail to parse are dropped.
    std::thread reader([queue, fd = fds.in] {
        rpc::MessageReader in(fd);
        std::string body;
        while (in.next(body)) {
            Json message = rpc::ParseBody(body);
            if (!message.is_discarded()) queue->push(std::move(message));
        }
        // The end of input becomes a disconnect with seq 0, so Serve ends and any running program
        // is stopped.
        queue->push({{"type", "request"}, {"command", "disconnect"}, {"seq", 0}});
    });
    reader.detach();
    {
        Adapter adapter(writer, *queue);
        // Program output is sent as "stdout" output events through the same writer as the
        // adapter's messages.
        adapter.forwarder_ = std::make_unique<OutputForwarder>(fds.programOutput, writer, [](const std::string& text) {
            return Json{{"type", "event"}, {"event", "output"}, {"body", {{"category", "stdout"}, {"output", text}}}};
        });
        AdapterPump pump(adapter);
        ScopedPump scoped(pump);
        adapter.Serve();
        // The forwarder goes first: its destructor sends the last output while the adapter, and
        // with it the session, still exist.
        adapter.forwarder_.reset();
    }
    return ExitOk;
}

} // namespace atov::cli
