// The debugger's windows under a real X server with a window manager: boxes
// and dialogs raised while the stay-on-top Debug Console is open come up
// above it with the focus, and the Debug Console and the Profiler take the
// keys as soon as they open. Keys are typed through the X server (xdotool),
// so they go where the window manager put the focus.
//   tool_window_stacking_test   (under xvfb-run; openbox and xdotool needed)
#include "compiler/qt/CompilerWindows.h"
#include "debugger/qt/DebugConsole.h"
#include "debugger/qt/InspectWindows.h"
#include "debugger/qt/ProfilerWindow.h"
#include "ide/editor/qt/ScrollEditor.h"
#include "ide/main/qt/MainWindow.h"
#include "ide/main/qt/IdeEditor.h"
#include "ide/main/tests/ScreenshotSupport.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;
using namespace atov;
using namespace atov::ide;

namespace {

int failures = 0;

void check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

bool waitFor(const std::function<bool()>& done, int ms = 4000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QTest::qWait(20);
    return done();
}

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(5000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The X window ids of the managed windows, bottom to top.
QList<unsigned long> stacking()
{
    QList<unsigned long> ids;
    const QString out = run("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    static const QRegularExpression hex("0x[0-9a-fA-F]+");
    for (auto it = hex.globalMatch(out.section('#', 1)); it.hasNext();) ids << it.next().captured().toULong(nullptr, 16);
    return ids;
}

// Whether window `a` is stacked above window `b` by the window manager.
bool above(QWidget* a, QWidget* b)
{
    const QList<unsigned long> ids = stacking();
    const qsizetype ia = ids.indexOf(static_cast<unsigned long>(a->winId()));
    const qsizetype ib = ids.indexOf(static_cast<unsigned long>(b->winId()));
    return ia >= 0 && ib >= 0 && ia > ib;
}

// The top-level X window (a frame of the window manager, or an unmanaged
// pop-up) that holds `id`, and the children of the root bottom to top.
QList<unsigned long> rootChildren()
{
    QList<unsigned long> ids;
    const QString out = run("xwininfo", {"-root", "-children"});
    static const QRegularExpression line("^\\s+(0x[0-9a-fA-F]+)", QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();) ids << it.next().captured(1).toULong(nullptr, 16);
    // xwininfo lists the children top to bottom.
    std::reverse(ids.begin(), ids.end());
    return ids;
}

unsigned long frameOf(unsigned long id)
{
    static const QRegularExpression root("Root window id: (0x[0-9a-fA-F]+)"), parent("Parent window id: (0x[0-9a-fA-F]+)");
    for (int depth = 0; depth < 8; ++depth) {
        const QString out = run("xwininfo", {"-id", QString("0x%1").arg(id, 0, 16), "-tree"});
        const unsigned long r = root.match(out).captured(1).toULong(nullptr, 16);
        const unsigned long p = parent.match(out).captured(1).toULong(nullptr, 16);
        if (!p || p == r) return id;
        id = p;
    }
    return id;
}

// Forty rows, the last one with the array far to the right.
QString hoverProgram()
{
    QString p = "int Table(400), I;\r\nbegin\r\nfor I:= 0 to 399 do Table(I):= I * 1001;\r\n";
    while (p.count("\r\n") < 40) p += "\r\n";
    return p + QString(70, ' ') + "Table(0):= 1;\r\nend\r\n";
}

// The message box that comes up within 10 s (a run may take its time).
QMessageBox* modalBox()
{
    waitFor([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, 10000);
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

void key(const char* name) { QProcess::execute("xdotool", {"key", "--clearmodifiers", name}); }

} // namespace

int main(int argc, char** argv)
{
    if (QProcess::execute("sh", {"-c", "command -v openbox && command -v xdotool && command -v xprop && command -v xwininfo"}) != 0)
        return 77;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ScratchSettings settings("atov_stacking_");
    const fs::path dir = fs::temp_directory_path() / ("atov_stacking_src_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path prog = dir / "divzero.tov";
    std::ofstream(prog, std::ios::binary) << "int Z, I;\r\nbegin\r\nZ:= 0;\r\nI:= 10;\r\nI:= I / Z;\r\nIntOut(0, I);\r\nend\r\n";

    QApplication app(argc, argv);
    QProcess wm;
    wm.start("openbox", {"--sm-disable"});
    // The window manager is up once it names itself on the root window.
    if (!waitFor([] { return run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"); }, 5000)) {
        std::printf("FAILED: no window manager\n");
        return 1;
    }
    IdeServices services;
    {
        TForm1 form(createIdeEngine(), createConsoleHost(), {prog.string()});
        form.setGeometry(0, 0, 900, 650);
        form.show();
        QTest::qWait(300);
        form.firstActivation();
        waitFor([&] { return QApplication::activeWindow() == &form; });

        // Opened from the main window's menu, the Debug Console has the keys: F7 steps.
        key("alt+d");
        QTest::qWait(200);
        key("d");
        waitFor([&] { return FindWindow<TDebugDlg>(&form) && FindWindow<TDebugDlg>(&form)->isVisible(); });
        auto* dbg = FindWindow<TDebugDlg>(&form);
        check(dbg && dbg->isVisible(), "the Debug Console opens");
        if (!dbg) return 1;
        dbg->setGeometry(60, 40, 760, 560);
        check(waitFor([&] { return QApplication::activeWindow() == dbg; }), "the Debug Console is the active window once open");
        const int before = dbg->Session().SourceInfo.Line;
        key("F7");
        check(waitFor([&] { return dbg->Session().SourceInfo.Line != before; }), "F7 right after opening steps");

        // A box of the main window ("In debug mode") opens above the console.
        form.activateWindow();
        waitFor([&] { return QApplication::activeWindow() == &form; }, 1000);
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* box = modalBox();
            check(box && box->parentWidget() == dbg, "\"In debug mode\" belongs to the Debug Console");
            if (box) {
                check(waitFor([&] { return QApplication::activeWindow() == box; }), "\"In debug mode\" has the focus");
                check(above(box, dbg), "\"In debug mode\" is above the Debug Console");
                box->accept();
            }
            seen = true;
        });
        form.build().CompileBtnClick();
        check(seen, "\"In debug mode\" was shown");

        // The run-time error of a Run: its box is above the console and has the keys.
        dbg->activateWindow();
        waitFor([&] { return QApplication::activeWindow() == dbg; }, 1000);
        seen = false;
        QTimer::singleShot(0, [&] {
            auto* box = modalBox(); // the run comes first
            check(box && box->text().contains("Div"), "the run-time error box is shown");
            if (box) {
                check(box->parentWidget() == dbg, "the run-time error box belongs to the Debug Console");
                check(waitFor([&] { return QApplication::activeWindow() == box; }), "the run-time error box has the focus");
                check(above(box, dbg), "the run-time error box is above the Debug Console");
                key("Return"); // typed: it must reach the box
                if (!waitFor([&] { return !box->isVisible(); }, 2000)) {
                    check(false, "Enter closes the run-time error box");
                    box->accept();
                }
            }
            seen = true;
        });
        dbg->RunClick();
        check(seen, "the run-time error box was shown");

        // The main window's menus open above the console.
        QMenu* menu = form.menuBar()->actions().first()->menu();
        form.activateWindow();
        waitFor([&] { return QApplication::activeWindow() == &form; }, 1000);
        menu->popup(QPoint(100, 100));
        waitFor([&] { return menu->isVisible(); });
        QTest::qWait(200);
        {
            const QList<unsigned long> order = rootChildren();
            const qsizetype m = order.indexOf(static_cast<unsigned long>(menu->winId()));
            const qsizetype d = order.indexOf(frameOf(static_cast<unsigned long>(dbg->winId())));
            check(m >= 0 && d >= 0 && m > d, "a menu of the main window is drawn above the Debug Console");
        }
        menu->hide();

        // A long rest of the mouse on a variable whose value fills a large hint,
        // on the lowest row of a view that fills the screen: the hint never
        // takes the pointer from the view, so it is not shown again and again,
        // and nothing keeps the event loop busy once the mouse rests.
        dbg->close();
        const fs::path hoverFile = dir / "hover.tov";
        std::ofstream(hoverFile, std::ios::binary) << hoverProgram().toStdString();
        form.docs().OpenMainSource(hoverFile.string());
        form.action("DebugConsole1")->trigger();
        dbg->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        QTest::qWait(400);
        dbg->Session().Breaks().AddAtRow("Main", 40);
        dbg->RunClick();
        dbg->activateWindow();
        QTest::qWait(300);
        {
            TScrollEditor* v = dbg->VisibleEditor();
            v->Engine().TopRow = std::max(0, 40 - v->Engine().VisibleRows() + 1);
            v->Refresh();
            QTest::qWait(200);
            const QPoint at = v->viewport()->mapToGlobal(
                QPoint(v->GutterSize + 70 * v->CellWidth() + 2, (40 - v->Engine().TopRow) * v->CellHeight() + v->CellHeight() / 2));
            struct Shows : QObject {
                int shows = 0, events = 0;
                bool eventFilter(QObject* o, QEvent* e) override
                {
                    ++events;
                    if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget*>(o)->windowType() == Qt::ToolTip) ++shows;
                    return false;
                }
            } watch;
            qApp->installEventFilter(&watch);
            for (int i = 0; i < 60; ++i) {
                QProcess::execute("xdotool", {"mousemove", QString::number(at.x() + i % 2), QString::number(at.y())});
                QTest::qWait(50);
            }
            std::printf("hint shown %d times while hovering\n", watch.shows);
            check(watch.shows >= 1 && watch.shows <= 2, "a long hover shows the value's hint once");
            watch.events = 0;
            QTest::qWait(1000);
            std::printf("%d events in a second of rest\n", watch.events);
            check(watch.events < 300, "the event loop is quiet once the mouse rests");
            qApp->removeEventFilter(&watch);
        }
        dbg->close();

        // The Profiler has the keys when it opens: F9 profiles, the main window does not run.
        form.activateWindow();
        check(waitFor([&] { return QApplication::activeWindow() == &form; }), "the main window is active again");
        // The "Debug" menu by the mouse (the console page has the keys), then its item by key.
        for (QAction* a : form.menuBar()->actions())
            if (a->text() == "&Debug") {
                const QPoint at = form.menuBar()->mapToGlobal(form.menuBar()->actionGeometry(a).center());
                QProcess::execute("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
            }
        waitFor([] { return QApplication::activePopupWidget() != nullptr; });
        key("f");
        waitFor([&] { return FindWindow<TProfilerDlg>(&form) && FindWindow<TProfilerDlg>(&form)->isVisible(); });
        auto* prof = FindWindow<TProfilerDlg>(&form);
        check(prof && prof->isVisible(), "the Profiler opens");
        if (prof) {
            check(waitFor([&] { return QApplication::activeWindow() == prof; }), "the Profiler is the active window once open");
            // The program ends in its run-time error; its box is answered.
            QTimer closer;
            QObject::connect(&closer, &QTimer::timeout, [] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
            });
            closer.start(200);
            key("F9");
            check(waitFor([&] { return prof->Model()->rowCount() > 0; }, 10000), "F9 after opening the Profiler profiles");
            closer.stop();
            prof->hide();
        }
        form.close();
        form.shutdown();
    }
    wm.terminate();
    wm.waitForFinished(2000);
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::printf("%d failure(s)\n", failures);
    return failures ? 1 : 0;
}
