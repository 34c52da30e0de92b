// Console output inside the IDE's window: a program printing 100,000 lines
// (IntOut, CrLf) run by Compile/Run on the offscreen platform. Output must
// not pump, repaint or lay out per line; the time is the whole run.
#include "ide/main/qt/MainWindow.h"
#include "ide/main/qt/QtPump.h"
#include "platform/UiServices.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace atov;
using namespace atov::ide;

namespace {

namespace fs = std::filesystem;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "ide_output_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *a;
}

void BM_WindowIntOutLines(benchmark::State& state)
{
    App();
    const fs::path dir = fs::temp_directory_path() / ("atov_ide_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir / "config");
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    const fs::path source = dir / "lines.tov";
    const auto lines = state.range(0);
    std::ofstream(source, std::ios::binary)
        << "int I;\r\nbegin\r\nfor I := 1 to " << lines << " do\r\n  [IntOut(0, I);\r\n  CrLf(0)]\r\nend\r\n";

    QtPump pump;
    setCurrentPump(&pump);
    FakeUiServices ui;
    setUiServices(&ui);
    MemoryClipboard board;
    setClipboard(&board);
    {
        TForm1 form(createIdeEngine(), createConsoleHost());
        form.show();
        form.firstActivation();
        if (!form.OpenMainSource(source.string()))
            state.SkipWithError("cannot open the source");
        for (auto _ : state)
            form.RunBtnClick();
        const std::string text = form.console().text();
        if (text.find(std::to_string(lines)) == std::string::npos)
            state.SkipWithError("the last line is not on the screen");
    }
    setClipboard(nullptr);
    setUiServices(nullptr);
    setCurrentPump(nullptr);
    fs::remove_all(dir);
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_WindowIntOutLines)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
