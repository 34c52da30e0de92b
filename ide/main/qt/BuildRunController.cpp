/*
 * Drives compiling and running in the IDE. The constructor wires the shared run controller to the
 * event loop and the engine, builds the two bars and sets the program's command line. Compile and
 * Compile/Run go through `WhenMachineFree`, which asks before stopping a live program and defers
 * the action through the run controller until the run has unwound. A run compiles the main text,
 * loads the image and calls the engine inside a `RunScope`, so the controller is released even on
 * an exception. A 100 ms timer refreshes the time labels only while that call is active. Compile
 * failures and runtime errors end up in the message list rather than as exceptions.
 */
#include "ide/main/qt/BuildRunController.h"

#include "ide/main/model/IdeText.h"
#include "library/table/IntrinsicTable.h"
#include "ide/main/qt/CommandRegistry.h"
#include "ide/main/qt/ConsoleHost.h"
#include "ide/main/qt/DocumentsController.h"
#include "ide/main/qt/HelpService.h"
#include "ide/main/qt/IdeContext.h"
#include "ide/main/qt/MessagesController.h"
#include "ide/main/qt/PanelWidgets.h"
#include "ide/main/qt/RuntimeDialog.h"
#include "ide/main/qt/SettingsController.h"
#include "ide/main/qt/StandAloneBuild.h"
#include "ide/main/qt/ToolWindowsController.h"
#include "platform/Errors.h"
#include "platform/UiServices.h"
#include "platform/qt/QtUiServices.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QTimer>

namespace atov::ide {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
} // namespace

BuildRunController::BuildRunController(IdeContext& context, std::vector<std::string> args)
    : QObject(context.window), ctx_(context), args_(std::move(args))
{
    ctx_.build = this;
    RunArgs = IdeSettings::LoadRunArgs(ctx_.settings->IdeIni);
    // A zero-delay single shot with `this` as context queues the action to the event loop, and Qt
    // drops it if this object is destroyed first.
    ctx_.runs.post = [this](RunController::Action a) { QTimer::singleShot(0, this, std::move(a)); };
    // Killing the engine alone may not end a program blocked on input. The injected key 3, the
    // code Ctrl+C produces, wakes such a wait so the kill is seen.
    ctx_.runs.requestStop = [this] {
        ctx_.engine->kill();
        ctx_.console->injectKey(3);
    };
    ctx_.runs.setPauseFlag = [this](bool on) { ctx_.engine->setPause(on); };
    buildBars();
    // Runs only between the start and end of a run in `compileRunNow`, updating both time labels
    // ten times a second.
    stopwatch_ = new QTimer(this);
    stopwatch_->setInterval(100);
    connect(stopwatch_, &QTimer::timeout, this, [this] { updateTimers(); });
    // Must follow loading `RunArgs`, since the command line is built from them.
    applyCommandLine();
}

void BuildRunController::buildBars()
{
    CommandRegistry& reg = *ctx_.commands;
    toolBar_ = new QWidget;
    toolBar_->setFixedHeight(33);
    auto* tb = new QHBoxLayout(toolBar_);
    tb->setContentsMargins(4, 2, 4, 2);
    CompileBtn = reg.button("Compile1", "Compile", toolBar_);
    RunBtn = reg.button("Run1", "Compile/Run", toolBar_);
    StandAloneBtn = reg.button("BuildStandAlone1", "Stand Alone Program", toolBar_);
    CompileBtn->setToolTip("Compile (Alt+F9)");
    RunBtn->setToolTip("Compile and run (F9)");
    tb->addWidget(CompileBtn);
    tb->addWidget(RunBtn);
    tb->addWidget(StandAloneBtn);
    tb->addStretch(1);
    tb->addWidget(new QLabel(" Compile Time: "));
    CompileTimerLabel = sunken(q(SubTimerCaption(0)), toolBar_);
    tb->addWidget(CompileTimerLabel);

    runBar_ = new QWidget;
    runBar_->setFixedHeight(31);
    runBar_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* p3 = new QHBoxLayout(runBar_);
    p3->setContentsMargins(4, 2, 4, 2);
    p3->setSpacing(4);
    p3->addWidget(fixedLabel("Console"));
    RunClearChk = new QCheckBox("Clear Before Run");
    RunClearChk->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Checked by default, so the console is cleared before each run unless the user unticks it.
    RunClearChk->setChecked(true);
    // With no focus, clicking the box leaves keyboard focus where it was, such as the console.
    RunClearChk->setFocusPolicy(Qt::NoFocus);
    p3->addWidget(RunClearChk);
    RunOnOff = new QLabel("Stopped");
    RunOnOff->setObjectName("RunOnOff");
    RunOnOff->setAlignment(Qt::AlignCenter);
    RunOnOff->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    RunOnOff->setMinimumWidth(70);
    RunOnOff->setAutoFillBackground(true);
    p3->addWidget(RunOnOff);
    p3->addWidget(fixedLabel(" Run Time: "));
    RunTimerLabel = sunken(q(SubTimerCaption(0)), runBar_);
    p3->addWidget(RunTimerLabel);
    p3->addStretch(1);
    // Shares the "Run1" command with the tool bar's button, so both start the same compile and
    // run.
    Run2Btn = reg.button("Run1", "Run", runBar_);
    PauseBtn = reg.button("Pause1", "Pause", runBar_);
    StopBtn = reg.button("Stop1", "Stop", runBar_);
    StopBtn->setToolTip("Stop the running program (Ctrl+F2)");
    for (QPushButton* b : {Run2Btn, PauseBtn, StopBtn}) {
        compact(b);
        p3->addWidget(b);
    }
}

