// Editor macros on a 100,000-line file: a search-and-replace loop over every
// line, as a user would type it ("#F.<Esc>-<Esc>": every "." becomes "-").
#include "ide/editor/MacroDecoder.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace atov;

namespace {

const std::string& dottedFile()
{
    static const std::string text = [] {
        std::string s;
        for (int i = 0; i < 100000; ++i)
            s += "    r := r * 1." + std::to_string(i % 97) + ";  \\ line " + std::to_string(i) + "\r\n";
        return s;
    }();
    return text;
}

void BM_MacroReplace100kLines(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TEditEngine view, cmd;
        view.KeyMapping = kmRUK;
        view.LoadFromBytes(dottedFile());
        view.SetViewSize(40, 100);
        TMacroDecoder d;
        d.Attach(&view, &cmd);
        state.ResumeTiming();
        d.DecodeMacro("#F.\x1b-\x1b");
        benchmark::DoNotOptimize(view.Buffer().Count());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100000); // replacements
}
BENCHMARK(BM_MacroReplace100kLines)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
