/*
 * Runs one program under the debugger as a script directs. The command line and the script are
 * parsed, and the source is compiled as atov run compiles it. A machine, a console, watches and a
 * TDebugSession are then built, and the session's break conditions and data breaks read that same
 * machine. An optional debug info file can replace the breakpoints and supply watches and heap
 * items before RunDebugScript drives the session. The exit status comes from the script's result
 * first, then the --timeout deadline, then whether the program ended with a run-time error.
 */
#include "cli/DebugCommand.h"

#include "cli/Cli.h"
#include "cli/SourceInput.h"
#include "compiler/CodeMap.h"
#include "console/ConsoleWindow.h"
#include "debugger/CodeMapLookup.h"
#include "debugger/DebugInfoFile.h"
#include "debugger/DebugScript.h"
#include "debugger/BreakConditions.h"
#include "debugger/DebugSession.h"
#include "debugger/RuntimeMachine.h"
#include "debugger/VariableLookup.h"
#include "debugger/Watches.h"
#include "platform/EventPump.h"
#include "runtime/Runtime.h"
#include "library/Devices.h"
#include "library/Intrinsics.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

namespace atov::cli {

namespace {

namespace fs = std::filesystem;

// Returns ExitUsage so that each caller can report a bad command line and return in one statement.
int usage(std::ostream& err, const std::string& problem)
{
    err << "atov: " << problem << "\n"
        << "Usage: atov debug FILE.tov -x SCRIPT [--load FILE.dbg] [-I DIR]... [--timeout S] [-- ARGS...]\n";
    return ExitUsage;
}

// Asks the session to stop once the deadline (if any) has passed.
class DeadlinePump : public EventPump {
public:
    explicit DeadlinePump(std::optional<std::chrono::steady_clock::time_point> deadline) : deadline_(deadline) {}
    void processEvents() override {}
    void sleepMs(int ms) override
    {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    // A const query that also records the firing, which is why fired_ is mutable; with no deadline
    // it never fires.
    bool stopRequested() const override
    {
        // Once the deadline has passed, fired_ stays true, so fired() still reports the timeout
        // after the session has closed.
        if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) fired_ = true;
        return fired_;
    }
    bool fired() const { return fired_; }

private:
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    mutable bool fired_ = false;
};

// The code map's name of a file written in a script: the main source by its
// name as given or as a path, an include by its path (absolute, relative to
// the current folder or to the main file's folder) or by its file name.
std::string resolveFile(const CodeMap& map, const std::string& written, const std::string& mainFile)
{
    // With this overload, weakly_canonical reports errors through ec instead of throwing, and
    // every canon call shares the same ec.
    std::error_code ec;
    auto canon = [&](const fs::path& p) { return fs::weakly_canonical(p, ec).lexically_normal().string(); };
    const fs::path w(written);
    const std::string mainCanon = canon(mainFile);
    // The written path is tried against the current folder and against the main file's folder;
    // with main src/p.tov and "lib/a.inc", both lib/a.inc and src/lib/a.inc are compared.
    const std::vector<std::string> candidates = {canon(w), canon(fs::path(mainFile).parent_path() / w)};
    for (const std::string& c : candidates)
        if (c == mainCanon) return "Main";
    // Only includes are matched by path, and the first include whose canonical name matches wins.
    for (const TSourceItem& s : map.SourceArray) {
        if (s.Info.SourceType != stInclude) continue;
        const std::string name = s.Info.Filename;
        for (const std::string& c : candidates)
            if (canon(name) == c) return name;
    }
    // A bare name such as "a.inc" then falls back to matching file names alone; the main file is
    // checked before the includes.
    if (w.filename() == w) {
        if (fs::path(mainFile).filename() == w) return "Main";
        for (const TSourceItem& s : map.SourceArray)
            if (s.Info.SourceType == stInclude && fs::path(s.Info.Filename).filename() == w) return s.Info.Filename;
    }
    // An empty name tells the caller the written file is not part of this compile.
    return {};
}

} // namespace

int DebugCommand(const std::vector<std::string>& args, std::ostream& err)
{
    Machine M; // the program's machine
    ProgramCommandLine line;
    if (const std::string problem = ParseProgramCommandLine(args, {"-x", "-I", "--timeout", "--load"}, line);
        !problem.empty())
        return usage(err, problem);
    const std::string file = line.file, script = line.values["-x"], load = line.values["--load"];
    const std::vector<std::string> includes = line.includes, programArgs = line.programArgs;
    const std::optional<double> timeout = line.timeout;
    if (file.empty()) return usage(err, "debug needs a source file");
    if (script.empty()) return usage(err, "debug needs a script (-x SCRIPT)");
    // The checks run in this order, so a missing file is reported before a missing script, and
    // both before a wrong extension.
    if (!IsSourceFile(file)) return usage(err, "debug needs a source file (.tov)");

    std::string scriptText, problem;
    if (!ReadWholeFile(script, scriptText, problem)) {
        err << "atov: cannot read " << script << ": " << problem << "\n";
        return ExitNoInput;
    }
    std::vector<TDebugCommand> commands;
    std::string error;
    // The script is parsed before compiling, so a bad script line ends the command with ExitUsage
    // without any compile.
    if (!ParseDebugScript(scriptText, script, commands, error)) {
        err << error << "\n";
        return ExitUsage;
    }
    // As atov run: warnings are listed, the summary of a clean compile is not.
    CompiledProgram compiled;
    if (const int rc = CompileForRun(file, includes, err, compiled); rc != ExitOk) return rc;

    std::optional<std::chrono::steady_clock::time_point> deadline;
    // The deadline is set after the compile, so compile time is not counted; --timeout 1.5 gives
    // 1.5 seconds from this point, converted to the clock's own tick.
    if (timeout)
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(*timeout));
    DeadlinePump pump(deadline);
    ScopedPump scoped(pump);

