/*
 * Qt views for the debugger's watches: a grid model of string rows, the Watches panel with its
 * buttons and context menu, the Watch Properties and Modify Variable dialogs, the variable tree
 * used either to tick watches or to browse the program structure, the expanded display, and a few
 * small grids and option dialogs. All of them share one TWatchContext holding the watch list, the
 * code map, the expression history and callbacks into the IDE. The panel owns a TVariableDlg and a
 * TExpandedDisDlg and keeps them in step by refreshing both after each edit. Each watch is
 * resolved through LookupVariable from its text, file and line, so a watch out of scope shows
 * failure text instead of a value. Dialogs report changes back to the panel through OnApply and
 * OnWatchesChanged, which call Refresh.
 */
#include "debugger/qt/WatchViews.h"

#include "compiler/CodeMap.h"
#include "debugger/VariableLookup.h"
#include "ide/editor/qt/FindDialog.h"
#include "platform/CodePage.h"
#include "platform/Ini.h"
#include "platform/UiServices.h"
#include "runtime/Interpreter.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cctype>
#include <cfloat>

namespace atov {

namespace {

// Converts between the UTF-8 std::string used by the debugger and QString.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

// A read-only grid in the system fixed font: one selected row at a time, no row numbers, rows 4
// pixels taller than the font, and a last column that stretches to the window's edge.
QTableView* textGrid(TRowsGridModel* model, QWidget* parent)
{
    auto* v = new QTableView(parent);
    v->setModel(model);
    v->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    v->verticalHeader()->hide();
    v->verticalHeader()->setDefaultSectionSize(v->fontMetrics().height() + 4);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->horizontalHeader()->setStretchLastSection(true);
    // Columns as wide as their titles, so that all fit at the window's size.
    v->resizeColumnsToContents();
    return v;
}

// Shows a modal warning with a single OK button.
void warn(const std::string& text, const std::string& caption)
{
    uiServices().messageBox(text, caption, MsgKind::Warning, MsgButtons::Ok);
}

// Any type not listed, including types added later, gets an empty name.
const char* typeName(TVariableType t)
{
    switch (t) {
    case vtInteger: return "Integer";
    case vtChar: return "Char";
    case vtReal: return "Real";
    case vtIntConst: return "Int Const";
    case vtRealConst: return "Real Const";
    case vtUserType: return "User Type";
    default: return "";
    }
}

// Example: BaseName "A" with indices {2, 3} gives "A(2,3)"; without indices it is just the base
// name.
std::string withIndices(const TVariableInfo& info)
{
    if (!info.HasIndices) return info.BaseName;
    std::string t = info.BaseName + "(";
    for (std::size_t k = 0; k < info.Indices.size(); ++k) t += (k ? "," : "") + std::to_string(info.Indices[k]);
    return t + ")";
}

// The level is clamped to 0 .. StaticNest - 1 before indexing the display, so a level of -1 uses
// entry 0; the sum is formed in 64 bits so that a large offset cannot overflow an int.
std::int64_t frameAddress(const TVariableInfo& info)
{
    const int level = std::clamp(info.Level, 0, StaticNest - 1);
    return std::int64_t{TWatchTarget{info.Machine, info.Types}.Display()[static_cast<std::size_t>(level)]} + info.Offset;
}

// The display types in the order of "Display As".
const TDisplayType kDisplayAs[] = {dsInteger, dsByte, dsCharString, dsString, dsReal};

// Compares byte by byte, ignoring ASCII case: "Count" and "cOUNT" match, while names of different
// length fail at once.
bool sameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------

void TRowsGridModel::SetRows(TGridRow Header, std::vector<TGridRow> Rows, int MinRows)
{
    // Wrapping the swap in a model reset makes every view drop its old indexes and row count.
    beginResetModel();
    header_ = std::move(Header);
    rows_ = std::move(Rows);
    // data() and headerData() do not read minRows_; it only affects how many rows the model
    // reports.
    minRows_ = MinRows;
    endResetModel();
}

QVariant TRowsGridModel::data(const QModelIndex& index, int role) const
{
    // A row at or past the stored rows, or a cell past its row's end, shows empty.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const TGridRow& r = rows_[static_cast<std::size_t>(index.row())];
    if (index.column() >= static_cast<int>(r.size())) return {};
    // Long values (whole arrays) are cut for the cell; the expanded display shows them whole.
    const std::string& t = r[static_cast<std::size_t>(index.column())];
    // Example: a 2500-character value shows as its first 2000 characters plus "...", 2003
    // characters in all.
    return q(t.size() > 2000 ? t.substr(0, 2000) + "..." : t);
}

QVariant TRowsGridModel::headerData(int section, Qt::Orientation o, int role) const
{
    // Only horizontal titles exist; the vertical header is hidden by textGrid anyway.
    if (role != Qt::DisplayRole || o != Qt::Horizontal || section >= static_cast<int>(header_.size())) return {};
    return q(header_[static_cast<std::size_t>(section)]);
}

// With Settings set, each addition is written and saved to disk at once; without it the history
// lives only in memory.
void TWatchContext::AddHistory(const std::string& Text)
{
    History.Add(Text);
    if (Settings) {
        History.Save(*Settings);
        Settings->save();
    }
}

// ---------------------------------------------------------------------------
// The "Watches" tab

TWatchPanel::TWatchPanel(TWatchContext& Context, QWidget* parent) : QWidget(parent), ctx_(Context)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    model_ = new TRowsGridModel(this);
    grid_ = textGrid(model_, this);
    grid_->setObjectName("WatchGrid");
    layout->addWidget(grid_, 1);
    // The message line under the grid, beside the "Break on Change" toggle
    // (down while the selected watch is a data breakpoint).
    auto* line = new QHBoxLayout;
    message_ = new QLabel(this);
    message_->setObjectName("WatchMessage");
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(message_, 1);
    // The object name equals the caption, so Button("Break on Change") finds it.
    breakOnChange_ = new QPushButton("Break on Change", this);
    breakOnChange_->setObjectName("Break on Change");
    breakOnChange_->setToolTip("Break on Change: the program stops when the selected watch's value changes");
    // No focus, so pressing a button leaves the grid's current row and selection as they were.
    breakOnChange_->setFocusPolicy(Qt::NoFocus);
    breakOnChange_->setCheckable(true);
    // Connected to clicked, not toggled, so only user clicks flip the watch; showBreakOnChange
    // changes the checked state without acting.
    connect(breakOnChange_, &QPushButton::clicked, this, [this] { ToggleBreakOnChange(); });
    line->addWidget(breakOnChange_);
    layout->addLayout(line);
    auto* buttons = new QGridLayout;
    buttons->setSpacing(2);
    auto* menu = new QMenu(this);
    struct Command {
        const char* caption; // the button's
        const char* name;    // the command's (its hint and menu text)
        std::function<void()> fn;
    };
    // Each entry binds a button caption, a command name used as tooltip, object name and menu
    // text, and the action; twelve entries fill three rows of four.
    const Command commands[] = {
        {"Add", "Set Watch At Cursor", [this] { SetWatchAtCursor(); }}, // "&Add Variable at Cursor" in the pop-up
        {"New", "Enter New Watch", [this] { EnterNewWatch(); }},
        {"Props", "Watch Properties", [this] { WatchProperties(); }},
        {"Modify", "Modify Value", [this] { ModifyValue(); }},
        {"Delete", "Delete Watch", [this] { DeleteWatch(); }},
        {"Clear", "Clear All Watches", [this] { ClearAllWatches(); }},
        {"Up", "Move Survey Up", [this] { MoveWatch(-1); }},
        {"Down", "Move Survey Down", [this] { MoveWatch(+1); }},
        {"Select", "Select Variables", [this] { SelectVariables(); }},
        {"Expand", "Expanded Display", [this] { ShowExpanded(); }},
        {"Copy", "Copy Values", [this] { CopyValues(); }},
        {"Bitmap", "Show As Bitmap Handle", [this] { ShowAsBitmap(); }},
    };
    int n = 0;
    for (const Command& c : commands) {
        auto* b = new QPushButton(c.caption, this);
        b->setToolTip(c.name);
        // Button() looks buttons up by this name, for example "Delete Watch".
        b->setObjectName(c.name);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, c.fn);
        // Example: the command with n = 5 ("Clear") goes to row 1, column 1.
        buttons->addWidget(b, n / 4, n % 4);
        // Only the first command has a different menu text, with an & accelerator.
        const QString item = n == 0 ? QString("&Add Variable at Cursor") : QString(c.name);
        connect(menu->addAction(item), &QAction::triggered, this, c.fn);
        ++n;
    }
    // The context menu gets a thirteenth item with no matching button, which toggles the same flag
    // as the checkable button.
    connect(menu->addAction("Break on Change"), &QAction::triggered, this, [this] { ToggleBreakOnChange(); });
    layout->addLayout(buttons);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& p) { menu->exec(grid_->viewport()->mapToGlobal(p)); });
    // A double click shows the declaration; a click refreshes the expanded display.
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        // The row is checked against the watches, not the model, because the model can hold more
        // rows than there are watches.
        if (i.row() < 0 || static_cast<std::size_t>(i.row()) >= ctx_.Watches.size()) return;
        const TWatchInfo& w = (ctx_.Watches)[static_cast<std::size_t>(i.row())];
        TVariableInfo info;
        // The IDE is asked to show the declaration only when the variable is found in scope and a
        // handler is set.
        if (LookupVariable(ctx_, w.VarText, w.Filename, w.Line, info) == lrFound && ctx_.ShowDeclaration)
            ctx_.ShowDeclaration(info.Filename, info.DeclareLine);
    });
    connect(grid_, &QTableView::clicked, this, [this] {
        // A single click refreshes the expanded display only while it is open.
        if (expanded_ && expanded_->isVisible()) expanded_->UpdateVariableDisplay();
    });
    // The toggle follows the current row, showing whether that watch is a data breakpoint.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { showBreakOnChange(); });
    // The tree opens in watch mode; ticking and pressing OK in it rewrites the watch list, and
    // RefreshVariables then updates the grid.
    tree_ = new TVariableDlg(ctx_, true, this);
    tree_->OnWatchesChanged = [this] { RefreshVariables(); };
    expanded_ = new TExpandedDisDlg(ctx_, this);
    // The expanded display always follows the row selected in this grid.
    expanded_->SelectedWatch = [this] { return Selected(); };
    // The grid is filled before the widths are set, since SetRows resets the model.
    Refresh();
    // Column widths come from sample texts: three digits for the first column and "Rec(2).Pos" for
    // the name column.
    grid_->setColumnWidth(0, grid_->fontMetrics().horizontalAdvance("000") + 8);
    grid_->setColumnWidth(1, grid_->fontMetrics().horizontalAdvance("Rec(2).Pos") + 8);
}

