// The line profiler: a program profiled (on the fast engine, and on the
// reference engine) next to the same program run normally (fast engine) and
// on the reference engine.
// Two programs: Fib(22) (calls, one line each) and a loop over four lines
// of integer and real arithmetic (a line change every few instructions).
#include "compiler/CodeMap.h"
#include "compiler/Compilation.h"
#include "compiler/Compiler.h"
#include "console/ConsoleWindow.h"
#include "debugger/CodeMapLookup.h"
#include "debugger/Profiler.h"
#include "debugger/RuntimeMachine.h"
#include "runtime/Runtime.h"
#include "library/table/IntrinsicTable.h"
#include "library/Intrinsics.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace atov;

namespace {

const char* const kFib = "int R;\r\nfunc Fib(N);\r\nint N;\r\nreturn if N < 2 then N else Fib(N - 1) + Fib(N - 2);\r\n"
                         "begin\r\nR:= Fib(22)\r\nend\r\n";
const char* const kLines = "int I, S;\r\nreal X;\r\nbegin\r\nS:= 0;  X:= 0.0;\r\n"
                           "for I:= 1, 200000 do\r\n"
                           "    [S:= S + I * 3;\r\n"
                           "    X:= X + 0.5;\r\n"
                           "    if S > 1000000 then S:= S - 1000000;\r\n"
                           "    ];\r\nend\r\n";

// Compiled afresh for each benchmark, with its code map.
Compilation Compiled(int which)
{
    InstallIntrinsicHooks();
    CompileRequest request;
    request.Source = which == 0 ? kFib : kLines;
    request.InternalIncludes = {{GetCodeDeclaration(true), CodeDeclarationTitle}};
    Compilation c = Compile(std::move(request));
    if (c.Errors != 0) std::abort();
    return c;
}

ProgramImage Code(int which) { return Compiled(which).Image; }

void run(benchmark::State& state, TEngine engine)
{
    const ProgramImage code = Code(static_cast<int>(state.range(0)));
    Machine M;
    TConsoleWindow console;
    M.EngineChoice = engine;
    std::uint64_t executed = 0;
    for (auto _ : state) {
        const std::uint32_t before = M.LoopCount;
        RunProgram(M, code, &console);
        executed += M.LoopCount - before;
    }
    M.EngineChoice = TEngine::Fast;
    state.counters["instr/s"] = benchmark::Counter(static_cast<double>(executed), benchmark::Counter::kIsRate);
}

void BM_PlainRun(benchmark::State& state) { run(state, TEngine::Fast); }
void BM_ReferenceRun(benchmark::State& state) { run(state, TEngine::Reference); }

void profile(benchmark::State& state, TEngine engine)
{
    const Compilation compiled = Compiled(static_cast<int>(state.range(0)));
    const ProgramImage& code = compiled.Image;
    Machine M;
    M.EngineChoice = engine;
    TConsoleWindow console;
    TRuntimeMachine machine(M, &console);
    TProfiler profiler(machine);
    LinkCodeMap(profiler, compiled.Map);
    std::uint64_t executed = 0, passes = 0;
    for (auto _ : state) {
        std::string error;
        if (!profiler.Open(code, error)) std::abort();
        const std::uint32_t before = M.LoopCount;
        profiler.Run();
        executed += M.LoopCount - before;
        if (!profiler.Finished() || !profiler.LastError().empty()) std::abort();
        for (const auto& [line, item] : profiler.List()) passes += static_cast<std::uint64_t>(item.Count);
    }
    profiler.Close();
    state.counters["instr/s"] = benchmark::Counter(static_cast<double>(executed), benchmark::Counter::kIsRate);
    state.counters["passes/s"] = benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsRate);
}

// Profiles count on the fast engine unless the reference engine is chosen.
void BM_Profile(benchmark::State& state) { profile(state, TEngine::Fast); }
void BM_ReferenceProfile(benchmark::State& state) { profile(state, TEngine::Reference); }

BENCHMARK(BM_PlainRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Profile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceProfile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
