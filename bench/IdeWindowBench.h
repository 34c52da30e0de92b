#pragma once
// Running a program by Compile/Run inside the IDE's window on the offscreen
// platform, for the window benchmarks: a temporary settings folder, the Qt
// pump and fake UI services, the program written to a temporary source.
#include "ide/main/qt/MainWindow.h"
#include "ide/main/qt/QtPump.h"
#include "platform/UiServices.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace atov::ide::bench {

inline QApplication& BenchApp()
{
    static int argc = 1;
    static char name[] = "atov_window_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *a;
}

// Times form.build().RunBtnClick() once per benchmark iteration on `program`;
// `check` looks at the window afterwards and may fail the benchmark.
inline void RunInIdeWindow(benchmark::State& state, const std::string& program,
                           const std::function<void(TForm1&)>& check = {})
{
    namespace fs = std::filesystem;
    BenchApp();
    const fs::path dir = fs::temp_directory_path() / ("atov_window_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir / "config");
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    const fs::path source = dir / "program.tov";
    std::ofstream(source, std::ios::binary) << program;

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
        if (!form.docs().OpenMainSource(source.string()))
            state.SkipWithError("cannot open the source");
        for (auto _ : state)
            form.build().RunBtnClick();
        if (check)
            check(form);
    }
    setClipboard(nullptr);
    setUiServices(nullptr);
    setCurrentPump(nullptr);
    fs::remove_all(dir);
}

} // namespace atov::ide::bench
