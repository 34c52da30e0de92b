// SetPixel through CML inside the IDE's window: a program filling the
// 640 x 480 screen pixel by pixel, run by Compile/Run on the offscreen
// platform with the IDE's Qt pump. Every SetPixel counts as output, so this
// measures the intrinsic, the bitmap manager and the rate-limited pumping
// after output together; items/s are SetPixel calls per second.
#include "IdeWindowBench.h"

namespace {

void BM_WindowSetPixel(benchmark::State& state)
{
    atov::ide::bench::RunInIdeWindow(
        state, "int X, Y;\r\nbegin\r\nSetVid($112);\r\nfor Y := 0 to 479 do\r\n  for X := 0 to 639 do\r\n"
               "    SetPixel(-1, X, Y, X, Y, X + Y)\r\nend\r\n");
    constexpr std::int64_t pixels = 640 * 480;
    state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK(BM_WindowSetPixel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
