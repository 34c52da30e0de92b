// Image files: encoding and decoding a 2048 x 2048 picture (a photo-like
// mix of gradients and noise) in memory, per format.
#include "console/ImageFiles.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

using namespace atov;

namespace {

// Built once: each pixel has its top byte 0xFF and 4 bits of noise added to two channels; for x =
// 100, y = 50 and noise 3 the channels are 15, 6 and 12.
const PixelBuffer& Picture()
{
    static const PixelBuffer px = [] {
        PixelBuffer p(2048, 2048);
        std::uint32_t seed = 12345;
        for (int y = 0; y < 2048; ++y)
            for (int x = 0; x < 2048; ++x) {
                seed = seed * 1664525u + 1013904223u;
                // The top 4 bits of the generator, 0 to 15.
                const unsigned noise = (seed >> 28);
                p.setPixel(x, y, 0xFF000000u | (((x / 8 + noise) & 255) << 16) | (((y / 8) & 255) << 8) |
                                     (((x + y) / 16 + noise) & 255));
            }
        return p;
    }();
    return px;
}

void Save(benchmark::State& state, const char* ext)
{
    const PixelBuffer& px = Picture();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Every format gets the same 3780 argument.
        const std::vector<unsigned char> out = EncodeImage(ext, px, 3780);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // Reports the size of the last encoded file.
    state.counters["file_kB"] = static_cast<double>(bytes) / 1024;
    state.SetItemsProcessed(state.iterations() * 2048 * 2048);
}

void Load(benchmark::State& state, const char* ext)
{
    // The file is encoded once, before timing, so only decoding is measured.
    const std::vector<unsigned char> file = EncodeImage(ext, Picture(), 3780);
    for (auto _ : state) {
        TLoadedImage img = DecodeImage(ext, file.data(), file.size());
        benchmark::DoNotOptimize(img.Pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * 2048 * 2048);
}

} // namespace

// Registers a Save and a Load benchmark for one extension, named after the format.
#define FORMAT(name, ext)                                                         \
    BENCHMARK_CAPTURE(Save, name, ext)->Unit(benchmark::kMillisecond);            \
    BENCHMARK_CAPTURE(Load, name, ext)->Unit(benchmark::kMillisecond);
FORMAT(bmp, ".bmp")
FORMAT(png, ".png")
FORMAT(jpg, ".jpg")
FORMAT(tif, ".tif")
FORMAT(gif, ".gif")
FORMAT(pcx, ".pcx")
FORMAT(tga, ".tga")
FORMAT(lbm, ".lbm")

BENCHMARK_MAIN();