QPushButton* TWatchPanel::Button(const QString& Text) const { return findChild<QPushButton*>(Text); }

void TWatchPanel::Refresh()
{
    // Remembered before SetRows resets the model and loses the current index.
    const int sel = grid_->currentIndex().row();
    std::vector<TGridRow> rows;
    for (std::size_t i = 0; i < ctx_.Watches.size(); ++i) {
        rows.push_back(WatchGridRow(ctx_, ctx_.Watches, static_cast<int>(i)));
        // A data breakpoint is marked by " *" after the first cell of its row.
        if (ctx_.Watches[i].BreakOnChange) rows.back()[0] += " *"; // a data breakpoint
    }
    // WatchGridRowCount decides the row count, which can exceed the number of watches.
    model_->SetRows(WatchGridHeader(), std::move(rows), WatchGridRowCount(ctx_.Watches));
    // Re-selects the same index; if the grid is now shorter, Select ignores it.
    if (sel >= 0) Select(sel);
    showBreakOnChange();
    if (expanded_ && expanded_->isVisible()) expanded_->UpdateVariableDisplay();
}

int TWatchPanel::Selected() const
{
    const QModelIndex i = grid_->currentIndex();
    // Rows past the last watch count as no selection.
    if (!i.isValid() || static_cast<std::size_t>(i.row()) >= ctx_.Watches.size()) return -1;
    return i.row();
}

void TWatchPanel::Select(int Index)
{
    if (Index < 0 || Index >= model_->rowCount()) return;
    // Column 1 becomes current and the whole row is highlighted.
    grid_->setCurrentIndex(model_->index(Index, 1));
    grid_->selectRow(Index);
}

bool TWatchPanel::needSelection(int& Index)
{
    Index = Selected();
    if (Index >= 0) return true;
    uiServices().messageBox("No Watch Selected.", "Debug Console", MsgKind::Warning, MsgButtons::Ok);
    return false;
}

void TWatchPanel::SetWatchAtCursor()
{
    std::string text, file;
    int row = 0;
    // Needs a CursorText handler that succeeds with non-empty text; otherwise a warning explains
    // how to pick a name.
    if (!ctx_.CursorText || !ctx_.CursorText(text, file, row) || text.empty()) {
        warn("No watch added: the cursor is not on a name. Put it on a variable, or select the text to watch.",
             "Watches");
        return;
    }
    const int i = SetWatchItem(ctx_, ctx_.Watches, text, file, row + 1);
    // RefreshVariables also ticks the new watch in the variable tree.
    RefreshVariables();
    Select(i);
    if (OnShowWatchTab) OnShowWatchTab();
}

void TWatchPanel::EnterNewWatch()
{
    std::string text, file = "Main";
    int row = 0;
    if (ctx_.CursorText) ctx_.CursorText(text, file, row);
    const int i = SetWatchItem(ctx_, ctx_.Watches, "Watch", file, row + 1);
    Refresh();
    Select(i);
    if (OnShowWatchTab) OnShowWatchTab();
    // The dialog is not modal; each Apply or Close refreshes this grid.
    DoWatchFormat(ctx_, i, this, [this] { Refresh(); });
}

