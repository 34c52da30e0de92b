// Console text output: 1 MB through StringOut on a scrolling mode 3 screen;
// random lines on a graphics screen.
#include "console/ConsoleWindow.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace atov;

namespace {

std::string Text(std::size_t bytes)
{
    std::string line;
    for (int i = 0; i < 70; ++i)
        line += static_cast<char>('!' + i % 90);
    line += "\r\n";
    std::string out;
    while (out.size() < bytes)
        out += line;
    out.resize(bytes);
    return out;
}

// One call with the whole megabyte.
void BM_StringOut1MB(benchmark::State& state)
{
    TConsoleWindow con;
    const std::string text = Text(1 << 20);
    for (auto _ : state) {
        con.VGABox().StringOut(text);
        benchmark::DoNotOptimize(con.VGABox().Pixels().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_StringOut1MB)->Unit(benchmark::kMillisecond);

// The same megabyte a line at a time, as a program printing lines does.
void BM_StringOut1MBByLine(benchmark::State& state)
{
    TConsoleWindow con;
    const std::string text = Text(1 << 20);
    for (auto _ : state) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            end = end == std::string::npos ? text.size() : end + 1;
            con.VGABox().StringOut(std::string_view(text).substr(pos, end - pos));
            pos = end;
        }
        benchmark::DoNotOptimize(con.VGABox().Pixels().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_StringOut1MBByLine)->Unit(benchmark::kMillisecond);

// A character at a time (the console device's worst case).
void BM_CharOut1MB(benchmark::State& state)
{
    TConsoleWindow con;
    const std::string text = Text(1 << 20);
    for (auto _ : state) {
        for (char c : text)
            con.VGABox().CharOut(c);
        benchmark::DoNotOptimize(con.VGABox().Pixels().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_CharOut1MB)->Unit(benchmark::kMillisecond);

// Scrolling inside a clip window that is narrower than the screen.
void BM_StringOut1MBClipWindow(benchmark::State& state)
{
    TConsoleWindow con;
    con.VGABox().SetClipWindow({10, 5, 69, 19});
    const std::string text = Text(1 << 20);
    for (auto _ : state) {
        con.VGABox().StringOut(10, 5, text);
        benchmark::DoNotOptimize(con.VGABox().Pixels().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_StringOut1MBClipWindow)->Unit(benchmark::kMillisecond);

// 100,000 random lines on the mode-18 screen (640 x 480), as the line
// intrinsic draws them: line style, colour, LineTo and the end point.
void BM_RandomLinesMode18(benchmark::State& state)
{
    TConsoleWindow con;
    TVGAWindow& w = con.VGABox();
    w.SetVGAMode(18);
    std::uint32_t seed = 1;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % n);
    };
    constexpr int kLines = 100000;
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) {
            const auto c = static_cast<std::uint32_t>(next(16));
            const int x = next(640), y = next(480);
            w.SetLineStyle(c);
            const TColor color = w.VGAIndexToColor(c);
            w.LineTo(x, y, color);
            w.DrawPoint(x, y, color);
        }
        benchmark::DoNotOptimize(w.Pixels().data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLines);
}
BENCHMARK(BM_RandomLinesMode18)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
