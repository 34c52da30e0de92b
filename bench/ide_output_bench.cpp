// Console output inside the IDE's window: a program printing 100,000 lines
// (IntOut, CrLf) run by Compile/Run on the offscreen platform. Output must
// not pump, repaint or lay out per line; the time is the whole run.
#include "IdeWindowBench.h"

namespace {

void BM_WindowIntOutLines(benchmark::State& state)
{
    const auto lines = state.range(0);
    const std::string program = "int I;\r\nbegin\r\nfor I := 1 to " + std::to_string(lines) +
                                " do\r\n  [IntOut(0, I);\r\n  CrLf(0)]\r\nend\r\n";
    atov::ide::bench::RunInIdeWindow(state, program, [&](atov::ide::TForm1& form) {
        if (form.console().text().find(std::to_string(lines)) == std::string::npos)
            state.SkipWithError("the last line is not on the screen");
    });
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_WindowIntOutLines)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