void TWatchPanel::WatchProperties()
{
    int i = -1;
    if (needSelection(i)) DoWatchFormat(ctx_, i, this, [this] { Refresh(); });
}

void TWatchPanel::ModifyValue()
{
    int i = -1;
    if (!needSelection(i)) return;
    const TWatchInfo& w = (ctx_.Watches)[static_cast<std::size_t>(i)];
    TVariableInfo info;
    if (LookupVariable(ctx_, w.VarText, w.Filename, w.Line, info) != lrFound) {
        warn("No Variable", "Modify Variable");
        return;
    }
    // The watch's custom format applies only when it is switched on; otherwise the variable's
    // default format is used.
    if (!DoModifyVariable(ctx_, info, w.CustomFormat ? w.UserFormat : info.DefFormat, this)) return;
    Refresh();
    // OnModified runs only after the value was written and the grid refreshed.
    if (OnModified) OnModified();
}

void TWatchPanel::ShowAsBitmap()
{
    int i = -1;
    if (!needSelection(i)) return;
    // Without a ShowAsBitmap handler, only an information box is shown.
    if (ctx_.ShowAsBitmap) ctx_.ShowAsBitmap((ctx_.Watches)[static_cast<std::size_t>(i)]);
    else uiServices().messageBox("Show As Bitmap Handle is not available yet.", "Debug Console", MsgKind::Information,
                                 MsgButtons::Ok);
}

void TWatchPanel::DeleteWatch()
{
    const int i = Selected();
    if (i < 0) return;
    // Nothing happens without a selection; RefreshVariables then unticks the deleted watch in the
    // tree.
    DeleteWatchItem(ctx_.Watches, i);
    RefreshVariables();
}

void TWatchPanel::ClearAllWatches()
{
    // Only Yes goes on; No and Cancel both keep the watches.
    if (uiServices().messageBox("About to delete all watches.\r\nAre you sure?", "Debug Console", MsgKind::Confirmation,
                                MsgButtons::YesNoCancel) != MsgAnswer::Yes)
        return;
    ClearWatches(ctx_.Watches);
    // The tree is unticked directly, since no watch remains to tick.
    tree_->TickAll(false);
    Refresh();
}

void TWatchPanel::MoveWatch(int Delta)
{
    const int i = Selected();
    if (i < 0) return;
    // MoveWatchItem returns where the watch ended up, and the selection follows it there.
    const int to = MoveWatchItem(ctx_.Watches, i, Delta);
    Refresh();
    Select(to);
}

void TWatchPanel::SelectVariables() { tree_->DoVariableDlg(); }

void TWatchPanel::RefreshVariables()
{
    // Ticks first, then the grid, so both reflect the same watch list.
    tree_->RefreshTicks();
    Refresh();
}

void TWatchPanel::ShowExpanded()
{
    // The display is refreshed at once, since show() on an open window does not trigger an update.
    expanded_->show();
    expanded_->raise();
    expanded_->UpdateVariableDisplay();
}

void TWatchPanel::CopyValues() { clipboard().setText(CopyValuesText(ctx_, ctx_.Watches)); }

void TWatchPanel::showBreakOnChange()
{
    const int i = Selected();
    // The blocker keeps setChecked from emitting toggled while the button is set to the watch's
    // state.
    const QSignalBlocker quiet(breakOnChange_);
    // With no watch selected, the button shows as up.
    breakOnChange_->setChecked(i >= 0 && ctx_.Watches[static_cast<std::size_t>(i)].BreakOnChange);
}

void TWatchPanel::ToggleBreakOnChange()
{
    int i = -1;
    // A click has already flipped the checkable button; without a selection its state is put back
    // to match the watches.
    if (!needSelection(i)) {
        showBreakOnChange();
        return;
    }
    TWatchInfo& w = ctx_.Watches[static_cast<std::size_t>(i)];
    w.BreakOnChange = !w.BreakOnChange;
    // The leading space matches the other messages on this line.
    SetMessage(w.BreakOnChange ? " " + w.VarText + ": the program stops when its value changes."
                               : " " + w.VarText + ": no longer stops the program.");
    Refresh();
    Select(i);
}

void TWatchPanel::ShowDataBreak(const TDataBreakHit& Hit)
{
    // An empty file name and "Main" both show as "Main"; other files are formatted by
    // BreakFileText.
    const std::string file = Hit.At.Filename.empty() || Hit.At.Filename == "Main" ? std::string("Main")
                                                                                 : BreakFileText(Hit.At.Filename);
    // Several changed at one instruction: a line each.
    const std::string before = reporting_ ? Message().toStdString() + "\n" : std::string();
    SetMessage(before + " " + Hit.Text + " changed at " + file + " line " + std::to_string(Hit.At.Line + 1) + ": " +
               Hit.OldValue + " -> " + Hit.NewValue);
    // This must come after SetMessage, which resets reporting_ to false.
    reporting_ = true;
    // The changed watch is selected only when its index is within the list.
    if (Hit.Watch >= 0 && static_cast<std::size_t>(Hit.Watch) < ctx_.Watches.size()) Select(Hit.Watch);
    if (OnShowWatchTab) OnShowWatchTab();
}

void TWatchPanel::SetMessage(const std::string& Text)
{
    // Converts from code page 437 so that characters of the program's strings show correctly.
    message_->setText(QString::fromStdString(cp437ToUtf8(Text)));
    reporting_ = false;
}

QString TWatchPanel::Message() const { return message_->text(); }

// ---------------------------------------------------------------------------
// Watch Properties

