// The runner's window in-process on the offscreen platform.
#include "standalone/qt/StubWindow.h"

#include "compiler/CompileFile.h"
#include "platform/EventPump.h"
#include "platform/qt/QtPump.h"
#include "runtime/Runtime.h"
#include "library/table/IntrinsicTable.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

using namespace atov;
using namespace atov::standalone;
namespace fs = std::filesystem;

namespace {

// Creates a single QApplication the first time it is called and never deletes it, so every test
// shares it. argc and argv are static because QApplication keeps using them after construction.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "standalone_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// The code text of a source program.
TPayload Program(const std::string& source)
{
    // The source goes into a temporary file named by process id, because CompileTOVFile reads from
    // a path. The file is deleted right after compiling.
    const fs::path file = fs::temp_directory_path() / ("atov-stub-" + std::to_string(::getpid()) + ".tov");
    std::ofstream(file, std::ios::binary) << source;
    const std::vector<TInternalInclude> decls{TInternalInclude{GetCodeDeclaration(true), CodeDeclarationTitle}};
    TCompileFileResult r = CompileTOVFile(file.string(), {}, decls, {1});
    fs::remove(file);
    // This is EXPECT rather than ASSERT, so a failed compile is still reported and the payload is
    // returned with whatever code was produced.
    EXPECT_EQ(r.errors, 0) << ::testing::PrintToString(r.messages);
    TPayload p;
    p.Kind = pkCode;
    p.Code = r.code;
    return p;
}

// A program started from a console writes to standard output when that is a
// file or a pipe (as under the test runner); these tests look at the screen,
// so the standard handles are the null device while a program runs.
class ConsoleHandles {
public:
    // Saves standard input and output with dup, then points both at the null device with dup2. The
    // saved descriptors are kept in saved_, indexed by fd 0 and 1.
    ConsoleHandles()
    {
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd : {0, 1}) {
            saved_[fd] = ::dup(fd);
            ::dup2(null, fd);
        }
        ::close(null);
    }
    // Puts the saved descriptors back and closes the copies, so the redirection lasts exactly as
    // long as this object.
    ~ConsoleHandles()
    {
        for (int fd : {0, 1}) {
            ::dup2(saved_[fd], fd);
            ::close(saved_[fd]);
        }
    }

private:
    int saved_[2] = {-1, -1};
};

// Shows the form (its first run starts) and processes events until `done`.
bool ShowAndWait(TStubForm& form, const std::function<bool()>& done)
{
    // The handles stay redirected for the whole wait, which covers the run that show() starts.
    ConsoleHandles handles;
    form.show();
    // Returns false if `done` is still false after 5000 ms of event processing.
    return QTest::qWaitFor(done, 5000);
}

// Each test installs a QtPump as the current pump and clears it in TearDown, so no test is left
// with a pump from a fixture that has been destroyed.
struct StubWindow : ::testing::Test {
    QtPump pump;
    void SetUp() override
    {
        App();
        setCurrentPump(&pump);
    }
    void TearDown() override { setCurrentPump(nullptr); }
    static std::string Screen(TStubForm& f) { return f.console().VGABox().GetBufferText(); }
};

} // namespace

TEST_F(StubWindow, CaptionZoomAndTheStatusStrip)
{
    TStubForm form({"/some/where/my.prog"}, Program("begin end\r\n"));
    // The caption is the program's file name without its extension.
    EXPECT_EQ(form.windowTitle().toStdString(), "my");
    EXPECT_GE(form.width(), 672);
    EXPECT_GE(form.height(), 477);
    EXPECT_EQ(form.ZoomPanel->text().toStdString(), "1");

    // Each step sets a scale, clicks, and checks the caption. Zooming in at 5 and out at 0.25
    // leaves the factor unchanged, while 1.2 goes to 1.5 when zooming in and to 1.1 when zooming
    // out.
    const struct {
        double from;
        void (TStubForm::*click)();
        const char* caption;
    } steps[] = {
        {5.0, &TStubForm::ZoomInClick, "5"},
        {0.25, &TStubForm::ZoomOutClick, "0.25"},
        {1.2, &TStubForm::ZoomInClick, "1.5"},
        {1.2, &TStubForm::ZoomOutClick, "1.1"},
        {3.0, &TStubForm::ResetZoomClick, "1"},
    };
    for (const auto& s : steps) {
        form.console().SetScaleFactor(s.from);
        (form.*s.click)();
        EXPECT_EQ(form.ZoomPanel->text().toStdString(), s.caption) << s.from;
    }
}