bool BuildRunController::running() const { return ctx_.running(); }

void BuildRunController::ShowRunState(bool on)
{
    runShown_ = on;
    RunOnOff->setText(on ? "Running" : "Stopped");
    QPalette pal = RunOnOff->palette();
    pal.setColor(QPalette::Window, on ? QColor(0, 255, 0) : ctx_.window->palette().color(QPalette::Button));
    RunOnOff->setPalette(pal);
    // Paints at once instead of scheduling a paint, so the indicator is drawn before the run call
    // that follows blocks this call stack.
    RunOnOff->repaint();
    // Refreshes which commands are enabled, because several depend on whether a program runs.
    ctx_.commands->updateStates();
    ctx_.docs->ShowProgramTitle();
    ctx_.window->setWindowTitle(q(MainCaption(ctx_.docs->SourceEdit->fileName(), on)));
}

void BuildRunController::updateTimers()
{
    CompileTimerLabel->setText(q(CompileTimer.Caption()));
    RunTimerLabel->setText(q(RunTimer.Caption()));
}

void BuildRunController::applyCommandLine()
{
    // Called again whenever the arguments or the "use" box change, so the engine always holds the
    // current command line.
    ctx_.engine->setCommandLine(
        RunCommandLine(QCoreApplication::applicationFilePath().toStdString(), args_, RunArgs, UseRunArgs));
}

void BuildRunController::saveRunArgs() { IdeSettings::SaveRunArgs(ctx_.settings->IdeIni, RunArgs); }

void BuildRunController::ShowRuntimeDlg()
{
    TRuntimeDlg dlg(DialogParent(ctx_.window), RunArgs, UseRunArgs);
    // Bound to the box's change signal as well, so toggling "Use These Arguments" takes effect
    // while the dialog is still open.
    auto take = [this, &dlg] {
        RunArgs = dlg.Rows();
        UseRunArgs = dlg.UseArguments();
        applyCommandLine();
    };
    dlg.OnUseChanged = take;
    // A script drives the dialog without a modal loop; otherwise `exec` blocks until the user
    // closes it.
    if (RuntimeDialogScript) {
        dlg.show();
        RuntimeDialogScript(dlg);
        dlg.hide();
    } else {
        dlg.exec();
    }
    // However it was closed: the rows are kept and the box applies.
    take();
    saveRunArgs();
    ctx_.settings->IdeIni.save(); // an unwritable settings file is not reported
}

std::vector<InternalIncludeText> BuildRunController::LoadInternalIncludes(bool& ok)
{
    ok = true;
    std::vector<InternalIncludeText> list;
    const IdeSettings& s = ctx_.settings->Settings;
    // The intrinsic declarations come first, followed by the enabled file entries in library
    // order. Path entries are not read here; they reach the engine through `setLibrary`.
    if (s.AutoIntrinsics)
        list.push_back({GetCodeDeclaration(s.PrototypeIntrinsics), CodeDeclarationTitle});
    for (const TLibEntry& e : s.Library) {
        if (!e.Enabled || e.LibType != ltFile)
            continue;
        std::string text, err;
        if (!readWholeFile(e.Path, text, &err)) {
            TMessageInfo m;
            m.MessageType = xmError;
            m.Description = "Cannot read library file: " + e.Path + (err.empty() ? "" : " (" + err + ")");
            m.Info.Filename = e.Path;
            m.Info.SourceType = stInternalInclude;
            ctx_.messages->Messages.IDEMessageHandler(m);
            ok = false;
            // Continues instead of stopping, so every unreadable file gets its own message before
            // the compile is refused.
            continue;
        }
        list.push_back({text, e.Path});
    }
    return list;
}