TFormatDlg::TFormatDlg(TWatchContext& Context, int Watch, QWidget* parent) : QDialog(parent), ctx_(Context), watch_(Watch)
{
    setObjectName("FormatDlg");
    setWindowTitle("Watch Properties");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // The dialog deletes itself when closed, so each DoWatchFormat call creates a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    layout->addWidget(tabs);

    auto* page = new QWidget(tabs);
    auto* pl = new QVBoxLayout(page);
    auto* er = new QHBoxLayout;
    er->addWidget(new QLabel("Expression", page));
    // The editable combo offers the expression history and also takes a new expression.
    Expression = new QComboBox(page);
    Expression->setEditable(true);
    Expression->setMinimumWidth(220);
    er->addWidget(Expression, 1);
    pl->addLayout(er);
    Custom = new QGroupBox("Custom Format", page);
    Custom->setCheckable(true);
    auto* cl = new QFormLayout(Custom);
    DisplayAs = new QComboBox(Custom);
    // These items follow the order of kDisplayAs; the index converts between the two.
    DisplayAs->addItems({"Integer", "Byte", "Char", "String", "Real"});
    IntegerFormat = new QComboBox(Custom);
    // The item index is stored directly as the radix, and the same holds for the real format
    // below.
    IntegerFormat->addItems({"Decimal", "Hex", "Octal", "Binary"});
    RealFormat = new QComboBox(Custom);
    RealFormat->addItems({"General", "Fixed", "Scientific", "Engineering"});
    Digits = new QSpinBox(Custom);
    Digits->setRange(0, 18);
    cl->addRow("Display As", DisplayAs);
    cl->addRow("Integer Format", IntegerFormat);
    cl->addRow("Real Format", RealFormat);
    cl->addRow("Digits", Digits);
    pl->addWidget(Custom);
    Force = new QGroupBox("Force Array", page);
    Force->setCheckable(true);
    auto* fl = new QGridLayout(Force);
    Dims = new QSpinBox(Force);
    // At least one dimension; MaxDisplayDims size boxes are created, and the ones past Dims are
    // hidden.
    Dims->setRange(1, MaxDisplayDims);
    fl->addWidget(new QLabel("Dims", Force), 0, 0);
    fl->addWidget(Dims, 0, 1);
    // Size boxes go five to a row below the Dims row; example: k = 7 goes to row 2, column 2.
    for (int k = 0; k < MaxDisplayDims; ++k) {
        auto* sz = new QSpinBox(Force);
        sz->setRange(0, 1000000);
        sz->setToolTip(QString("Dim Size %1").arg(k + 1));
        DimSize.push_back(sz);
        fl->addWidget(sz, 1 + k / 5, k % 5);
    }
    connect(Dims, &QSpinBox::valueChanged, this, [this] { showDims(); });
    // A forced array is part of the custom format: it is set, and applies,
    // only with "Custom Format" ticked.
    Force->setToolTip("Applies with \"Custom Format\" ticked");
    // The forced array group is enabled only while "Custom Format" is ticked.
    connect(Custom, &QGroupBox::toggled, Force, &QWidget::setEnabled);
    pl->addWidget(Force);
    tabs->addTab(page, "Display Format");

    auto* props = new QWidget(tabs);
    auto* prl = new QFormLayout(props);
    // The seven labels are in the same order as the texts in ShowLookup.
    for (const char* t : {"Variable", "Type", "Procedure", "Level", "Offset", "Address", "Scope"}) {
        auto* l = new QLabel(props);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        Props.push_back(l);
        prl->addRow(t, l);
    }
    tabs->addTab(props, "Properties");

    auto* br = new QHBoxLayout;
    br->addStretch(1);
    auto* apply = new QPushButton("Apply", this);
    auto* close = new QPushButton("Close", this);
    br->addWidget(apply);
    br->addWidget(close);
    layout->addLayout(br);
    connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(close, &QPushButton::clicked, this, [this] { CloseClick(); });
    // The fields are filled from the watch before the dialog is shown.
    load();
}

void TFormatDlg::showDims()
{
    // Shows the first Dims size boxes and hides the rest.
    for (int k = 0; k < MaxDisplayDims; ++k) DimSize[static_cast<std::size_t>(k)]->setVisible(k < Dims->value());
}

void TFormatDlg::load()
{
    // The history is refilled each time, so the drop-down shows entries added by other dialogs.
    Expression->clear();
    for (const std::string& h : ctx_.History.Items()) Expression->addItem(q(h));
    // For an index outside the watch list, the dialog keeps its defaults and shows no lookup.
    if (watch_ < 0 || static_cast<std::size_t>(watch_) >= ctx_.Watches.size()) return;
    const TWatchInfo& w = (ctx_.Watches)[static_cast<std::size_t>(watch_)];
    Expression->setEditText(q(w.VarText));
    TVarFormat f = w.UserFormat;
    Custom->setChecked(w.CustomFormat);
    // Set directly as well, because setChecked emits toggled only when the state actually changes.
    Force->setEnabled(w.CustomFormat);
    // With no matching display type, "Integer", the first item, stays selected.
    for (int k = 0; k < 5; ++k)
        if (kDisplayAs[k] == f.DisplayType) DisplayAs->setCurrentIndex(k);
    IntegerFormat->setCurrentIndex(f.Radix);
    RealFormat->setCurrentIndex(f.RealFormat);
    Digits->setValue(f.Digits);
    Force->setChecked(f.ForcedArray);
    // The stored list's length is clamped to 1 .. MaxDisplayDims, so an empty list shows one
    // dimension.
    Dims->setValue(std::clamp<int>(static_cast<int>(f.DisplayDims.size()), 1, MaxDisplayDims));
    // Copies as many sizes as both the format and the boxes allow.
    for (std::size_t k = 0; k < f.DisplayDims.size() && k < DimSize.size(); ++k) DimSize[k]->setValue(f.DisplayDims[k]);
    showDims();
    ShowLookup();
}

void TFormatDlg::write()
{
    if (watch_ < 0 || static_cast<std::size_t>(watch_) >= ctx_.Watches.size()) return;
    TWatchInfo& w = (ctx_.Watches)[static_cast<std::size_t>(watch_)];
    w.VarText = s(Expression->currentText());
    w.CustomFormat = Custom->isChecked();
    // Indexes are clamped, so a combo with no current item (-1) stores the first value.
    w.UserFormat.DisplayType = kDisplayAs[std::clamp(DisplayAs->currentIndex(), 0, 4)];
    w.UserFormat.Digits = Digits->value();
    w.UserFormat.Radix = static_cast<TIntegerFormat>(std::clamp(IntegerFormat->currentIndex(), 0, 3));
    w.UserFormat.RealFormat = static_cast<TRealFormat>(std::clamp(RealFormat->currentIndex(), 0, 3));
    w.UserFormat.ForcedArray = Force->isChecked();
    w.UserFormat.DisplayDims.clear();
    // Only the first Dims sizes are stored; example: with Dims 2, the third box's value is dropped
    // even if it was set.
    for (int k = 0; k < Dims->value(); ++k) w.UserFormat.DisplayDims.push_back(DimSize[static_cast<std::size_t>(k)]->value());
}

void TFormatDlg::ShowLookup()
{
    if (watch_ < 0 || static_cast<std::size_t>(watch_) >= ctx_.Watches.size()) return;
    const TWatchInfo& w = (ctx_.Watches)[static_cast<std::size_t>(watch_)];
    TVariableInfo info;
    if (LookupVariable(ctx_, w.VarText, w.Filename, w.Line, info) != lrFound) {
        // Every property label shows "Lookup Failure" when the expression is not found here.
        for (QLabel* l : Props) l->setText("Lookup Failure");
        return;
    }
    // The scope is the variable's first and last PC in hex, separated by a space.
    const std::string texts[] = {withIndices(info),
                                 typeName(info.VarType),
                                 info.ProcName,
                                 std::to_string(info.Level),
                                 std::to_string(info.Offset),
                                 Hex8(frameAddress(info)),
                                 Hex8(info.BeginPC) + " " + Hex8(info.EndPC)};
    // texts has seven entries, one for each label created in the constructor.
    for (std::size_t k = 0; k < Props.size(); ++k) Props[k]->setText(q(texts[k]));
}

void TFormatDlg::Apply()
{
    // The watch is written first so that OnApply, which refreshes the panel, sees the new values.
    write();
    if (OnApply) OnApply();
    const std::string text = s(Expression->currentText());
    ctx_.AddHistory(text);
    // Signals are blocked while the combo is refilled, and the typed text is restored after
    // clear() wiped it.
    Expression->blockSignals(true);
    Expression->clear();
    for (const std::string& h : ctx_.History.Items()) Expression->addItem(q(h));
    Expression->setEditText(q(text));
    Expression->blockSignals(false);
    // The properties are looked up again, since the expression may have changed.
    ShowLookup();
}

