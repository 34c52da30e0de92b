// Loading a large compiled program (the 1000-procedure source of
// bench/lang/gen_big.sh, about 2.9 MB of code): from its I2L code text (read
// into an image, then copied into the machine's code) against from the
// image the compiler hands over; and writing the text from the image.
#include "compiler/Compilation.h"
#include "runtime/I2LLoader.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

using namespace atov;

namespace {

// The compiled image and its I2L text form, built once and shared by all three benchmarks.
struct Program {
    ProgramImage image;
    std::string text;
};

const Program& BigProgram()
{
    // 1000 procedures of 30 rounds of generated statements each, then a main program that calls
    // each procedure once.
    static Program p = [] {
        std::string s = "int Total;\r\n";
        for (int f = 0; f < 1000; ++f) {
            const std::string n = std::to_string(f);
            s += "proc P" + n + ";\r\nint A, B, C;\r\nbegin\r\nA := " + n + ";\r\n";
            for (int k = 0; k < 30; ++k) {
                const std::string kk = std::to_string(k);
                // The mask keeps A to 0 to 65535 between rounds.
                s += "B := A * " + kk + " + (A - 3) / 2;\r\nif B > " + kk + " then C := B - " + kk +
                     " else C := B + " + kk + ";\r\nA := C & $FFFF;\r\n";
            }
            s += "Total := Total + A\r\nend;\r\n";
        }
        s += "begin\r\nTotal := 0;\r\n";
        for (int f = 0; f < 1000; ++f) s += "P" + std::to_string(f) + ";\r\n";
        s += "Total := Total\r\nend\r\n";
        CompileRequest request;
        request.Source = std::move(s);
        Compilation c = Compile(std::move(request));
        if (c.Errors != 0) std::abort();
        Program r;
        r.image = std::move(c.Image);
        // The text is made from the same image, so both load benchmarks load the same program.
        r.text = ToI2LText(r.image);
        return r;
    }();
    return p;
}

void BM_LoadFromText(benchmark::State& state)
{
    const Program& p = BigProgram();
    // One machine serves every iteration.
    Machine m;
    for (auto _ : state) {
        // A fresh TI2LProgram each iteration, so every load starts empty.
        TI2LProgram prog;
        LoadI2LCode(m, p.text, prog);
        benchmark::DoNotOptimize(prog.Code.data());
    }
    // Throughput is counted in bytes of text read.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.text.size()));
}
BENCHMARK(BM_LoadFromText)->Unit(benchmark::kMillisecond);

void BM_LoadFromImage(benchmark::State& state)
{
    const Program& p = BigProgram();
    Machine m;
    for (auto _ : state) {
        TI2LProgram prog;
        LoadImage(m, p.image, prog);
        benchmark::DoNotOptimize(prog.Code.data());
    }
    // Here in bytes of the image instead, so the two rates are not per the same byte count.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.image.Bytes.size()));
}
BENCHMARK(BM_LoadFromImage)->Unit(benchmark::kMillisecond);

void BM_WriteText(benchmark::State& state)
{
    const Program& p = BigProgram();
    for (auto _ : state) {
        std::string text = ToI2LText(p.image);
        benchmark::DoNotOptimize(text.data());
    }
    // Counted in bytes of text written, which equals the prepared text's length.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.text.size()));
}
BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond);

} // namespace
