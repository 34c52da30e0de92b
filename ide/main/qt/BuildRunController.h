#pragma once
// Build and run: Compile, Compile/Run, Stop, Pause, Ctrl+C in the console,
// the stand-alone build and the run parameters; the tool bar of the IDE page
// and the run bar of the Console page with their timers and the
// "Running"/"Stopped" indicator; the guard that keeps runs from nesting.
#include "ide/main/model/SubTimer.h"
#include "ide/main/qt/IdeEngine.h"
#include "program/ProgramImage.h"

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;
class QWidget;

namespace atov::ide {

struct IdeContext;
class TRuntimeDlg;

class BuildRunController : public QObject {
public:
    BuildRunController(IdeContext& context, std::vector<std::string> args);

    // The IDE page's tool bar and the Console page's run bar.
    QWidget* toolBar() const { return toolBar_; }
    QWidget* runBar() const { return runBar_; }

    void CompileBtnClick();
    void RunBtnClick();
    void StopBtnClick();
    void PauseBtnClick(bool down);
    void ConsoleControlC();
    void BuildStandAlone();
    // Debug > "Runtime Parameters...": the rows are kept in the settings file
    // whenever the dialog closes; "Use These Arguments" is not (off at start).
    void ShowRuntimeDlg();
    std::function<void(TRuntimeDlg&)> RuntimeDialogScript;
    std::vector<std::string> RunArgs;
    bool UseRunArgs = false;
    void saveRunArgs();

    // True when a program still runs after asking the user.
    bool HandleProgramRunning();
    // For commands that need the machine (a run, the debugger, the profiler):
    // runs `action` now when no program runs; otherwise asks to terminate and,
    // on Yes, stops the run and runs `action` once it has unwound (never nested).
    void WhenMachineFree(std::function<void()> action);
    void HandleRuntimeError(const std::string& description);
    // Compiles `source` with the internal includes; messages go to the list.
    int DoAutoCompile(const std::string& source, ProgramImage& code);
    // Compiles the main text for the debugger's structure views.
    bool DoCompileOnly();
    // Compiles the main text for a tool window: a fresh message list, an
    // exception's text as an error (then 1, `code` empty). Returns the errors.
    int CompileMainText(ProgramImage& code);

    void ShowRunState(bool running);
    // The indicator shows "Running" (a run or a profile).
    bool runShown() const { return runShown_; }
    bool running() const;
    // The IDE's own command line (the first argument names a file to open).
    const std::vector<std::string>& ideArguments() const { return args_; }

    TSubTimerCount CompileTimer, RunTimer;
    ProgramImage LastImage; // the program of the last run (for the disassembly view)
    QPushButton *CompileBtn = nullptr, *RunBtn = nullptr, *StandAloneBtn = nullptr;
    QPushButton *Run2Btn = nullptr, *PauseBtn = nullptr, *StopBtn = nullptr;
    QCheckBox* RunClearChk = nullptr;
    QLabel* RunOnOff = nullptr;
    QLabel *CompileTimerLabel = nullptr, *RunTimerLabel = nullptr;

private:
    void buildBars();
    void compileNow();
    void compileRunNow();
    int compileMainText(ProgramImage& code);
    std::vector<InternalIncludeText> LoadInternalIncludes(bool& ok);
    void applyCommandLine();
    void updateTimers();
    bool refuseInDebugMode();

    IdeContext& ctx_;
    std::vector<std::string> args_;
    QWidget *toolBar_ = nullptr, *runBar_ = nullptr;
    QTimer* stopwatch_ = nullptr;
    bool runShown_ = false;
};

} // namespace atov::ide