void TFormatDlg::CloseClick()
{
    // Close also saves the edits and adds the expression to the history.
    write();
    if (OnApply) OnApply();
    ctx_.AddHistory(s(Expression->currentText()));
    close();
}

// Opens a non-modal properties dialog for watch index Watch; it deletes itself when closed.
TFormatDlg* DoWatchFormat(TWatchContext& Context, int Watch, QWidget* parent, std::function<void()> OnApply)
{
    auto* d = new TFormatDlg(Context, Watch, parent);
    d->OnApply = std::move(OnApply);
    d->show();
    d->raise();
    return d;
}

// ---------------------------------------------------------------------------
// Modify Variable

TModifyDlg::TModifyDlg(const TVariableInfo& Info, const TModifyTarget& Target, QWidget* parent)
    : QDialog(parent), target_(Target)
{
    setObjectName("ModifyDlg");
    setWindowTitle("Modify Variable");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow("Procedure", new QLabel(q(Info.ProcName), this));
    form->addRow("Variable", new QLabel(q(withIndices(Info)), this));
    form->addRow("Type", new QLabel(typeName(Info.VarType), this));
    form->addRow("Level", new QLabel(QString::number(Info.Level), this));
    form->addRow("Offset", new QLabel(QString::number(Info.Offset), this));
    form->addRow("Address", new QLabel(q(Target.AddressText), this));
    form->addRow("Value", new QLabel(q(Target.Current), this));
    switch (Target.Type) {
    case dsCharString:
    case dsString:
        NewText = new QLineEdit(this);
        // A char takes one character; a string takes at most its current length, for example up to
        // 3 for "abc".
        NewText->setMaxLength(Target.Type == dsCharString ? 1 : std::max<int>(static_cast<int>(Target.Current.size()), 0));
        // Only a string starts with its current text; a char starts empty.
        if (Target.Type == dsString) NewText->setText(q(Target.Current));
        form->addRow("New Value", NewText);
        break;
    case dsReal:
        NewReal = new QDoubleSpinBox(this);
        NewReal->setDecimals(Target.Digits);
        NewReal->setRange(-DBL_MAX, DBL_MAX);
        NewReal->setValue(Target.RealValue);
        // shownReal_ is the value after the spin box rounded it to its decimals, so WriteValue can
        // tell whether the user changed it.
        shownReal_ = NewReal->value();
        form->addRow("New Value", NewReal);
        break;
    default: {
        NewValue = new QSpinBox(this);
        // A byte is limited to 0..255, any other type to the full 32-bit range.
        if (Target.Type == dsByte) NewValue->setRange(0, 255);
        else NewValue->setRange(INT32_MIN, INT32_MAX);
        NewValue->setValue(Target.IntValue);
        NewChar = new QLineEdit(this);
        NewChar->setMaxLength(1);
        form->addRow("New Value", NewValue);
        form->addRow("New Char", NewChar);
        // The number shows the character of its low byte; a typed character sets the number.
        auto fromNumber = [this](int v) {
            // Signals are blocked so that setting the character cannot feed back into the number.
            NewChar->blockSignals(true);
            // Example: 321 is 0x141, whose low byte 0x41 shows as 'A'.
            NewChar->setText(QString(QChar(static_cast<char16_t>(v & 0xFF))));
            NewChar->blockSignals(false);
        };
        fromNumber(NewValue->value());
        connect(NewValue, &QSpinBox::valueChanged, this, fromNumber);
        connect(NewChar, &QLineEdit::textEdited, this, [this](const QString& t) {
            NewValue->blockSignals(true);
            // An empty field sets 0; otherwise the low byte of the first character's code is used.
            NewValue->setValue(t.isEmpty() ? 0 : t.at(0).unicode() & 0xFF);
            NewValue->blockSignals(false);
        });
        break;
    }
    }
    layout->addLayout(form);
    // The status line is empty unless the target is not accessible.
    Status = new QLabel(" Status: " + QString(Target.Accessible ? "" : "Access Error"), this);
    Status->setStyleSheet("color: red;");
    layout->addWidget(Status);
    auto* br = new QHBoxLayout;
    br->addStretch(1);
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    ok->setDefault(true);
    br->addWidget(ok);
    br->addWidget(cancel);
    layout->addLayout(br);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The dialog's type decides the writer; any type not listed is written as an integer.
bool TModifyDlg::WriteValue()
{
    switch (target_.Type) {
    case dsCharString: return ModifyChar(target_, s(NewText->text()));
    case dsString: return ModifyString(target_, s(NewText->text()));
    // The third argument tells whether the value differs from the one first shown, so an unchanged
    // real is flagged as such.
    case dsReal: return ModifyReal(target_, NewReal->value(), NewReal->value() != shownReal_);
    case dsByte: return ModifyByte(target_, static_cast<std::uint8_t>(NewValue->value()));
    default: return ModifyInteger(target_, NewValue->value());
    }
}

// Prepares the target, warns and stops on a refusal, runs the modal dialog, writes the value on OK
// and then lets the context react through AfterModify; true only when a value was written.
bool DoModifyVariable(TWatchContext& Context, const TVariableInfo& Info, const TVarFormat& Format, QWidget* parent)
{
    const TModifyTarget target = PrepareModify(Info, Format);
    if (!target.Refusal.empty()) {
        warn(target.Refusal, "Modify Variable");
        return false;
    }
    TModifyDlg d(Info, target, parent);
    if (d.exec() != QDialog::Accepted) return false;
    if (!d.WriteValue()) {
        warn("Cannot modify - Inaccessibe.", "Modify Variable");
        return false;
    }
    if (Context.AfterModify) Context.AfterModify(Info);
    return true;
}

// ---------------------------------------------------------------------------
// Watch Variables / Program Structure

namespace {
// Item data roles above Qt::UserRole store each node's procedure index, symbol index and its
// component and type-definition flags.
enum { kProcRole = Qt::UserRole + 1, kSymbolRole, kComponentRole, kTypeDefRole };
}

TVariableDlg::TVariableDlg(TWatchContext& Context, bool WatchMode, QWidget* parent)
    : QDialog(parent), ctx_(Context), watchMode_(WatchMode)
{
    // One dialog serves both uses: watch mode adds tick boxes and OK; structure mode only browses.
    setObjectName(WatchMode ? "VariableDlg" : "StructureDlg");
    setWindowTitle(WatchMode ? "Watch Variables" : "Program Structure");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(420, 520);
    auto* layout = new QVBoxLayout(this);
    Tree = new QTreeWidget(this);
    Tree->setHeaderHidden(true);
    // Several nodes can be selected at once, for "Tick Selected".
    Tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(Tree, 1);
    auto* status = new QGridLayout;
    int n = 0;
    // Labels go two pairs to a row: n / 2 picks the row and (n % 2) * 2 the column; example: n = 5
    // (" Level:") is row 2, column 2, with its value in column 3.
    for (const char* t : {" Scope:", " Proc:", " File:", " Name:", " Type:", " Level:", " Offset:"}) {
        status->addWidget(new QLabel(t, this), n / 2, (n % 2) * 2);
        auto* l = new QLabel(this);
        Status.push_back(l);
        status->addWidget(l, n / 2, (n % 2) * 2 + 1);
        ++n;
    }
    Procs = new QLabel(this);
    Variables = new QLabel(this);
    status->addWidget(new QLabel(" Procs:", this), 4, 0);
    status->addWidget(Procs, 4, 1);
    status->addWidget(new QLabel(" Variables:", this), 4, 2);
    status->addWidget(Variables, 4, 3);
    layout->addLayout(status);
    ShowVariables = new QCheckBox("Show Variables", this);
    ShowVariables->setChecked(true);
    // The check box exists only for browsing; watch mode always loads variables.
    ShowVariables->setVisible(!WatchMode);
    connect(ShowVariables, &QCheckBox::toggled, this, [this] { LoadVariables(); });
    layout->addWidget(ShowVariables);
    auto* br = new QHBoxLayout;
    // Each button's object name is its caption.
    auto button = [&](const QString& text, std::function<void()> fn) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(text);
        connect(b, &QPushButton::clicked, this, std::move(fn));
        br->addWidget(b);
        return b;
    };
    if (WatchMode) {
        button("Tick All", [this] { TickAll(true); });
        button("Untick All", [this] { TickAll(false); });
        button("Tick Selected", [this] { TickSelected(true); });
        button("Untick Selected", [this] { TickSelected(false); });
    }
    // The find dialog is created on first use and reused; its match-case box is hidden because
    // FindNode ignores case.
    button("Search", [this] {
        if (!find_) {
            find_ = new TFindDialog(this);
            find_->matchCase->hide();
            find_->OnFind = [this](const std::string& t, bool down, bool whole, bool) {
                // A beep signals that nothing was found.
                if (!FindNode(t, down, whole)) QApplication::beep();
            };
        }
        // Each Search opens searching downward.
        find_->down->setChecked(true);
        find_->show();
        find_->raise();
    });
    button("Collapse Tree", [this] { Tree->collapseAll(); });
    button("Expand Tree", [this] { Tree->expandAll(); });
    layout->addLayout(br);
    auto* br2 = new QHBoxLayout;
    br2->addStretch(1);
    if (WatchMode) {
        auto* ok = new QPushButton("OK", this);
        ok->setObjectName("OK");
        connect(ok, &QPushButton::clicked, this, [this] { OkClick(); });
        br2->addWidget(ok);
    }
    auto* cancel = new QPushButton(WatchMode ? "Cancel" : "Close", this);
    cancel->setObjectName(cancel->text());
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    br2->addWidget(cancel);
    layout->addLayout(br2);

    connect(Tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* i) { nodeClicked(i); });
    connect(Tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* i) {
        // A negative symbol index stands for a procedure node, which shows the procedure's own
        // source position.
        const int p = i->data(0, kProcRole).toInt(), sym = i->data(0, kSymbolRole).toInt();
        const TSymbolDump& d = ctx_.Map->Dump;
        if (p < 0 || static_cast<std::size_t>(p) >= d.size()) return;
        const TProcItem& proc = d[static_cast<std::size_t>(p)];
        const TSourceInfo& where = sym >= 0 && static_cast<std::size_t>(sym) < proc.Symbols.size()
                                       ? proc.Symbols[static_cast<std::size_t>(sym)].SourceInfo
                                       : proc.SourceInfo;
        // Watch mode uses the context's handler, structure mode this dialog's own ShowDeclaration.
        auto show = watchMode_ ? ctx_.ShowDeclaration : ShowDeclaration;
        // An empty file name is shown as "Main".
        if (show) show(where.Filename.empty() ? "Main" : where.Filename, where.Line);
    });
    // Ticking a procedure node ticks or unticks its symbols.
    connect(Tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* i, int) {
        // ticking_ suppresses this during bulk changes and while it sets the children itself; only
        // procedure nodes (negative symbol index) pass their state on.
        if (ticking_ || i->data(0, kSymbolRole).toInt() >= 0) return;
        ticking_ = true;
        // Only symbol children that are not type definitions take the procedure's state.
        for (int k = 0; k < i->childCount(); ++k)
            if (i->child(k)->data(0, kSymbolRole).toInt() >= 0 && !i->child(k)->data(0, kTypeDefRole).toBool())
                i->child(k)->setCheckState(0, i->checkState(0));
        ticking_ = false;
    });
}

