// The disassembler on a compiled program of about 100,000 instructions:
// 200 procedures of statements, string constants and calls.
#include "compiler/Compilation.h"
#include "compiler/Disasm.h"
#include "runtime/I2LLoader.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

using namespace atov;

namespace {

// Everything the two benchmarks share, built once: the source for the with-source listing, the
// code bytes as loaded, the compiler's map and the instruction count.
struct Program {
    std::string source;
    std::vector<std::uint8_t> image;
    CodeMap map;
    std::size_t instructions = 0;
};

const Program& BigProgram()
{
    // 200 procedures, each of 12 rounds of three generated lines, then a main program that calls
    // every procedure once.
    static Program p = [] {
        Program r;
        std::string& s = r.source;
        // Declares the three intrinsics by number; the generated lines call IntOut and Text.
        s = "code CrLf(void:int)=9, IntOut(void:int,int)=11, Text(void:int,int)=12;\r\nint G;\r\n";
        for (int f = 0; f < 200; ++f) {
            s += "proc P" + std::to_string(f) + "(A, B);\r\nint A, B, C;\r\nbegin\r\n";
            for (int k = 0; k < 12; ++k) {
                s += "C:= A * " + std::to_string(k + 3) + " + B / 7 - G;\r\n";
                // The constant grows by 100 each round, 0 to 1100.
                s += "if C > " + std::to_string(k * 100) + " then [G:= G + 1; Text(0, \"over\")] else G:= G - C;\r\n";
                s += "while A < B do [A:= A + 2; IntOut(0, A)];\r\n";
            }
            s += "end;\r\n";
        }
        s += "begin\r\nG:= 0;\r\n";
        for (int f = 0; f < 200; ++f) s += "P" + std::to_string(f) + "(1, 2);\r\n";
        s += "end\r\n";
        CompileRequest request;
        request.Source = s;
        Compilation c = Compile(std::move(request));
        if (c.Errors != 0) std::abort();
        // The map is moved out before the image is loaded, and the disassembler is given the code
        // as the loader leaves it rather than the compiled image.
        r.map = std::move(c.Map);
        Machine m;
        TI2LProgram prog;
        LoadImage(m, c.Image, prog);
        r.image.assign(prog.Code.begin(), prog.Code.end());
        TDisassembly d;
        DisAssembleI2L(r.image, &r.map.Dump, d);
        // Only entries with a non-empty Name count as instructions; the count is taken once here
        // and reused for every iteration.
        for (const TDisasmInfo& e : d.List)
            if (!e.Name.empty()) ++r.instructions;
        return r;
    }();
    return p;
}

void BM_Disassemble(benchmark::State& state)
{
    const Program& p = BigProgram();
    std::string text;
    for (auto _ : state) {
        // text is reused across iterations.
        DisAssembleI2L(p.image, text, &p.map.Dump);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["instructions"] = static_cast<double>(p.instructions);
    // Marked as a rate, so the library divides instructions times iterations by the elapsed time.
    state.counters["instr/s"] = benchmark::Counter(static_cast<double>(p.instructions) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Disassemble)->Unit(benchmark::kMillisecond);

void BM_DisassembleWithSource(benchmark::State& state)
{
    const Program& p = BigProgram();
    std::string text;
    for (auto _ : state) {
        // The listing with source needs the source text and the whole map, not only its Dump.
        DisAsmI2LWithSource(p.image, p.source, p.map, text);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["instructions"] = static_cast<double>(p.instructions);
    state.counters["instr/s"] = benchmark::Counter(static_cast<double>(p.instructions) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DisassembleWithSource)->Unit(benchmark::kMillisecond);

} // namespace