TEST_F(StubWindow, RuntimeErrorIsShownAndTheWindowStays)
{
    TStubForm form({"/tmp/div"}, Program("int Z;\r\nbegin\r\nZ := 0;\r\nText(0, \"before\");\r\nZ := 1 / Z\r\nend\r\n"));
    // A run-time error is detected as a nonzero exit status, without waiting for the run to end.
    ASSERT_TRUE(ShowAndWait(form, [&] { return form.exitStatus() != 0; }));
    const std::string screen = Screen(form);
    // The error text follows "before" directly on the same line, then the PC in decimal and in
    // hexadecimal with at least four digits.
    EXPECT_TRUE(std::regex_search(screen, std::regex("beforeRuntime Error: Integer Div by Zero\r\n PC = \\d+ - \\$[0-9A-F]{4,}")))
        << screen;
    EXPECT_EQ(form.exitStatus(), 70);
    EXPECT_EQ(form.RunOnOff->text().toStdString(), "Stopped");
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.RerunItem->isEnabled());
}

TEST_F(StubWindow, CloseOnTerminateClosesTheWindow)
{
    TStubForm form({"/tmp/bye"}, Program("begin CloseOnTerminate(true); Text(0, \"bye\") end\r\n"));
    EXPECT_TRUE(ShowAndWait(form, [&] { return !form.isVisible(); }));
    EXPECT_EQ(form.exitStatus(), 0);
}

TEST_F(StubWindow, RerunDuringARunIsIgnored)
{
    // Writes "run", then waits for a key.
    TStubForm form({"/tmp/once"}, Program("int C;\r\nbegin Text(0, \"run\"); C := ChIn(1) end\r\n"));
    bool rerunEnabled = true;
    // At 50 ms the program is waiting in ChIn. The timer records whether Rerun is enabled, tries a
    // nested run, then sends a key so the first run can end.
    QTimer::singleShot(50, &form, [&] {
        rerunEnabled = form.RerunItem->isEnabled();
        form.RunProgramNow(); // nested: ignored
        form.console().InjectKeystroke('x');
    });
    ASSERT_TRUE(ShowAndWait(form, [&] { return !rerunEnabled || form.exitStatus() != 0; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.running(); }, 5000));
    EXPECT_FALSE(rerunEnabled);
    // "runrun" at the start of the screen would mean the nested call had run the program a second
    // time.
    EXPECT_EQ(Screen(form).rfind("runrun", 0), std::string::npos) << Screen(form);
    EXPECT_EQ(Screen(form).rfind("run", 0), 0u) << Screen(form);
    // Afterwards the menu item runs it again (on a fresh screen).
    ASSERT_TRUE(form.RerunItem->isEnabled());
    // "old" is written at the top left so that finding "run" there afterwards proves the rerun
    // began on a cleared screen.
    form.console().VGABox().StringOut(0, 0, "old");
    bool again = false;
    // This timer fires only while events are processed. The checks after the block therefore
    // expect trigger() to keep processing events until the keystroke ends the rerun.
    QTimer::singleShot(20, &form, [&] {
        again = form.running();
        form.console().InjectKeystroke('y');
    });
    {
        ConsoleHandles handles;
        form.RerunItem->trigger();
    }
    EXPECT_TRUE(again);
    EXPECT_EQ(Screen(form).rfind("run", 0), 0u) << Screen(form);
}

TEST_F(StubWindow, ControlCStopsUnlessTrapped)
{
    for (bool trapped : {false, true}) {
        SCOPED_TRACE(trapped);
        TStubForm form({"/tmp/loop"}, Program(std::string("begin ") + (trapped ? "TrapC(true); " : "") +
                                              "Text(0, \"looping\"); loop [] end\r\n"));
        bool runningAfterCtrlC = false;
        // Ctrl+C arrives at 30 ms. At 300 ms the test records whether the program still runs, then
        // kills it. At 600 ms it notes that the run has ended.
        QTimer::singleShot(30, &form, [&] { QTest::keyClick(form.ConsoleWnd, Qt::Key_C, Qt::ControlModifier); });
        QTimer::singleShot(300, &form, [&] {
            runningAfterCtrlC = form.running();
            KillProgram(form.machine());
        });
        bool ended = false;
        QTimer::singleShot(600, &form, [&] { ended = !form.running(); });
        ASSERT_TRUE(ShowAndWait(form, [&] { return ended; }));
        // The program is still running only when it trapped Ctrl+C.
        EXPECT_EQ(runningAfterCtrlC, trapped);
        // Both a Ctrl+C stop and a kill end with status 0.
        EXPECT_EQ(form.exitStatus(), 0);
    }
}