void TVariableDlg::fill(QTreeWidgetItem* parent, const TVarTreeNode& node)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(Tree);
    item->setText(0, q(node.Text));
    item->setData(0, kProcRole, node.ProcIndex);
    item->setData(0, kSymbolRole, node.SymbolIndex);
    item->setData(0, kComponentRole, node.Component);
    item->setData(0, kTypeDefRole, node.TypeDef);
    // A type definition is shown in the tree but is no variable: no tick.
    if (watchMode_ && !node.Component && !node.TypeDef) item->setCheckState(0, Qt::Unchecked);
    for (const TVarTreeNode& c : node.Children) fill(item, c);
}

void TVariableDlg::LoadVariables()
{
    // ticking_ stays true while the tree is rebuilt, so the itemChanged handler ignores the new
    // items.
    ticking_ = true;
    Tree->clear();
    int procs = 0, vars = 0;
    // The namespace-qualified call reaches the free function that builds the nodes, not this
    // member; watch mode always includes variables.
    for (const TVarTreeNode& n : atov::LoadVariables(*ctx_.Map, watchMode_ || ShowVariables->isChecked(), &procs, &vars))
        fill(nullptr, n);
    Procs->setText(QString::number(procs));
    Variables->setText(QString::number(vars));
    // Only the top level is opened.
    Tree->expandToDepth(0);
    ticking_ = false;
    // The ticks are restored from the current watches once the tree exists.
    if (watchMode_) RefreshTicks();
}

void TVariableDlg::DoVariableDlg()
{
    LoadVariables();
    show();
    raise();
}

void TVariableDlg::nodeClicked(QTreeWidgetItem* item)
{
    TVarTreeNode n;
    // Only the procedure and symbol indices are needed for NodeStatus.
    n.ProcIndex = item->data(0, kProcRole).toInt();
    n.SymbolIndex = item->data(0, kSymbolRole).toInt();
    const TNodeStatus st = NodeStatus(*ctx_.Map, n);
    const std::string texts[] = {st.Scope, st.Proc, st.File, st.Name, st.Type, st.Level, st.Offset};
    // The texts follow the order of the status captions.
    for (std::size_t k = 0; k < Status.size(); ++k) Status[k]->setText(q(texts[k]));
}

