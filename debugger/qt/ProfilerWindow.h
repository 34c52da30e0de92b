#pragma once
// The "Profiler" window: Run, Stop and Close over a line profiler on the one
// program machine, and the sortable result list.
#include "debugger/Profiler.h"
#include "debugger/RuntimeMachine.h"

#include <QDialog>

#include <functional>
#include <memory>

class QPushButton;
class QTableView;

namespace atov {

class CodeMap;
class Machine;
class TConsoleWindow;
class TRowsModel;

class TProfilerDlg : public QDialog {
public:
    static constexpr const char* Name = "ProfilerDlg";
    // Profiles programs on Machine (its owner's), shown on Console; Map: the
    // code map of the program's compile, owned by the caller.
    TProfilerDlg(Machine& Machine, const CodeMap& Map, TConsoleWindow* Console, QWidget* parent = nullptr);
    ~TProfilerDlg() override;

    // Loads the compiled code and stands at its start (the list stays
    // empty until "Run"); false with the loader's message.
    bool InitializeProfiler(const ProgramImage& Code, std::string& Error);
    // "Run": profiles from where the program stands (from its start after
    // the end); nothing while a profile runs.
    void RunClick();
    // "Stop": the profile ends at the next instruction; its list is shown.
    void StopClick() { profiler_->Stop(); }
    // Ends the profile (the IDE closes): the machine is finalised once the
    // profile has unwound.
    void CloseProfiler();
    // A header click: sorts the rows by that column.
    void SortBy(int Column);

    // Asked before a profile: false when another part holds the program
    // (the IDE's debugger; it says so itself).
    std::function<bool()> MayRun;
    // Around a profile (the IDE shows its console and marks the machine busy).
    std::function<void()> OnRunStart, OnRunEnd;
    // A run-time error of the program.
    std::function<void(const std::string& Text, std::int32_t PC)> OnError;
    // A double-clicked row's line (from 0) in the main file.
    std::function<void(int Line)> OnGotoLine;

    TProfiler& Profiler() { return *profiler_; }
    QTableView* List() const { return list_; }
    TRowsModel* Model() const { return model_; }
    bool Running() const { return profiler_->Running(); }

protected:
    void hideEvent(QHideEvent* e) override;

private:
    void showList();

    std::unique_ptr<TRuntimeMachine> machine_;
    std::unique_ptr<TProfiler> profiler_;
    TProfileSorter sorter_;
    // The machine's instruction count when the profiler last left it: any
    // other run in between means the program starts again.
    std::uint32_t leftAt_ = 0;
    TRowsModel* model_;
    QTableView* list_;
};

} // namespace atov
