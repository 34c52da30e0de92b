// The text view on a 100,000-line file under the offscreen platform: loading
// it, one keystroke at its end including the repaint it causes, and a
// replace-all macro run in a source editor (status bar and view included).
#include "ide/editor/qt/CodeEditor.h"
#include "ide/editor/qt/ScrollEditor.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>

#include <string>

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
