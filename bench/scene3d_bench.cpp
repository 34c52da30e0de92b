// The 3D scene: one lit frame of a 20,000-triangle mesh at 640 x 480 (Mesa's
// software renderer, headless), vertex normals and hit tests on 100,000
// triangles.
#include "scene3d/gl/EglHeadlessHost.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace atov::scene3d;

namespace {
// A height field of n x n squares (2 n^2 triangles) over -1..1.
void Terrain(TGLMesh& m, int n)
{
    // Height of the surface, within ±0.2, so the mesh has slopes to light and to hit.
    auto h = [](double x, double y) { return 0.2 * std::sin(3 * x) * std::cos(2 * y); };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // Maps cell indices to -1..1: with n = 100 each cell is 0.02 wide, and i = 50 gives x0
            // = 0.
            const double x0 = -1 + 2.0 * i / n, x1 = -1 + 2.0 * (i + 1) / n;
            const double y0 = -1 + 2.0 * j / n, y1 = -1 + 2.0 * (j + 1) / n;
            // Each square becomes one rectangle of two triangles, so n = 100 gives 20,000
            // triangles and n = 224 gives 100,352.
            m.AddRectangle({x0, y0, h(x0, y0)}, {x1, y0, h(x1, y0)}, {x1, y1, h(x1, y1)}, {x0, y1, h(x0, y1)},
                           0x40C0FF);
        }
}
} // namespace

static void BM_LitFrame20k(benchmark::State& state)
{
    // Set before the host is created so Mesa picks its software renderer.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    EglHeadlessHost host(640, 480);
    // Without a working headless context the benchmark is skipped with the host's reason.
    if (!host.Valid()) {
        state.SkipWithError(host.Error().c_str());
        return;
    }
    TGLViewer v;
    TGLMesh* m = v.BaseFrame.MeshList.Add();
    Terrain(*m, 100); // 20,000 triangles
    // Normals are computed once, before timing, so only drawing is measured here.
    m->SetAllNormals(true, 89);
    // range(0) is rmFlatFace or rmSmoothFace, as registered below.
    m->SetRenderMode(static_cast<int>(state.range(0)));
    v.Camera.CameraPos = {0, -2, 3};
    // The first render fills the caches outside the timed loop.
    host.Render(v); // builds the cached data
    for (auto _ : state) {
        // A rotation each frame keeps every iteration drawing a different view.
        v.BaseFrame.AddRotation(0, 1, 0);
        benchmark::DoNotOptimize(host.Render(v));
    }
    state.SetLabel(state.range(0) == rmSmoothFace ? "smooth" : "flat");
}
BENCHMARK(BM_LitFrame20k)->Arg(rmFlatFace)->Arg(rmSmoothFace)->Unit(benchmark::kMillisecond);

static void BM_SetAllNormals100k(benchmark::State& state)
{
    TGLMesh m;
    Terrain(m, 224); // 100,352 triangles
    for (auto _ : state)
        m.SetAllNormals(true, 89);
    state.SetItemsProcessed(state.iterations() * m.TriangleCount());
}
BENCHMARK(BM_SetAllNormals100k)->Unit(benchmark::kMillisecond);

static void BM_FindNearestTriangle100k(benchmark::State& state)
{
    TGLViewer v;
    v.SetPixelSize(640, 480);
    TGLMesh* m = v.BaseFrame.MeshList.Add();
    Terrain(*m, 224);
    // x cycles the probed pixel along row 240 from 200 to 439 (200 + 0..239), so successive hit
    // tests differ.
    int x = 0;
    for (auto _ : state) {
        TTriangleIntersect hit;
        benchmark::DoNotOptimize(v.FindNearestTriangle(200 + (x++ % 240), 240, hit));
    }
    // Items are triangles examined, one full mesh per hit test.
    state.SetItemsProcessed(state.iterations() * m->TriangleCount());
}
BENCHMARK(BM_FindNearestTriangle100k)->Unit(benchmark::kMillisecond);

#include "scene3d/GLXml.h"

// Loading and saving a 100,000-triangle scene as .x and XML text.
static void BM_SaveX100k(benchmark::State& state)
{
    TGLBaseFrame base;
    Terrain(*base.MeshList.Add(), 224);
    std::size_t bytes = 0;
    // Every write produces the same text, so the last size stands for each iteration.
    for (auto _ : state)
        bytes = WriteXStream(base).size();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SaveX100k)->Unit(benchmark::kMillisecond);

static void BM_LoadX100k(benchmark::State& state)
{
    TGLBaseFrame base;
    Terrain(*base.MeshList.Add(), 224);
    // The text is made once outside the loop; each iteration reads it into a new, empty frame so
    // loads do not pile up.
    const std::string text = WriteXStream(base);
    for (auto _ : state) {
        TGLBaseFrame b;
        ReadXData(b, text, true);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadX100k)->Unit(benchmark::kMillisecond);

static void BM_SaveXml100k(benchmark::State& state)
{
    TGLBaseFrame base;
    Terrain(*base.MeshList.Add(), 224);
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = SaveGLXMLString(base).size();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SaveXml100k)->Unit(benchmark::kMillisecond);

static void BM_LoadXml100k(benchmark::State& state)
{
    TGLBaseFrame base;
    Terrain(*base.MeshList.Add(), 224);
    const std::string text = SaveGLXMLString(base);
    for (auto _ : state) {
        TGLBaseFrame b;
        LoadGLXMLString(b, text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadXml100k)->Unit(benchmark::kMillisecond);