int BuildRunController::DoAutoCompile(const std::string& source, ProgramImage& code)
{
    // Clearing first means any early return leaves an empty image, which callers treat as a failed
    // compile.
    code.Clear();
    bool ok = true;
    auto includes = LoadInternalIncludes(ok);
    if (!ok)
        return 1;
    TMessageList& messages = ctx_.messages->Messages;
    // Refreshed on every compile, so a changed setting applies without restarting.
    messages.MaxErrors = ctx_.settings->Settings.MaxErrors;
    ctx_.engine->setLibrary(ctx_.settings->Settings.Library);
    // Includes are found beside the main file; an unnamed text looks in the
    // folder the IDE is in.
    std::string folder = FolderOf(ctx_.docs->SourceEdit->fileName());
    if (folder.empty())
        folder = uiServices().startingPoint("");
    return ctx_.engine->compile(source, folder, includes, code,
                                [&messages](const TMessageInfo& m) { return messages.IDEMessageHandler(m); });
}

// Compiles the main editor's text; a failure inside the compiler becomes an
// error message, never an exception out of a command. The errors counted.
int BuildRunController::compileMainText(ProgramImage& code)
{
    try {
        return DoAutoCompile(ctx_.docs->SourceEdit->text(), code);
    } catch (const std::exception& e) {
        TMessageInfo m;
        m.MessageType = xmError;
        m.Description = e.what();
        m.Info.Filename = "Main";
        ctx_.messages->Messages.IDEMessageHandler(m);
        // Any partial output is dropped so no caller loads half an image.
        code.Clear();
        return 1;
    }
}

int BuildRunController::CompileMainText(ProgramImage& code)
{
    ctx_.messages->Messages.InitializeMessages();
    return compileMainText(code);
}

