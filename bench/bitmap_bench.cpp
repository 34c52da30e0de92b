// Bitmap drawing: whole-screen copies in modes 0, 2 and 15, filled ellipses
// and lines of text, on 640 x 480 bitmaps.
#include "console/ConsoleWindow.h"

#include <benchmark/benchmark.h>

#include <cstdint>

using namespace atov;

namespace {

// Each benchmark builds its own console window and takes two bitmaps from its bitmap manager.
// Members initialise in declaration order, so bm is bound to the window before src and dst are
// allocated from it.
struct Setup {
    TConsoleWindow con;
    TBitmapManager& bm = con.VGABox().BitmapManager;
    int src = bm.Allocate(), dst = bm.Allocate();
    Setup()
    {
        // Both bitmaps get the same size and background colour before src gets its pattern, so
        // every copy writes the whole 640 x 480 destination.
        for (int h : {src, dst}) {
            bm.SetBitmapSize(h, 640, 480);
            bm.ClearImage(h, RGBColor(20, 40, 60));
        }
        bm.SetPen(src, 0, 1, 0, RGBColor(255, 255, 0));
        // i runs 0, 7, ..., 476, giving 69 yellow lines from (0, i) across to (639, 479 - i), so
        // the source is not one flat colour.
        for (int i = 0; i < 480; i += 7) {
            bm.MoveTo(src, 0, i);
            bm.Lineto(src, 639, 479 - i);
        }
    }
};

void Copy(benchmark::State& state, int mode)
{
    Setup s;
    // CopyMode is set once, before timing; the three copy benchmarks differ only in its first
    // field (0, 2 or 15).
    s.bm.CopyMode = {mode, 128, false, clBlack};
    for (auto _ : state) {
        s.bm.DrawImage(s.dst, s.src, 0, 0);
        // Reading the destination's pixel pointer through DoNotOptimize keeps the draw from being
        // dropped as dead work.
        benchmark::DoNotOptimize(s.bm.GetBitmapByHandle(s.dst).Pixels.data());
    }
    // Items are pixels, 307,200 per copy.
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}
void BM_Copy640x480Mode0(benchmark::State& state) { Copy(state, 0); }
void BM_Copy640x480Mode2(benchmark::State& state) { Copy(state, 2); }
void BM_Copy640x480Mode15(benchmark::State& state) { Copy(state, 15); }
BENCHMARK(BM_Copy640x480Mode0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Copy640x480Mode2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Copy640x480Mode15)->Unit(benchmark::kMicrosecond);

// 10,000 filled ellipses of random places and sizes (up to 100 x 100).
void BM_FilledEllipses10000(benchmark::State& state)
{
    Setup s;
    // A fixed seed for a linear congruential generator, so every run draws the same ellipses; the
    // shift drops the low bits, whose cycles are shortest, before taking the remainder 0 to n - 1.
    std::uint32_t seed = 5;
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            // Pen width cycles 1, 2, 3.
            s.bm.SetPen(s.dst, 0, 1 + i % 3, 0, RGBColor(next(256), next(256), next(256)));
            s.bm.SetFill(s.dst, 0, RGBColor(next(256), next(256), next(256)));
            const int x = next(640), y = next(480);
            // The far corner is 1 to 100 pixels past (x, y), so ellipses near the right or bottom
            // edge run past the bitmap, up to x = 739 or y = 579.
            s.bm.DrawEllipse(s.dst, x, y, x + 1 + next(100), y + 1 + next(100));
        }
        benchmark::DoNotOptimize(s.bm.GetBitmapByHandle(s.dst).Pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_FilledEllipses10000)->Unit(benchmark::kMillisecond);

// Lines of 60 characters, in the raster "FixedSys" face and a TrueType face.
void Text(benchmark::State& state, const char* face)
{
    Setup s;
    s.bm.SetFont(s.dst, face);
    s.bm.SetFontStyle(s.dst, 12, false, false, false, false);
    const std::string line = "The quick brown fox jumps over the lazy dog. 0123456789 ABC";
    int y = 0;
    for (auto _ : state) {
        s.bm.DoTextOut(s.dst, 0, y, line);
        // y takes 0, 16, ..., 448 and then wraps to 0, since 448 + 16 = 464 gives 0.
        y = (y + 16) % 464;
        benchmark::DoNotOptimize(s.bm.GetBitmapByHandle(s.dst).Pixels.data());
    }
    // One item is one line of text.
    state.SetItemsProcessed(state.iterations());
}
void BM_TextLineFixedSys(benchmark::State& state) { Text(state, "FixedSys"); }
void BM_TextLineTrueType(benchmark::State& state) { Text(state, "DejaVu Sans"); }
BENCHMARK(BM_TextLineFixedSys)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextLineTrueType)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
