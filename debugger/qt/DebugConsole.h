#pragma once
// TDebugDlg, the "Debug Console": source views with breakpoint and execution
// marks, the break grid, the I2L view, stack, FPU, memory and display-vector
// grids, and the buttons and keys that drive a TDebugSession on the one
// program machine. The IDE hands in how to compile its main text.
#include "compiler/Disasm.h"
#include "debugger/BreakConditions.h"
#include "debugger/DebugSession.h"
#include "debugger/HeapInfo.h"
#include "debugger/RuntimeMachine.h"
#include "debugger/WatchTypes.h"
#include "platform/Stopwatch.h"

#include <QDialog>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QMenu;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;
class QProgressBar;
class QSplitter;
class QWidget;

namespace atov {

class Machine;
class TConsoleWindow;
class TScrollEditor;
class TFindDialog;
class TBreakGridModel;
class TStackGridModel;
class TVectorGridModel;
class TFpuGridModel;
class TMemoryGridModel;
class THeapPanel;
class TSystemDlg;
class TBitmapDlg;
class TWatchPanel;
class THinter;
class TVariablesPanel;
struct TWatchContext;
class CodeMap;

class TDebugDlg : public QDialog, public TDebugObserver {
public:
    static constexpr const char* Name = "DebugDlg"; // its object name
    // Debugs programs on Machine (its owner's), shown on Console; the
    // watches read it while the window lives. Map: the code map of the
    // compiles CompileProgram makes (owned by the caller, who keeps it for
    // the window's life).
    TDebugDlg(atov::Machine& Machine, const CodeMap& Map, TConsoleWindow* Console, QWidget* parent = nullptr);
    ~TDebugDlg() override;

    // Compiles the IDE's main text (messages shown by the IDE); false on errors.
    std::function<bool(ProgramImage& Code)> CompileProgram;
    // Called before and after a command runs the program (the IDE shows its
    // console and marks the machine busy).
    std::function<void()> OnRunStart;
    std::function<void()> OnRunEnd;
    // Shows the IDE's console page (the program's screen).
    std::function<void()> OnShowConsole;
    // "Refresh Display": repaints the console's screen.
    std::function<void()> OnRefreshDisplay;
    // Wakes a program waiting for a key (Stop injects Ctrl+C).
    std::function<void()> OnStopKey;
    // Help pages: "debugger" (the window) and "opcodes".
    std::function<void(const std::string&)> OnHelp;
    // After every run or step: the IDE's inspection windows follow.
    std::function<void()> OnViewsChanged;
    // The System Resources window's "Palette" button.
    std::function<void()> OnShowPalette;
    // The main file (for the debug info file's default name).
    std::string MainFile;

    // Opens the debugger on the main text (named "Main" in the code map).
    // FileChanged: the main file is another one than last time (breakpoints
    // go); CursorRow: the main editor's cursor row. False when the program
    // cannot be compiled or loaded (the user was told).
    bool DoDebugConsole(const std::string& MainText, bool FileChanged, int CursorRow);
    // The main file's folder: where file names in the sources are looked up.
    std::string MainFolder;
    bool InDebugMode() const { return isVisible(); }

    TDebugSession& Session() { return *session_; }
    TRuntimeMachine& Machine() { return *machine_; }
    // The row of the I2L listing that shows image index PC (-1: none).
    std::int32_t I2LRowOf(std::int32_t PC) const { return listing_.LineOf(PC); }

    // ---- source views
    TScrollEditor* AddEditor(const std::string& File);
    TScrollEditor* FindEditor(const std::string& File) const;
    TScrollEditor* GetDebugEditor(const std::string& File);
    void SetDebugEditor(TScrollEditor* View);
    void ClearEditors();
    TScrollEditor* VisibleEditor() const;
    TScrollEditor* I2LView() const { return i2l_; }

    // ---- commands
    void RunClick();
    void StepIntoClick();
    void StepOverClick();
    void I2LStepIntoClick();
    void I2LStepOverClick();
    void ResetClick();
    void StopClick();
    void SetBreakAtCursor();
    void DeleteSelectedBreak();
    void ShowExecutionPoint();
    void SetShowI2L(bool on);
    void OpenFileClick();
    // "Search": finds text in the visible view (Down: forwards).
    void SearchClick();
    bool FindText(const std::string& Text, bool Down, bool WholeWord, bool MatchCase);
    TFindDialog* SearchDialog() const { return findDialog_; }
    // "Debugger Options": the mouse-over format.
    void DebuggerOptions();

    // ---- watches and variables
    TWatchContext& WatchContext() { return *watchCtx_; }
    TWatchPanel* WatchPanel() const { return watchPanel_; }
    TVariablesPanel* VariablesPanel() const { return varsPanel_; }
    QTabWidget* WatchTabs() const { return leftTabs_; }
    // The mouse-over text for a position of a view (empty when none).
    std::string MouseOverHint(TScrollEditor* View, int Row, int Column);
    // Shows the file named at the cursor of the visible view.
    void OpenFileAtCursor();
    // The memory grid's pop-up: selects the byte at an image index (and
    // sets the heap-analysis address).
    void ShowMemoryAt(std::int64_t Address);
    // "Show System Resources".
    void ShowSystemDlg();
    // "Load Debug Info" / "Save Debug Info" (a file chooser first) and the
    // same on a named file; errors are shown.
    void LoadDebugInfoClick();
    void SaveDebugInfoClick();
    bool LoadDebugInfo(const std::string& File);
    bool SaveDebugInfo(const std::string& File);