bool BuildRunController::refuseInDebugMode()
{
    // Returning true tells the caller to do nothing; the warning has already been shown.
    if (!ctx_.tools->InDebugMode())
        return false;
    uiServices().messageBox(MsgInDebugMode, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
    return true;
}

void BuildRunController::CompileBtnClick()
{
    if (!refuseInDebugMode())
        WhenMachineFree([this] { compileNow(); });
}

void BuildRunController::compileNow()
{
    TMessageList& messages = ctx_.messages->Messages;
    messages.InitializeMessages();
    // The timer starts before the include-save prompt here, so the shown compile time also covers
    // that step.
    CompileTimer.Reset();
    CompileTimer.Start();
    if (ctx_.docs->HandleIncludeSave() == MsgAnswer::Cancel) {
        CompileTimer.Stop();
        updateTimers();
        // A cancelled save still closes off the fresh message list, so the list is left in its
        // after-compile state.
        messages.MessagePostCompile();
        return;
    }
    ctx_.docs->changeToMainFolder();
    ProgramImage code;
    compileMainText(code);
    CompileTimer.Stop();
    updateTimers();
    ctx_.messages->showMessagesAfterCompile();
    if (!code.Empty()) {
        std::string err;
        // Loads the image without running it, and reports a load failure as a runtime message.
        if (!ctx_.engine->tryLoad(code, err))
            ctx_.messages->addRuntimeMessage(err);
    }
    if (ctx_.consoleShown())
        ctx_.console->takeFocus();
    else
        ctx_.docs->focusEditor(ctx_.docs->GetActiveEditor());
}

bool BuildRunController::HandleProgramRunning()
{
    if (!running())
        return false;
    // Answering No leaves the program running and reports true, so the caller gives up.
    if (uiServices().messageBox(MsgAlreadyRunning, "Confirm", MsgKind::Confirmation, MsgButtons::YesNo) !=
        MsgAnswer::Yes)
        return true;
    ctx_.runs.stop();
    // Gives the run one pass of the event loop to unwind; true is returned if it is still running
    // after that pass.
    QCoreApplication::processEvents();
    return running();
}

void BuildRunController::WhenMachineFree(std::function<void()> action)
{
    if (!running()) {
        action();
        return;
    }
    // On No the action is dropped. On Yes `whenIdle` stops the run and re-posts the action until
    // the machine is free.
    if (uiServices().messageBox(MsgAlreadyRunning, "Confirm", MsgKind::Confirmation, MsgButtons::YesNo) !=
        MsgAnswer::Yes)
        return;
    ctx_.runs.whenIdle(std::move(action));
}

void BuildRunController::RunBtnClick()
{
    // Never nested: the old run stops, the new one starts once it has unwound.
    if (!refuseInDebugMode())
        WhenMachineFree([this] { compileRunNow(); });
}

void BuildRunController::compileRunNow()
{
    TMessageList& messages = ctx_.messages->Messages;
    // Clears any pause left from an earlier run before the new one starts.
    ctx_.runs.pause(false);
    messages.InitializeMessages();
    if (ctx_.docs->HandleIncludeSave() == MsgAnswer::Cancel) {
        messages.MessagePostCompile();
        return;
    }
    ctx_.docs->changeToMainFolder();
    ProgramImage code;
    CompileTimer.Reset();
    CompileTimer.Start();
    compileMainText(code);
    CompileTimer.Stop();
    updateTimers();
    ctx_.messages->showMessagesAfterCompile();
    if (code.Empty())
        return;
    // Kept before loading, so the disassembly view has this program even if the load fails.
    LastImage = code;
    ctx_.tools->noteRunCode(code);

    std::string loadError;
    if (!ctx_.engine->tryLoad(code, loadError)) {
        ctx_.messages->addRuntimeMessage(loadError); // no stale line to jump to
        return;
    }

    ConsoleHost& console = *ctx_.console;
    if (RunClearChk->isChecked())
        console.clearScreen();
    // Refresh is on for the run only; after it ends the console is repainted once and refresh is
    // switched off again.
    console.setRefresh(true);
    RunTimer.Reset();
    RunTimer.Start();
    ctx_.help->hideHint();
    {
        // The scope releases the run controller on every exit from this block, including one by an
        // exception the handlers below do not catch.
        RunController::RunScope scope(ctx_.runs);
        ShowRunState(true);
        stopwatch_->start();
        ctx_.showConsolePage();
        console.takeFocus();
        try {
            // `StopRequest` is caught first, so a stop is never reported as an error. Anything
            // else becomes a runtime message, with empty text when it is not a std::exception.
            ctx_.engine->run(code, console);
        } catch (const StopRequest&) {
            // Stop, Ctrl+C and closing end a run silently.
        } catch (const std::exception& e) {
            HandleRuntimeError(e.what());
        } catch (...) {
            HandleRuntimeError("");
        }
    }
    stopwatch_->stop();
    console.repaintNow();
    console.setRefresh(false);
    RunTimer.Stop();
    updateTimers();
    // Comes after the scope has closed and `endRun` has run, so the command states refresh on a
    // free controller.
    ShowRunState(false);
}

void BuildRunController::HandleRuntimeError(const std::string& description)
{
    TMessageInfo m;
    m.MessageType = xmRuntime;
    m.Description = description;
    TSourceInfo where;
    // When the engine knows where the run stopped, the message carries that file and line with the
    // column cleared. Otherwise it is pinned to "Main".
    bool known = ctx_.engine->lastRunPosition(where);
    if (known) {
        where.Column = 0;
        m.Info = where;
    } else {
        m.Info.Filename = "Main";
    }
    ctx_.messages->Messages.IDEMessageHandler(m);
    // A known position goes through the after-compile display, like a compile error; an unknown
    // one only closes off the list.
    if (known)
        ctx_.messages->showMessagesAfterCompile();
    else
        ctx_.messages->Messages.MessagePostCompile();
}

bool BuildRunController::DoCompileOnly()
{
    IdeEditor* source = ctx_.docs->SourceEdit;
    if (source->isEmpty()) {
        uiServices().messageBox(MsgNoProgram, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return false;
    }
    if (running())
        return false; // callers come through WhenMachineFree
    ctx_.messages->Messages.InitializeMessages();
    ctx_.docs->changeToMainFolder();
    ProgramImage code;
    // The image is compiled to check for errors and then discarded; nothing is loaded into the
    // engine.
    int errors = DoAutoCompile(source->text(), code);
    ctx_.messages->showMessagesAfterCompile();
    if (errors > 0) {
        uiServices().messageBox(MsgCompileErrorsNoDebug, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return false;
    }
    return true;
}

void BuildRunController::StopBtnClick() { ctx_.runs.stop(); }

void BuildRunController::PauseBtnClick(bool down)
{
    ctx_.runs.pause(down);
    // Refreshes the commands so the buttons reflect the new pause state.
    ctx_.commands->updateStates();
}

void BuildRunController::ConsoleControlC()
{
    // The console fires this only when the program has not trapped Ctrl+C.
    ctx_.runs.stop();
}

void BuildRunController::BuildStandAlone()
{
    BuildStandAloneProgram(ctx_);
}

} // namespace atov::ide
