// The debugger's Run: instructions per second of a program run under the
// session with three breakpoints that never match, next to the same program
// run normally (Fib(24): calls and integer arithmetic).
#include "compiler/CodeMap.h"
#include "compiler/Compilation.h"
#include "compiler/Compiler.h"
#include "console/ConsoleWindow.h"
#include "debugger/DebugSession.h"
#include "debugger/RuntimeMachine.h"
#include "runtime/Runtime.h"
#include "library/table/IntrinsicTable.h"
#include "library/Intrinsics.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace atov;

namespace {

// Compiles the Fib(24) program on the first call only; a compile error aborts the whole benchmark
// binary, and the intrinsic hooks are installed before either benchmark runs code.
const ProgramImage& Code()
{
    static const ProgramImage code = [] {
        CompileRequest request;
        request.Source = "int R;\r\nfunc Fib(N);\r\nint N;\r\nreturn if N < 2 then N else Fib(N - 1) + Fib(N - 2);\r\n"
                         "begin\r\nR:= Fib(24)\r\nend\r\n";
        // The code declaration is handed to the compiler as an internal include.
        request.InternalIncludes = {{GetCodeDeclaration(true), CodeDeclarationTitle}};
        Compilation c = Compile(std::move(request));
        if (c.Errors != 0) std::abort();
        InstallIntrinsicHooks();
        return std::move(c.Image);
    }();
    return code;
}

void BM_NormalRun(benchmark::State& state)
{
    const ProgramImage& code = Code();
    Machine M;
    TConsoleWindow console;
    std::uint64_t executed = 0;
    for (auto _ : state) {
        const std::uint32_t before = M.LoopCount;
        RunProgram(M, code, &console);
        // LoopCount is unsigned 32-bit, so the difference is right even if the counter wraps
        // during a run, as long as one run stays under 2^32 instructions.
        executed += M.LoopCount - before;
    }
    state.counters["instr/s"] = benchmark::Counter(static_cast<double>(executed), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NormalRun)->Unit(benchmark::kMillisecond);

void BM_DebuggerRunThreeBreakpoints(benchmark::State& state)
{
    const ProgramImage& code = Code();
    Machine M;
    TConsoleWindow console;
    TRuntimeMachine machine(M, &console);
    TDebugSession session(machine);
    std::uint64_t executed = 0;
    for (auto _ : state) {
        std::string error;
        // The session is opened again for every iteration so each Run starts the program from the
        // beginning.
        if (!session.Open(code, error)) std::abort();
        for (int i = 0; i < 3; ++i) session.Breaks().AddBreakItem("Main", i, -10 - i);
        const std::uint32_t before = M.LoopCount;
        session.Run();
        executed += M.LoopCount - before;
        // Clearing after each run means the next iteration starts with exactly three breakpoints
        // again.
        session.Breaks().ClearBreaks();
        // A run that stopped short, for example on a breakpoint, aborts the benchmark instead of
        // reporting a shorter run.
        if (!session.Finished()) std::abort();
    }
    // Closed once, after the last iteration.
    session.Close();
    state.counters["instr/s"] = benchmark::Counter(static_cast<double>(executed), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DebuggerRunThreeBreakpoints)->Unit(benchmark::kMillisecond);

} // namespace
