#pragma once
// TForm1: the IDE's main window. Pages "IDE" (tool bar and editor tabs) and
// "Console" (the screen programs run on), the "Errors" list under both, the
// menus, and the compile and run flows.
#include "ide/main/model/GlobalSearch.h"
#include "ide/main/model/IdeMessages.h"
#include "ide/main/model/IdeSettings.h"
#include "ide/main/model/RunController.h"
#include "ide/main/model/SubTimer.h"
#include "ide/main/qt/ConsoleHost.h"
#include "ide/main/qt/IdeEngine.h"
#include "ide/main/qt/IdeEditor.h"
#include "platform/Ini.h"
#include "platform/Settings.h"
#include "platform/UiServices.h"

#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <map>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimer;

namespace atov::ide {

class MessageView;
class HelpService;
class FindAllDialog;

class TForm1 : public QMainWindow {
public:
    TForm1(std::unique_ptr<IdeEngine> engine, std::unique_ptr<ConsoleHost> console,
           std::vector<std::string> args = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- operations other parts call ----------------------------------------
    IdeEditor* GetActiveEditor();
    IdeEditor* mainEditor() { return SourceEdit; }
    void FocusActiveControl();
    // The window size at which the Console page shows the 80 x 25 screen at
    // scale 1 beside the message list (the size of a first start).
    QSize consoleFitSize() const;
    // Shows an editor's page and focuses its text (the one routine for that).
    void focusEditor(IdeEditor* editor);
    // Puts the editor's caret at (line, column), marks the line, shows and focuses it.
    void ShowSourceLine(IdeEditor* editor, int line, int column);
    // Shows the position; `editorId` (search hits) names the editor when set.
    void SetEditorPosition(const TSourceInfo& where, int editorId = 0);
    void ShowProgramTitle();
    void ShowRunState(bool running);
    bool IsProgramReady();
    // True when a program still runs after asking the user (see RunBtnClick).
    bool HandleProgramRunning();
    // For commands that need the machine (a run, the debugger, the profiler):
    // runs `action` now when no program runs; otherwise asks to terminate and,
    // on Yes, stops the run and runs `action` once it has unwound (never nested).
    void WhenMachineFree(std::function<void()> action);
    void HandleRuntimeError(const std::string& description);
    int DoAutoCompile(const std::string& source, ProgramImage& code);
    bool DoCompileOnly();

    // ---- auxiliary editors ---------------------------------------------------
    IdeEditor* AddIncludeEditor(bool showPage, bool userOpen, const std::string& fileName);
    bool IsFileOpen(const std::string& fileName, IdeEditor*& editor);
    void ShowEditor(IdeEditor* editor);
    IdeEditor* ShowOrCreateEditor(const std::string& fileName);
    IdeEditor* FindOrCreateEditor(const std::string& fileName);
    int GetIncludeCount() const;
    void FinalizeIncludeFiles();
    IdeEditor* editorById(int id);
    bool OpenMainSource(const std::string& fileName);
    void OpenFileAtCursor(IdeEditor* editor);
    std::string GetFileAtCursor(IdeEditor* editor);
    void CloseTab(int index);
    // Asks every editor running a macro to stop; true when one was running.
    bool interruptMacros();
    // The tab pop-up's "Reopen In Auxiliary Editor" (main page active) and
    // "Reopen In Main Editor" (an auxiliary page active).
    void ReopenInAuxiliary();
    void ReopenInMain();
    // Drop of a dragged tab at a point of the tab row: the active page moves
    // to the place of the tab under the point; beside all tabs nothing happens.
    void DropActivePageAt(const QPoint& tabRowPos);

    // ---- save prompts --------------------------------------------------------
    MsgAnswer SaveByEditor(IdeEditor* editor);
    MsgAnswer HandleIncludeSave();
    MsgAnswer HandleSaveAll();

    // ---- commands --------------------------------------------------------------
    void CompileBtnClick();
    void RunBtnClick();
    void StopBtnClick();
    void PauseBtnClick(bool down);
    void ConsoleControlC();
    void NewProgram();
    void ZoomInClick();
    void ZoomOutClick();
    void ResetZoomClick();
    void DoFindAll();
    void HandleMessageSelect();
    void LookupIntrinsic();
    // The key mapping of every editor and of the window's shortcuts: the
    // classic control-key set, or the standard keys; kept in the settings.
    void SetKeyMapping(bool standard);
    // Options > "Configuration...". Cancel changes nothing; OK applies and stores.
    void ShowConfigDlg();
    // Tests drive the open dialog through this instead of its modal loop: it
    // fills the dialog and presses a button.
    std::function<void(class TConfigDlg&)> ConfigDialogScript;
    // Debug > "Runtime Parameters...": the rows are kept in the settings file
    // whenever the dialog closes; "Use These Arguments" is not (off at start).
    void ShowRuntimeDlg();
    // "File Properties": the "File Details" window for the editor's file.
    void DisplayFileProperties(IdeEditor* editor);
    class TDetailsDlg* FileDetails() const { return details_; }
    std::function<void(class TRuntimeDlg&)> RuntimeDialogScript;
    std::vector<std::string> RunArgs;
    bool UseRunArgs = false;
    // Ctrl+F2 and Ctrl+Break: they stop a run from any focus.
    static QList<QKeySequence> StopKeys();
    // Tools > "External Editor...": edit the main file outside, reload when it changed.
    void ExternalEditorClick();
    bool waitingForExternalEditor() const { return editorWait_; }
    // Editor hints for the word at (row, column): intrinsic first, then a
    // variable or procedure of the last compile. Returns the text shown ("" hidden).
    std::string EditorHint(IdeEditor* editor, int row, int column, const QPoint& globalPos);
    void FindDeclaration(IdeEditor* editor);
    HelpService& help() { return *help_; }

    // Everything saved at shut-down; called once after the event loop ends.
    void shutdown();
    // The first activation: open the file named on the command line.
    void firstActivation();

    // ---- state seen by tests and the help page -------------------------------
    TMessageList Messages;
    IdeSettings Settings;
    RunController Runs;
    TReopenList ReopenMenu1, ReopenMenu2;
    SettingsPaths Paths;
    IniFile IdeIni;
    std::vector<std::string> FindTargets, FindMasks;

    QTabWidget* IDEPageControl = nullptr;
    QTabWidget* EditorPageControl = nullptr;
    QWidget* IDEPage = nullptr;
    QWidget* ConsolePage = nullptr;
    QWidget* MainPage = nullptr;
    IdeEditor* SourceEdit = nullptr;
    MessageView* MessageViewList = nullptr;
    QPushButton *CompileBtn = nullptr, *RunBtn = nullptr, *StandAloneBtn = nullptr;
    QPushButton *Run2Btn = nullptr, *PauseBtn = nullptr, *StopBtn = nullptr;
    QPushButton *ResetZoomBtn = nullptr, *ZoomOutBtn = nullptr, *ZoomInBtn = nullptr;
    QCheckBox* RunClearChk = nullptr;
    QLabel* RunOnOff = nullptr;
    QLabel *CompileTimerLabel = nullptr, *RunTimerLabel = nullptr;
    QLabel *MouseDis = nullptr, *VirtualMouseDis = nullptr, *ColorDis = nullptr, *CharPosDis = nullptr;
    QLabel* ZoomPanel = nullptr;
    TSubTimerCount CompileTimer, RunTimer;
    ProgramImage LastImage; // the program of the last run (for the disassembly view)
    bool InDebugMode() const; // the Debug Console is open
    bool running() const { return Runs.busy(); }
    IdeEngine& engine() { return *engine_; }
    ConsoleHost& console() { return *console_; }
    QAction* action(const QString& objectName) const;
    void ShowVGAPalette();  // Tools > "VGA Modes/Palettes..."

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void compileMainText(ProgramImage& code);
    void buildUi();
    void buildMenus();
    void applyKeyMapping();
    void applyHintSize();
    void applyCommandLine();
    void saveRunArgs();
    void placeWindow();
    static constexpr int MessagePanelHeight = 86;
    // The message list's starting height: at least what its caption and one
    // row need in the window's font.
    int messagePanelHeight() const;
    void setupEditor(IdeEditor* editor, bool isMain);
    void compileRunNow();
    void compileNow();
    std::vector<InternalIncludeText> LoadInternalIncludes(bool& ok);
    void changeToMainFolder();
    void saveIde();
    void rebuildReopenMenus();
    void onMainFileChange();
    void onAuxFileChange(IdeEditor* editor);
    void notAvailable(const QString& what);
    void guarded(const std::function<void()>& command);
    void updateTimers();
    void updateZoomCaption();
    void showMessagesAfterCompile();
    void externalTool(bool terminal);
    int pageOf(IdeEditor* editor) const;

    std::unique_ptr<IdeEngine> engine_;
    std::unique_ptr<ConsoleHost> console_;
    std::unique_ptr<HelpService> help_;
    std::vector<std::string> args_;
    QMenu *reopenMain_ = nullptr, *reopenAux_ = nullptr;
    QTimer* stopwatch_ = nullptr;
    bool firstActivate_ = true;
    bool closeConfirmed_ = false;
    bool shutDown_ = false;
    int nextEditorId_ = 1;
    std::string lastIntrinsicWord_, lastVariableWord_;
    std::map<QObject*, IdeEditor*> hintViews_;
    bool editorWait_ = false;
    bool tabDrag_ = false;
    QPoint tabDragStart_;
    bool abortEditorWait_ = false;
    class TDetailsDlg* details_ = nullptr;
};

} // namespace atov::ide
