// The editor on a 100,000-line file: loading it, typing at its end, paging
// through it and laying out a screenful of lines.
#include "ide/editor/EditEngine.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace atov;

namespace {

// Built on the first call and kept in a static, so later calls share one copy. Each of its 100,000
// lines holds a tab and a backslash comment and ends in CR LF.
const std::string& bigFile()
{
    static const std::string text = [] {
        std::string s;
        for (int i = 0; i < 100000; ++i)
            s += "    x := x + " + std::to_string(i) + ";\t\\ comment on line " + std::to_string(i) + "\\\r\n";
        return s;
    }();
    return text;
}

// A new engine in each iteration, so the time covers constructing it as well as loading the text.
void BM_Load100kLines(benchmark::State& state)
{
    for (auto _ : state) {
        TEditEngine e;
        e.LoadFromBytes(bigFile());
        benchmark::DoNotOptimize(e.Buffer().Count());
    }
    // Throughput is the iteration count times the file's size in bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bigFile().size()));
}
BENCHMARK(BM_Load100kLines)->Unit(benchmark::kMillisecond);

void BM_KeystrokeAtEnd(benchmark::State& state)
{
    TEditEngine e;
    e.LoadFromBytes(bigFile());
    e.SetViewSize(40, 100);
    // The caret goes to the end before timing starts, so each timed keystroke types at the same
    // place.
    e.KeyDown(ekEnd);
    for (auto _ : state) {
        e.KeyPress('a');
        // What a view reads after a keystroke: the visible lines.
        for (int r = e.TopRow; r < e.TopRow + e.VisibleRows() && r < e.Buffer().Count(); ++r)
            benchmark::DoNotOptimize(e.ExpandedLine(r));
    }
}
BENCHMARK(BM_KeystrokeAtEnd)->Unit(benchmark::kMicrosecond);

void BM_PageDownThroughFile(benchmark::State& state)
{
    TEditEngine e;
    e.LoadFromBytes(bigFile());
    e.SetViewSize(40, 100);
    for (auto _ : state) {
        e.KeyDown(ekPageDown);
        // Once the caret is on the last line, Home is pressed before the next page down.
        if (e.Position().Y + 1 >= e.Buffer().Count())
            e.KeyDown(ekHome);
    }
}
BENCHMARK(BM_PageDownThroughFile)->Unit(benchmark::kMicrosecond);

// The searched text never occurs, so each call goes through the whole file without a match.
void BM_SearchMissWholeFile(benchmark::State& state)
{
    TEditEngine e;
    e.LoadFromBytes(bigFile());
    for (auto _ : state)
        benchmark::DoNotOptimize(e.ForwardSearch("no such text"));
}
BENCHMARK(BM_SearchMissWholeFile)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