    // ---- run-time inspection kept for the life of the IDE
    THeapList& Heap() { return heap_; }
    THeapPanel* HeapPanel() const { return heapPanel_; }
    TSystemDlg* SystemDlg();
    // The bitmap viewer: the bitmap whose handle the watch's variable holds
    // ("Show As Bitmap Handle"); a watch whose variable is not found does
    // nothing.
    void ShowBitmap(const TWatchInfo& Watch);
    TBitmapDlg* BitmapDlg();

    // ---- what tests look at
    QString StateText() const;
    QString StatusText() const; // " PC:... Op:... Line:..."
    QPushButton* Button(const QString& text) const;
    QTableView* BreakGrid() const { return breakGrid_; }
    QTableView* MemoryGrid() const { return memGrid_; }
    QString TimeText() const;
    QTableView* VectorGrid() const { return vectorGrid_; }
    THinter* Hint() const { return hint_.get(); } // the mouse-over values
    QCheckBox* ShowI2LBox() const { return i2lCheck_; }
    QSplitter* Bands() const { return split_; }

    // TDebugObserver
    void ShowExecuteHighlight(const TSourceInfo& Where, std::int32_t PC) override;
    void HideExecuteHighlight() override;
    void EnableToolButtons(bool Enable, bool Reset) override;
    void HandleProgramState(TDebugState State) override;
    void ShowError(const std::string& Text) override;
    void ShowNotice(const std::string& Text) override;
    void ShowConditionError(const TBreakInfo& Break, const std::string& Error) override;
    // A data breakpoint stopped the program: the watch grid's message line.
    void ShowDataBreak(const TDataBreakHit& Hit) override;
    // The Break Points page's message line (a condition that failed).
    QString BreakMessage() const;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void buildUi();
    void command(void (TDebugSession::*step)());
    void refreshGrids();
    void setupArrow(TScrollEditor* View);
    QMenu* sourceMenu_ = nullptr;
    void setupGutter(TScrollEditor* View);
    void markBreak(const std::string& File, std::int32_t Line, bool On);
    void notAvailable(const QString& what);
    std::string fileOf(TScrollEditor* View) const;

    const CodeMap& map_;
    TDisassembly listing_; // the I2L listing shown
    TConsoleWindow* console_;
    atov::Machine& run_; // the machine programs run on
    std::unique_ptr<TRuntimeMachine> machine_;
    std::unique_ptr<TDebugSession> session_;
    std::string mainFile_;
    bool enabled_ = false;

    QTabWidget* editPages_ = nullptr;
    TScrollEditor* mainView_ = nullptr;
    TScrollEditor* i2l_ = nullptr;
    QWidget* i2lPanel_ = nullptr;
    QWidget* memoryPanel_ = nullptr;
    QCheckBox* i2lCheck_ = nullptr;
    QLabel* state_ = nullptr;
    QLabel *pcDis_ = nullptr, *opDis_ = nullptr, *lineDis_ = nullptr, *timeDis_ = nullptr;
    QLabel *i2lLineDis_ = nullptr, *heapDis_ = nullptr, *depthDis_ = nullptr, *memStatus_ = nullptr,
           *breakStatus_ = nullptr;
    QTableView *breakGrid_ = nullptr, *stackGrid_ = nullptr, *fpuGrid_ = nullptr, *memGrid_ = nullptr,
               *vectorGrid_ = nullptr;
    TBreakGridModel* breakModel_ = nullptr;
    TStackGridModel* stackModel_ = nullptr;
    TFpuGridModel* fpuModel_ = nullptr;
    TMemoryGridModel* memModel_ = nullptr;
    TVectorGridModel* vectorModel_ = nullptr;
    TSubTimerCount subTimer_; // " Time:" of the last run or step
    TFindDialog* findDialog_ = nullptr;
    QDialog* progress_ = nullptr;
    QLabel* progressText_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    int shownHeight_ = 0;
    THeapList heap_;
    THeapPanel* heapPanel_ = nullptr;
    TSystemDlg* system_ = nullptr;
    TBitmapDlg* bitmap_ = nullptr;
    QSplitter* split_ = nullptr;               // source | I2L | memory bands
    std::unique_ptr<TWatchContext> watchCtx_;
    TBreakConditions conditions_; // read once per compile
    TWatchPanel* watchPanel_ = nullptr;
    TVariablesPanel* varsPanel_ = nullptr;
    QTabWidget* leftTabs_ = nullptr;
    std::string oldIdent_; // the identifier hinted last
    std::unique_ptr<THinter> hint_;
    // The sources as the breakpoints and watches were set on them: the main
    // text of the last opening, and each file a view was loaded from.
    std::optional<std::string> openedMainText_;
    std::map<std::string, std::string> loadedFiles_;
    void dropStaleMarks(const std::string& MainText, bool FileChanged);
    std::array<int, 2> bandHeights_{190, 190}; // the I2L and memory bands when last shown // the window's height before "Show I2L" grew it
};

} // namespace atov
