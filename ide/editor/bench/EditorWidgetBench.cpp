// The text view on a 100,000-line file under the offscreen platform: loading
// it, one keystroke at its end including the repaint it causes, and a
// replace-all macro run in a source editor (status bar and view included).
#include "ide/editor/qt/CodeEditor.h"
#include "ide/editor/qt/ScrollEditor.h"
#include "ide/editor/qt/SourceAssist.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using namespace atov;

namespace {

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

void BM_ViewLoad100kLines(benchmark::State& state)
{
    TScrollEditor view;
    view.resize(800, 600);
    view.show();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    for (auto _ : state) {
        view.Engine().LoadFromBytes(bigFile());
        benchmark::DoNotOptimize(view.viewport()->grab()); // paints the view
    }
}
BENCHMARK(BM_ViewLoad100kLines)->Unit(benchmark::kMillisecond);

void BM_ViewKeystrokeAtEnd(benchmark::State& state)
{
    TScrollEditor view;
    view.StandAlone = true;
    view.resize(800, 600);
    view.show();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    view.Engine().LoadFromBytes(bigFile());
    view.Engine().KeyDown(ekEnd);
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&view, &press);
        benchmark::DoNotOptimize(view.viewport()->grab()); // paints the view
    }
}
BENCHMARK(BM_ViewKeystrokeAtEnd)->Unit(benchmark::kMicrosecond);

void BM_ViewPageDown(benchmark::State& state)
{
    TScrollEditor view;
    view.StandAlone = true;
    view.resize(800, 600);
    view.show();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    view.Engine().LoadFromBytes(bigFile());
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
        benchmark::DoNotOptimize(view.viewport()->grab()); // paints the view
        if (view.Engine().Position().Y + 1 >= view.Engine().Buffer().Count())
            view.Engine().KeyDown(ekHome);
    }
}
BENCHMARK(BM_ViewPageDown)->Unit(benchmark::kMicrosecond);

void BM_EditorMacroReplace100kLines(benchmark::State& state)
{
    std::string dotted;
    for (int i = 0; i < 100000; ++i)
        dotted += "    r := r * 1." + std::to_string(i % 97) + ";\r\n";
    for (auto _ : state) {
        state.PauseTiming();
        TCodeEditor ed;
        ed.resize(800, 600);
        ed.show();
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents();
        ed.Engine().LoadFromBytes(dotted);
        state.ResumeTiming();
        ed.Macros().Run("#F.\x1b-\x1b");
        QApplication::processEvents();
    }
}
BENCHMARK(BM_EditorMacroReplace100kLines)->Unit(benchmark::kMillisecond)->Iterations(2);

// A program of 100,000 lines: 1,000 procedures of 100 lines with locals,
// loops, intrinsic calls, strings, comments and numbers in every notation.
const std::string& bigProgram()
{
    static const std::string text = [] {
        std::string s = "int Total;\r\n";
        for (int p = 0; p < 1000; ++p) {
            s += "proc P" + std::to_string(p) + "(N);\t\\ step " + std::to_string(p) + "\r\nint N, I;\r\n[";
            for (int l = 0; l < 24; ++l)
                s += "for I:= 0 to N do\r\n    Total:= Total + I * " + std::to_string(l) +
                     ";\r\nif Total > $FFFF then Total:= %1010;\r\nText(0, \"line\"); CrLf(0);\r\n";
            s += "IntOut(0, Total)\r\n];\r\n";
        }
        s += "begin Total:= 0; P0(3) end\r\n";
        return s;
    }();
    return text;
}

// One key typed in the middle of the program and the repaint it causes, with
// the language assist colouring the view and compiling the whole text in the
// background all the while (a new compile after every few keys cancels the
// one before). Reports the median time per key; arg 1 types a quote, which
// opens a string that runs on (the re-lex goes past the visible lines).
void BM_AssistKeystrokeWithBackgroundCompiles(benchmark::State& state)
{
    TScrollEditor view;
    view.StandAlone = true;
    view.resize(800, 600);
    view.show();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    TSourceAssist assist(&view);
    view.Engine().LoadFromBytes(bigProgram());
    const int lines = view.Engine().Buffer().Count();
    view.Engine().SetCursorPosition({4, lines / 2});
    view.Engine().ScrollToCaret();
    view.viewport()->grab();
    assist.IdleElapsed();
    assist.WaitForAnalysis();
    const bool quote = state.range(0) == 1;
    std::vector<double> ms;
    int k = 0;
    for (auto _ : state) {
        if (++k % 8 == 0) {
            state.PauseTiming();
            assist.IdleElapsed(); // a compile of the text as it is now, in the background
            state.ResumeTiming();
        }
        const auto t0 = std::chrono::steady_clock::now();
        const QString key = quote && k % 2 ? QStringLiteral("\"") : QStringLiteral("a");
        QKeyEvent press(QEvent::KeyPress, quote && k % 2 ? Qt::Key_QuoteDbl : Qt::Key_A, Qt::NoModifier, key);
        QApplication::sendEvent(&view, &press);
        view.viewport()->repaint();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        state.PauseTiming();
        QApplication::processEvents(); // deliver finished compiles
        state.ResumeTiming();
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms.empty() ? 0.0 : ms[ms.size() / 2];
    state.counters["p90_ms"] = ms.empty() ? 0.0 : ms[ms.size() * 9 / 10];
    state.counters["lines"] = lines;
    assist.WaitForAnalysis();
}
BENCHMARK(BM_AssistKeystrokeWithBackgroundCompiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