namespace {
// Calls fn on every item below (and including) item, in display order.
void forEachItem(QTreeWidgetItem* item, const std::function<void(QTreeWidgetItem*)>& fn)
{
    fn(item);
    for (int k = 0; k < item->childCount(); ++k) forEachItem(item->child(k), fn);
}
void forEachItem(QTreeWidget* tree, const std::function<void(QTreeWidgetItem*)>& fn)
{
    for (int k = 0; k < tree->topLevelItemCount(); ++k) forEachItem(tree->topLevelItem(k), fn);
}
// A node counts as a symbol when it has a symbol index and is neither a component nor a type
// definition.
bool isSymbol(QTreeWidgetItem* i)
{
    return i->data(0, kSymbolRole).toInt() >= 0 && !i->data(0, kComponentRole).toBool() &&
           !i->data(0, kTypeDefRole).toBool();
}
} // namespace

void TVariableDlg::TickAll(bool On)
{
    ticking_ = true;
    forEachItem(Tree, [On](QTreeWidgetItem* i) {
        // Procedure nodes are always unticked; components are left as they are.
        if (isSymbol(i)) i->setCheckState(0, On ? Qt::Checked : Qt::Unchecked);
        else if (!i->data(0, kComponentRole).toBool() && i->data(0, kSymbolRole).toInt() < 0)
            i->setCheckState(0, Qt::Unchecked);
    });
    ticking_ = false;
}

void TVariableDlg::TickSelected(bool On)
{
    ticking_ = true;
    for (QTreeWidgetItem* i : Tree->selectedItems())
        if (isSymbol(i)) i->setCheckState(0, On ? Qt::Checked : Qt::Unchecked);
    ticking_ = false;
}

// Ticks every symbol node whose "Procedure.Symbol" name matches Name ignoring case; File is not
// used.
void TVariableDlg::Tick(const std::string& File, const std::string& Name, bool On)
{
    (void)File;
    ticking_ = true;
    const TSymbolDump& d = ctx_.Map->Dump;
    forEachItem(Tree, [&](QTreeWidgetItem* i) {
        if (!isSymbol(i)) return;
        const int p = i->data(0, kProcRole).toInt(), sym = i->data(0, kSymbolRole).toInt();
        if (p < 0 || static_cast<std::size_t>(p) >= d.size()) return;
        const TProcItem& proc = d[static_cast<std::size_t>(p)];
        if (static_cast<std::size_t>(sym) >= proc.Symbols.size()) return;
        // Example: procedure "Main" with symbol "Count" matches "main.count".
        if (sameName(proc.ProcName + "." + proc.Symbols[static_cast<std::size_t>(sym)].Name, Name))
            i->setCheckState(0, On ? Qt::Checked : Qt::Unchecked);
    });
    ticking_ = false;
}

void TVariableDlg::RefreshTicks()
{
    // Only watch mode has tick boxes, and nothing is done before the tree is loaded.
    if (!watchMode_ || Tree->topLevelItemCount() == 0) return;
    TickAll(false);
    for (const TWatchInfo& w : ctx_.Watches) {
        TVariableInfo info;
        // A watch ticks its root variable from SplitWatchText, so a watch of an element or
        // component still ticks the whole variable's node.
        if (LookupVariable(ctx_, w.VarText, w.Filename, w.Line, info) == lrFound)
            Tick(info.Filename, info.ProcName + "." + SplitWatchText(w.VarText).Root, true);
    }
}

void TVariableDlg::OkClick()
{
    const TSymbolDump& d = ctx_.Map->Dump;
    // The ticked symbols, each a (procedure, symbol) pair.
    std::vector<std::pair<int, int>> ticked;
    forEachItem(Tree, [&](QTreeWidgetItem* i) {
        if (isSymbol(i) && i->checkState(0) == Qt::Checked)
            ticked.push_back({i->data(0, kProcRole).toInt(), i->data(0, kSymbolRole).toInt()});
    });
    // covered[t] becomes true when an existing watch already stands for ticked symbol t.
    std::vector<bool> covered(ticked.size(), false);
    WatchArray& watches = ctx_.Watches;
    // Watches of elements and components stay; a whole variable's watch stays
    // when its node is still ticked.
    for (std::size_t k = watches.size(); k-- > 0;) {
        // Walking from the end lets DeleteWatchItem remove entries without shifting those still to
        // visit.
        const TWatchInfo& w = watches[k];
        const TParsedWatch pw = SplitWatchText(w.VarText);
        // Watches of elements or components are never deleted here.
        if (pw.HasIndices || !pw.Component.empty()) continue;
        TVariableInfo info;
        bool keep = false;
        if (LookupVariable(ctx_, w.VarText, w.Filename, w.Line, info) == lrFound)
            for (std::size_t t = 0; t < ticked.size(); ++t) {
                const TProcItem& p = d[static_cast<std::size_t>(ticked[t].first)];
                // A match needs the same procedure name and the same root name, ignoring case.
                if (p.ProcName == info.ProcName &&
                    sameName(p.Symbols[static_cast<std::size_t>(ticked[t].second)].Name, pw.Root)) {
                    keep = true;
                    covered[t] = true;
                }
            }
        if (!keep) DeleteWatchItem(watches, static_cast<int>(k));
    }
    // Each ticked symbol without a watch becomes a new one, at the symbol's line in its
    // procedure's file, or "Main" when that is empty.
    for (std::size_t t = 0; t < ticked.size(); ++t) {
        if (covered[t]) continue;
        const TProcItem& p = d[static_cast<std::size_t>(ticked[t].first)];
        const TSymbolItem& sym = p.Symbols[static_cast<std::size_t>(ticked[t].second)];
        const std::string file = p.SourceInfo.Filename.empty() ? "Main" : p.SourceInfo.Filename;
        SetWatchItem(ctx_, watches, sym.Name, file, sym.SourceInfo.Line);
    }
    // The panel then refreshes its grid and the ticks.
    if (OnWatchesChanged) OnWatchesChanged();
    close();
}

