// SetPixel through CML inside the IDE's window: a program filling the
// 640 x 480 screen pixel by pixel, run by Compile/Run on the offscreen
// platform with the IDE's Qt pump. Every SetPixel counts as output, so this
// measures the intrinsic, the bitmap manager and the rate-limited pumping
// after output together; items/s are SetPixel calls per second.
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
    static char name[] = "setpixel_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *a;
}

void BM_WindowSetPixel(benchmark::State& state)
{
    App();
    const fs::path dir = fs::temp_directory_path() / ("atov_setpixel_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir / "config");
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    const fs::path source = dir / "pixels.tov";
    std::ofstream(source, std::ios::binary)
        << "int X, Y;\r\nbegin\r\nSetVid($112);\r\nfor Y := 0 to 479 do\r\n  for X := 0 to 639 do\r\n"
           "    SetPixel(-1, X, Y, X, Y, X + Y)\r\nend\r\n";
    constexpr std::int64_t pixels = 640 * 480;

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
    }
    setClipboard(nullptr);
    setUiServices(nullptr);
    setCurrentPump(nullptr);
    fs::remove_all(dir);
    state.SetItemsProcessed(state.iterations() * pixels);
}
BENCHMARK(BM_WindowSetPixel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
