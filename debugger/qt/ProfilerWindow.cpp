/*
 * Wraps a TRuntimeMachine built over the caller's Machine and a TProfiler running on it, and shows
 * the profiler's per-line results in a grid. InitializeProfiler opens the program image and
 * records the machine's instruction count in leftAt_. RunClick compares that count, and whether
 * the machine is still loaded, before it runs, so that any run elsewhere in between makes it
 * reopen the image and start over. After each run the grid is rebuilt from the profiler's list.
 * Header clicks re-sort the rows already in the model through sorter_, and hiding the window stops
 * a profile in progress.
 */
#include "debugger/qt/ProfilerWindow.h"

#include "compiler/CodeMap.h"
#include "debugger/CodeMapLookup.h"
#include "debugger/qt/InspectWindows.h"

#include <QHideEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

namespace atov {

// machine_ is built before profiler_, which takes *machine_; the header declares them in that
// order, and the initialisers depend on it.
TProfilerDlg::TProfilerDlg(Machine& Machine, const CodeMap& Map, TConsoleWindow* Console, QWidget* parent)
    : QDialog(parent), machine_(std::make_unique<TRuntimeMachine>(Machine, Console)),
      profiler_(std::make_unique<TProfiler>(*machine_))
{
    setObjectName(Name);
    setWindowTitle("Profiler");
    LinkCodeMap(*profiler_, Map);
    auto* l = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    // Each pair binds a caption to its action; the buttons get the object names "RunBtn",
    // "StopBtn" and "CloseBtn".
    for (auto [text, fn] : {std::pair<QString, std::function<void()>>{"Run", [this] { RunClick(); }},
                            {"Stop", [this] { StopClick(); }},
                            {"Close", [this] { hide(); }}}) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(text + "Btn");
        // Without auto-default, a focused button does not become the dialog's default, so Enter
        // does not start a run or hide the window.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, fn);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    l->addLayout(buttons);
    // Lines as the code map counts them, from 0: the title says so.
    TGridRow header(ProfileHeader().begin(), ProfileHeader().end());
    // Only the title of column 1 changes; the cell values are passed on as the code map gives
    // them.
    header[1] += " (from 0)";
    model_ = new TRowsModel(header, this);
    list_ = InspectGrid(model_, this);
    list_->horizontalHeader()->setSectionsClickable(true);
    // Sorting works on the rows already in the model; nothing is asked of the profiler again.
    connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { SortBy(c); });
    connect(list_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        // Ignores invalid indexes, rows past the model and a missing handler.
        if (!i.isValid() || i.row() >= model_->rowCount() || !OnGotoLine) return;
        // The cell is parsed with std::stoi, so column pcLine must hold a decimal line number; it
        // reaches OnGotoLine unchanged, counted from 0.
        OnGotoLine(std::stoi(model_->Rows()[static_cast<std::size_t>(i.row())][pcLine]));
    });
    l->addWidget(list_, 1);
    auto* run = new QShortcut(QKeySequence("F9"), this);
    connect(run, &QShortcut::activated, this, [this] { RunClick(); });
    resize(460, 420);
}

// The profiler is closed before its members are destroyed, while machine_ still exists.
TProfilerDlg::~TProfilerDlg() { profiler_->Close(); }

bool TProfilerDlg::InitializeProfiler(const ProgramImage& Code, std::string& Error)
{
    // Refuses while a profile runs; Error is left untouched in that case.
    if (profiler_->Running()) return false;
    if (!profiler_->Open(Code, Error)) return false;
    // This marks the machine as the profiler left it, so the next RunClick continues instead of
    // reopening.
    leftAt_ = machine_->InstructionCount();
    // A new program drops any earlier sort order.
    sorter_.Reset();
    showList();
    return true;
}

void TProfilerDlg::RunClick()
{
    // With no MayRun handler set, a run is always allowed.
    if (profiler_->Running() || (MayRun && !MayRun())) return;
    // Another run, the debugger or a load took the machine since: the
    // program starts again from its beginning.
    if (profiler_->Loaded() && !profiler_->Finished() && (machine_->InstructionCount() != leftAt_ || !machine_->Loaded())) {
        std::string error;
        // The image is reopened from its start; if that fails the click does nothing and no error
        // is shown.
        if (!profiler_->Open(profiler_->Image, error)) return;
    }
    if (OnRunStart) OnRunStart();
    profiler_->Run();
    // Recording the count after the run lets a Stop followed by Run continue from the same place.
    leftAt_ = machine_->InstructionCount();
    if (OnRunEnd) OnRunEnd();
    showList();
    // The error is reported only after the list shows the partial profile.
    if (!profiler_->LastError().empty() && OnError) OnError(profiler_->LastError(), profiler_->LastErrorPC());
}

void TProfilerDlg::CloseProfiler()
{
    // Stop comes first so that Close only runs after the profile has ended.
    profiler_->Stop();
    profiler_->Close();
}

void TProfilerDlg::showList()
{
    std::vector<TGridRow> rows;
    // ProfileRows turns the profiler's raw list into fixed-width rows, copied into the grid's row
    // type.
    for (const TProfileRow& r : ProfileRows(profiler_->List())) rows.emplace_back(r.begin(), r.end());
    model_->SetRows(std::move(rows));
    list_->resizeColumnsToContents();
}

void TProfilerDlg::SortBy(int Column)
{
    std::vector<TProfileRow> rows;
    for (const TGridRow& r : model_->Rows()) {
        TProfileRow p;
        // Copies up to the shorter of the two rows: extra grid cells are dropped, and missing ones
        // stay default in the profile row.
        for (std::size_t i = 0; i < p.size() && i < r.size(); ++i) p[i] = r[i];
        rows.push_back(p);
    }
    sorter_.Sort(rows, Column);
    std::vector<TGridRow> back;
    for (const TProfileRow& r : rows) back.emplace_back(r.begin(), r.end());
    model_->SetRows(std::move(back));
}

void TProfilerDlg::hideEvent(QHideEvent* e)
{
    // "Close" (or Esc) only hides the window; a profile in progress stops.
    profiler_->Stop();
    // The base handler runs after the stop, so hiding also ends any profile started from Run.
    QDialog::hideEvent(e);
}

} // namespace atov
