// Interpreter throughput: instructions per second on tight integer loops of
// I2L code, with no intrinsic library installed, on the reference engine and
// on the fast engine (the ...Fast benchmarks).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "runtime/FastEngine.h"
#include "runtime/Runtime.h"

namespace {

using namespace atov;

std::string hex8(std::uint32_t v)
{
    char b[12];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

std::string hexWord(std::uint32_t v)
{
    char b[12];
    std::snprintf(b, sizeof b, "%02X%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
    return b;
}

// i := 0; while i < n do i := i + 1   (INP, IMM, LT, JPC, JMP: 5 per round)
std::string countLoop(std::uint32_t n)
{
    std::string t = "\r\n;00000000";
    t += "0908000000";                  // 00 HPI 8
    t += "2400";                        // 05 IMS 0
    t += "030000000000";                // 07 STO 0,0
    t += "190000000000";                // 0D INP 0,0
    t += "0B" + hexWord(n);             // 13 IMM n
    t += "17";                          // 18 LT
    t += "08*" + hex8(0x23);            // 19 JPC end
    t += "07*" + hex8(0x0D);            // 1E JMP loop
    t += "06";                          // 23 RET
    return t + "\r\n$\x1A";
}

// for i := 1 to n do s := s + i*i xor i   (a FOR loop over globals)
std::string sumLoop(std::uint32_t n)
{
    std::string t = "\r\n;00000000";
    t += "0910000000";                  // 00 HPI 16
    t += "2401";                        // 05 IMS 1
    t += "030000000000";                // 07 STO 0,0   i := 1
    t += "0B" + hexWord(n);             // 0D IMM n     (limit stays on the stack)
    t += "80";                          // 12 GLOB 0    i
    t += "18*" + hex8(0x36);            // 13 FOR done
    t += "84";                          // 18 GLOB 4    s
    t += "80" "80" "0F";                // 19 i*i
    t += "80" "1D";                     // 1C xor i
    t += "0D";                          // 1E ADD
    t += "030004000000";                // 1F STO 0,4
    t += "190000000000";                // 25 INP 0,0
    t += "28";                          // 2B DRP
    t += "07*" + hex8(0x12);            // 2C JMP test
    t += "0000000000";                  // 31 (padding)
    t += "06";                          // 36 RET
    return t + "\r\n$\x1A";
}

void runLoop(benchmark::State& state, const std::string& text, bool fast = false)
{
    Machine M;
    if (!LoadI2LCode(M, text, M.Store.ProgData)) {
        state.SkipWithError("load failed");
        return;
    }
    SetProgramCode(M, M.Store);
    std::uint64_t instructions = 0;
    for (auto _ : state) {
        InitializeInterpreter(M, nullptr);
        const std::uint32_t before = M.LoopCount;
        if (fast)
            FastInterpretLoop(M);
        else
            InterpretLoop(M, false);
        instructions += static_cast<std::uint32_t>(M.LoopCount - before);
    }
    state.counters["instr/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
    state.counters["instr/iter"] = benchmark::Counter(static_cast<double>(instructions) / static_cast<double>(state.iterations()));
    FinalizeRedirection(M);
}

void BM_CountLoop(benchmark::State& state) { runLoop(state, countLoop(1000000)); }
void BM_SumLoop(benchmark::State& state) { runLoop(state, sumLoop(1000000)); }
void BM_CountLoopFast(benchmark::State& state) { runLoop(state, countLoop(1000000), true); }
void BM_SumLoopFast(benchmark::State& state) { runLoop(state, sumLoop(1000000), true); }

// The same algorithm as BM_SumLoop in native code, with the two variables kept
// in memory as the I2L program keeps them: the ratio of the two times is the
// interpreter's overhead.
void BM_SumLoopNative(benchmark::State& state)
{
    volatile std::uint32_t i = 0, s = 0;
    for (auto _ : state) {
        i = 1;
        while (i <= 1000000u) {
            const std::uint32_t v = i;
            s = s + ((v * v) ^ v);
            i = v + 1;
        }
    }
    benchmark::DoNotOptimize(s);
}

BENCHMARK(BM_CountLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountLoopFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumLoopFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumLoopNative)->Unit(benchmark::kMillisecond);

} // namespace