// Flattens the tree in display order and searches from the item after the current one, up or down,
// without wrapping; true when a node was found and made current.
bool TVariableDlg::FindNode(const std::string& Text, bool Down, bool WholeWord)
{
    std::vector<QTreeWidgetItem*> items;
    forEachItem(Tree, [&](QTreeWidgetItem* i) { items.push_back(i); });
    if (items.empty() || Text.empty()) return false;
    const int n = static_cast<int>(items.size());
    int start = -1;
    for (int k = 0; k < n; ++k)
        if (items[static_cast<std::size_t>(k)] == Tree->currentItem()) start = k;
    // Matching ignores case; with WholeWord, each occurrence is tried until one has no letter,
    // digit or underscore on either side. Example: "count" fails in "count2" but passes in
    // "a.count".
    auto matches = [&](const std::string& t) {
        std::string lt = t, lx = Text;
        for (char& c : lt) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : lx) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (std::size_t p = lt.find(lx); p != std::string::npos; p = lt.find(lx, p + 1)) {
            if (!WholeWord) return true;
            auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
            const bool left = p == 0 || !ident(lt[p - 1]);
            const bool right = p + lx.size() >= lt.size() || !ident(lt[p + lx.size()]);
            if (left && right) return true;
        }
        return false;
    };
    for (int step = 1; step <= n; ++step) {
        // With no current item (start -1) a downward search begins at the first node, and an
        // upward one stops at once.
        const int k = Down ? (start + step) : (start - step);
        if (k < 0 || k >= n) break;
        QTreeWidgetItem* i = items[static_cast<std::size_t>(k)];
        if (matches(s(i->text(0)))) {
            Tree->setCurrentItem(i);
            Tree->scrollToItem(i);
            // The status labels are updated as for a click.
            nodeClicked(i);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Expanded Variable Display

TExpandedDisDlg::TExpandedDisDlg(TWatchContext& Context, QWidget* parent) : QDialog(parent), ctx_(Context)
{
    setObjectName("ExpandedDisDlg");
    setWindowTitle("Expanded Variable Display");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(520, 320);
    auto* layout = new QVBoxLayout(this);
    Info = new QLabel(this);
    layout->addWidget(Info);
    Memo = new QPlainTextEdit(this);
    Memo->setReadOnly(true);
    Memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(Memo, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Offset", this));
    Offset = new QSpinBox(this);
    Offset->setRange(0, 214783647);
    row->addWidget(Offset);
    auto* reset = new QPushButton("Reset", this);
    row->addWidget(reset);
    row->addStretch(1);
    layout->addLayout(row);
    // Every offset change redraws the memo; Reset sets 0, which redraws only when the offset was
    // not already 0.
    connect(Offset, &QSpinBox::valueChanged, this, [this] { UpdateVariableDisplay(); });
    connect(reset, &QPushButton::clicked, this, [this] { Offset->setValue(0); });
}

void TExpandedDisDlg::UpdateVariableDisplay()
{
    const WatchArray& w = ctx_.Watches;
    // With no selection, or no SelectedWatch callback, the first watch is shown.
    int i = SelectedWatch ? SelectedWatch() : -1;
    if (i < 0) i = 0;
    // An empty watch list leaves only the "Variable: " caption.
    if (static_cast<std::size_t>(i) >= w.size()) {
        Info->setText("Variable: ");
        Memo->clear();
        return;
    }
    const TWatchInfo& watch = w[static_cast<std::size_t>(i)];
    TVariableInfo info;
    const bool found = LookupVariable(ctx_, watch.VarText, watch.Filename, watch.Line, info) == lrFound;
    std::string text = "Variable: " + watch.VarText;
    // When the lookup fails, info keeps its defaults, so only a custom format gives real
    // dimensions.
    const TVarFormat& f = watch.CustomFormat ? watch.UserFormat : info.DefFormat;
    // The dimensions are shown for indexed variables and for forced arrays.
    if (info.HasIndices || f.ForcedArray) {
        text += " Dims: (";
        for (std::size_t k = 0; k < f.DisplayDims.size(); ++k) text += (k ? "," : "") + std::to_string(f.DisplayDims[k]);
        text += ")";
    }
    if (!found) text += " - (Not Defined)";
    Info->setText(q(text));
    // GetWatchValue takes the offset from the spin box, so long values can be viewed from further
    // in.
    Memo->setPlainText(q(GetWatchValue(ctx_, watch, Offset->value())));
}

// ---------------------------------------------------------------------------

TStructsDlg::TStructsDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("StructsDlg");
    setWindowTitle("Structs");
    resize(760, 420);
    auto* layout = new QVBoxLayout(this);
    Model = new TRowsGridModel(this);
    auto* grid = textGrid(Model, this);
    // Single cells are selected here instead of whole rows.
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    layout->addWidget(grid, 1);
    auto* close = new QPushButton("Close", this);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(close);
    layout->addLayout(row);
}

void TStructsDlg::Show(const TStructsTable& Table)
{
    // The table's first row is left out and the header comes from TStructsTable::Header(); an
    // empty table gives no rows.
    std::vector<TGridRow> rows(Table.Rows().begin() + (Table.Rows().empty() ? 0 : 1), Table.Rows().end());
    Model->SetRows(TStructsTable::Header(), std::move(rows));
    show();
    raise();
}

TDebugConfigDlg::TDebugConfigDlg(int DigitsValue, int RealFormatValue, QWidget* parent) : QDialog(parent)
{
    setObjectName("DebugConfigDlg");
    setWindowTitle("Debugger Options");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Mouse Over Format", this);
    auto* gl = new QVBoxLayout(group);
    auto* dr = new QHBoxLayout;
    dr->addWidget(new QLabel("Digits", group));
    Digits = new QSpinBox(group);
    Digits->setRange(0, 18);
    Digits->setValue(DigitsValue);
    dr->addWidget(Digits);
    dr->addStretch(1);
    gl->addLayout(dr);
    auto* rf = new QGroupBox("Real Format", group);
    auto* rl = new QVBoxLayout(rf);
    for (const char* t : {"Fixed", "Scientific", "Engineering"}) {
        auto* b = new QRadioButton(t, rf);
        Formats.push_back(b);
        rl->addWidget(b);
    }
    // The stored value is clamped to a button index; example: 5 selects "Engineering".
    Formats[static_cast<std::size_t>(std::clamp(RealFormatValue, 0, 2))]->setChecked(true);
    gl->addWidget(rf);
    layout->addWidget(group);
    auto* br = new QHBoxLayout;
    br->addStretch(1);
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    br->addWidget(ok);
    br->addWidget(cancel);
    layout->addLayout(br);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Returns the checked button's index, or 0 when none is checked.
int TDebugConfigDlg::RealFormat() const
{
    for (std::size_t k = 0; k < Formats.size(); ++k)
        if (Formats[k]->isChecked()) return static_cast<int>(k);
    return 0;
}

// ---------------------------------------------------------------------------

TVariablesPanel::TVariablesPanel(const TWatchTarget& Target, QWidget* parent) : QWidget(parent), target_(Target)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    model_ = new TRowsGridModel(this);
    grid_ = textGrid(model_, this);
    grid_->setObjectName("SymbolGrid");
    layout->addWidget(grid_, 1);
    auto* menu = new QMenu(this);
    connect(menu->addAction("Copy"), &QAction::triggered, this, [this] { Copy(); });
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& p) { menu->exec(grid_->viewport()->mapToGlobal(p)); });
    // Starts with the header and no rows.
    Clear();
}

void TVariablesPanel::Clear() { model_->SetRows(VariablesGridHeader(), {}); }

void TVariablesPanel::ShowVarsInScope()
{
    model_->SetRows(VariablesGridHeader(), atov::ShowVarsInScope(target_));
    // Widths are measured in digit widths: 5, 9 and 12 digits plus 8 pixels each.
    const int digit = grid_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    grid_->setColumnWidth(0, digit * 5 + 8);
    grid_->setColumnWidth(1, digit * 9 + 8);
    grid_->setColumnWidth(2, digit * 12 + 8);
}

// Copies the header and all rows as text to the clipboard.
void TVariablesPanel::Copy() { clipboard().setText(GridText(model_->Header(), model_->Rows())); }

} // namespace atov