TEST_F(StubWindow, ClosingDuringARunStopsItThenCloses)
{
    TStubForm form({"/tmp/loop"}, Program("begin loop [] end\r\n"));
    // Closes the window at 50 ms while the endless loop runs. The form must stop the program and
    // then hide.
    QTimer::singleShot(50, &form, [&] { form.close(); });
    EXPECT_TRUE(ShowAndWait(form, [&] { return form.isHidden(); }));
    EXPECT_FALSE(form.running());
}

TEST_F(StubWindow, DamagedCodeRunsNothing)
{
    TPayload damaged;
    damaged.Kind = pkDamaged;
    damaged.Reason = "checksum mismatch";
    TStubForm form({"/tmp/bad"}, damaged);
    // Damaged code runs nothing, sets status 65 and shows the reason on the screen.
    ASSERT_TRUE(ShowAndWait(form, [&] { return form.exitStatus() == 65; }));
    EXPECT_NE(Screen(form).find("bad: the program code stored in this file is damaged (checksum mismatch)"),
              std::string::npos);
}

TEST_F(StubWindow, RunnerWithoutCodeShowsThePlaceholderAndFails)
{
    TStubForm form({"/tmp/tovstub32"}, TPayload{});
    // A key at 200 ms answers the placeholder's "Hit any key to close" prompt so that its run can
    // finish.
    QTimer::singleShot(200, &form, [&] { QTest::keyClick(form.ConsoleWnd, Qt::Key_X); });
    ASSERT_TRUE(ShowAndWait(form, [&] {
        return !form.running() && Screen(form).find("Program Injection Failure (32)") != std::string::npos;
    }));
    EXPECT_EQ(form.exitStatus(), NoProgramStatus);
}

TEST_F(StubWindow, RerunKeepsWritingToStandardOutputNotToTheProgramsFile)
{
    const fs::path dir = fs::temp_directory_path() / ("atov-rerun-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "own.txt").string(), out = (dir / "out.txt").string();
    // The program writes "file" to its own file through device 3 and "std" to device 0.
    TStubForm form({"/tmp/files"}, Program("int H;\r\nbegin\r\nH := FOpen(\"" + file + "\", 1); FSet(H, ^O);\r\n"
                                           "Text(3, \"file\"); Close(3);\r\nText(0, \"std\")\r\nend\r\n"));
    {
        // Standard output is a file, as with "prog > out.txt".
        const int saved = ::dup(1);
        // O_TRUNC starts the capture empty, so "stdstd" below counts exactly two runs.
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::close(fd);
        form.show();
        // Reruns only once the first run has created its file and stopped. After a timeout the
        // rerun is skipped and the checks below fail.
        if (QTest::qWaitFor([&] { return fs::exists(file) && !form.running(); }, 5000))
            form.RerunItem->trigger();
        ::dup2(saved, 1);
        ::close(saved);
    }
    std::ifstream o(out, std::ios::binary), f(file, std::ios::binary);
    EXPECT_TRUE(fs::exists(file));
    // Both runs wrote "std" to standard output; neither run's device-0 output went into the
    // program's own file.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(o), {}), "stdstd");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "file");
    fs::remove_all(dir);
}

// The status fields show whole numbers of up to four digits.
TEST_F(StubWindow, StatusFieldsShowWholeValues)
{
    TStubForm form({"/p"}, Program("begin end\r\n"));
    ASSERT_TRUE(ShowAndWait(form, [&] { return !form.running(); }));
    const int width = form.width();
    // CharPosDis shows character cells, so its sample values are smaller than the pixel values
    // used for the mouse fields.
    for (QLabel* l : {form.MouseDis, form.VirtualMouseDis, form.CharPosDis}) {
        const bool cell = l == form.CharPosDis;
        for (const char* text : {"X: 597 Y: 3", cell ? "X: 159 Y: 63" : "X: 1279 Y: 1023",
                                 cell ? "X: 999 Y: 999" : "X: 9999 Y: 9999"}) {
            l->setText(text);
            QApplication::processEvents();
            // The label's content area must be wide enough for the text, so no digit is cut off.
            EXPECT_GE(l->contentsRect().width(), l->fontMetrics().horizontalAdvance(text)) << text;
        }
    }
    EXPECT_EQ(form.width(), width); // the window keeps its size as values change
}