    TConsoleWindow console;
    InstallIntrinsicHooks();
    // These settings are made on M before TRuntimeMachine wraps it.
    Lib(M).HeadlessConsole = true;
    M.AlwaysRedirectStdHandles = true;
    M.RunFromDOS = true;
    // The program sees the source file name as its first argument, followed by the arguments given
    // after --.
    std::vector<std::string> commandLine{file};
    commandLine.insert(commandLine.end(), programArgs.begin(), programArgs.end());
    SetCommandLine(M, commandLine);

    TRuntimeMachine machine(M, &console);
    TDebugWatches watchContext(&machine, &compiled.map); // the run's watches read this machine
    TDebugSession session(machine);
    LinkCodeMap(session, compiled.map);
    TBreakConditions conditions; // read once for this compile
    // The lambda captures watchContext and conditions by reference; both outlive the session,
    // which is closed before this function returns.
    session.EvaluateCondition = [&watchContext, &conditions](const std::string& c, const std::string& f, std::int32_t row,
                                                             std::string& e) {
        return conditions.Evaluate(watchContext, c, f, row, e);
    };
    session.DataBreaks = &watchContext;
    if (!session.Open(compiled.image, error)) {
        err << file << ": " << error << "\n";
        return ExitCompileErrors;
    }
    // A debug info file comes first: its breakpoints bind to the code as
    // compiled now; a bad file changes nothing and ends the command.
    TWatchScript watches(watchContext);
    HeapInfoArray heap;
    if (!load.empty()) {
        TDebugInfo info;
        // RowToPC lets the loaded breakpoints bind to the addresses of the current compile.
        if (!LoadXMLDebugInfo(load, info, error, session.RowToPC)) {
            err << load << ": " << error << "\n";
            // The session was opened, so it is closed on this failure path too.
            session.Close();
            return ExitCompileErrors;
        }
        // Existing breakpoints are cleared only when the file carries breakpoints of its own;
        // otherwise they stay.
        if (info.HasBreaks) {
            session.Breaks().ClearBreaks();
            for (const TBreakInfo& b : info.Breaks) session.Breaks().Add(b);
        }
        if (info.HasWatches) watchContext.Watches = std::move(info.Watches);
        if (info.HasHeap) heap = std::move(info.Heap);
    }
    // Script file names go through resolveFile, so a file the program does not use resolves to an
    // empty name.
    TDebugScriptContext context{script, file, [&file, &compiled](const std::string& w) { return resolveFile(compiled.map, w, file); }, &watches};
    context.Heap = &heap;
    context.WatchList = &watchContext.Watches;
    context.HeapValue = [&machine](const HeapInfoArray& items, int index) {
        return GetHeapItemStr(items, index, machine.Image(), machine.MSBStrings());
    };
    const int rc = RunDebugScript(commands, session, err, context);
    // Read before Close, while the session still holds the run's outcome.
    const bool endedByError = session.EndedByError();
    session.Close();
    // Program output written to standard output is flushed before any final message goes to err.
    std::cout.flush();
    // A failing script outranks both the timeout and a run-time error.
    if (rc != ExitOk) return rc;
    if (pump.fired()) {
        err << file << ": stopped after " << *timeout << " seconds\n";
        return ExitTimeout;
    }
    // As atov run: a program that ended with a run-time error fails.
    return endedByError ? ExitRuntimeError : ExitOk;
}

} // namespace atov::cli
