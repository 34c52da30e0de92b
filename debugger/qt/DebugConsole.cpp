/*
 * Builds the debugger's window and connects it to a TDebugSession that drives a TRuntimeMachine
 * wrapped around the caller's Machine and console. The window has two tool rows and a vertical
 * splitter of three bands: watches and breakpoints beside the source views; stack, I2L listing and
 * FPU flags; memory, heap, variables and the display vector. DoDebugConsole must run first to
 * compile, load, disassemble and open a session before any step command does anything. Commands go
 * through command(), which times each one and wraps it in OnRunStart/OnRunEnd. The session reports
 * back through ShowExecuteHighlight, HandleProgramState and the other Show methods, which move row
 * marks and gutter arrows and refresh the grids. The watch context is shared state read by the
 * watch panel, the variables panel, breakpoint conditions and data breakpoints.
 */
#include "debugger/qt/DebugConsole.h"

#include "compiler/CodeMap.h"
#include "compiler/Disasm.h"
#include "console/ConsoleWindow.h"
#include "debugger/BreakConditions.h"
#include "debugger/CodeMapLookup.h"
#include "debugger/DebugTexts.h"
#include "debugger/qt/DebugGrids.h"
#include "debugger/Expressions.h"
#include "debugger/Watches.h"
#include "debugger/qt/HeapPanel.h"
#include "debugger/qt/InspectWindows.h"
#include "debugger/qt/SystemDialog.h"
#include "debugger/qt/WatchViews.h"
#include "ide/editor/qt/FindDialog.h"
#include "ide/editor/qt/HintWindow.h"
#include "ide/editor/qt/ScrollEditor.h"
#include "platform/CodePage.h"
#include "platform/UiServices.h"
#include "debugger/VariableLookup.h"
#include "runtime/I2LLoader.h"
#include "runtime/RunSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace atov {

namespace {

// Row-mark colour for breakpoint rows in the "Breaks" group, used when a view opens, when a
// breakpoint is toggled, and when the execution row is marked.
constexpr std::uint32_t kBreakColour = 0x0000FF;   // red (0x00BBGGRR)
// The execution point's row mark. Marks are mixed into the text by an
// inverting raster mode: on a light page the row's text comes out as the
// mark's inverse, on a dark one the background does. Navy would turn the text
// pale yellow on white; its inverse gives navy text there instead.
constexpr std::uint32_t kNavy = 0x800000;
std::uint32_t executeColour(const TScrollEditor* View)
{
    // The page colour decides which mark gives readable text, because marks are mixed in by
    // inversion.
    const QColor page = colorFromRef(View->Color);
    // A page counts as light when the mean of its three channels is above one half; white averages
    // 1.0 and black 0.0.
    const bool light = (page.redF() + page.greenF() + page.blueF()) / 3.0 > 0.5;
    // On a light page the mark is navy's 24-bit complement, 0x7FFFFF, which inverts back to navy
    // text; on a dark page it is navy itself.
    return light ? (~kNavy & 0xFFFFFF) : kNavy;
}

QTableView* grid(QAbstractItemModel* model, QWidget* parent)
{
    // Every grid in the window is made here: fixed font, no row header, one selectable cell, and
    // the last column stretched to the edge.
    auto* v = new QTableView(parent);
    v->setModel(model);
    v->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    v->verticalHeader()->hide();
    // Rows are one font line plus 4 pixels, so a grid's height per row follows the system fixed
    // font.
    v->verticalHeader()->setDefaultSectionSize(v->fontMetrics().height() + 4);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->horizontalHeader()->setStretchLastSection(true);
    // Columns as wide as their titles, and the grid wide enough for them all.
    v->resizeColumnsToContents();
    // The minimum width is both frame edges, a vertical scroll bar, 4 spare pixels and then every
    // column's content width, so no column starts clipped; for example, a 1-pixel frame and a
    // 15-pixel bar give 21 before any columns.
    int width = 2 * v->frameWidth() + v->verticalScrollBar()->sizeHint().width() + 4;
    for (int c = 0; c < model->columnCount(); ++c) width += v->columnWidth(c);
    v->setMinimumWidth(width);
    return v;
}

// Sizes a grid's columns to their titles and contents; where that is wider
// than the grid, the Giving columns (in order) narrow down to their cells'
// contents, their titles elided, before a scroll bar appears.
void FitColumns(QTableView* v, const std::vector<int>& Giving)
{
    // Each column's natural width is worked out first, then the excess over the viewport is taken
    // from the giving columns in turn, and finally all widths are applied at once.
    QHeaderView* h = v->horizontalHeader();
    const QAbstractItemView* cells = v; // its cells' widths
    const int n = v->model()->columnCount();
    std::vector<int> natural(static_cast<std::size_t>(n));
    int need = 0;
    for (int c = 0; c < n; ++c) {
        // A column's natural width is the larger of its header hint and its widest cell, so
        // neither the title nor the contents is cut at this stage.
        natural[static_cast<std::size_t>(c)] = std::max(h->sectionSizeHint(c), cells->sizeHintForColumn(c));
        need += natural[static_cast<std::size_t>(c)];
    }
    // Four extra pixels keep the stretched last column from pushing a scroll bar; for example,
    // natural widths summing to 500 in a 450-pixel viewport leave an excess of 54.
    int excess = need + 4 - v->viewport()->width(); // a little room for the stretched last column
    // No giving column goes narrower than five digits plus 8 pixels, even when its cells are
    // narrower.
    const int least = v->fontMetrics().horizontalAdvance("00000") + 8;
    for (int c : Giving) {
        if (excess <= 0) break;
        int& w = natural[static_cast<std::size_t>(c)];
        // The floor is never below the column's cells, so a column gives up only the part of its
        // width that its title alone needed, and the title is elided.
        const int floor = std::max(least, cells->sizeHintForColumn(c));
        // For example, w = 120, floor = 60 and excess = 54 give a cut of 54, leaving the column at
        // 66 and the excess at 0, so later giving columns keep their widths. Excess left after
        // every giving column is left over for the scroll bar.
        const int cut = std::min(excess, std::max(0, w - floor));
        w -= cut;
        excess -= cut;
    }
    for (int c = 0; c < n; ++c) v->setColumnWidth(c, natural[static_cast<std::size_t>(c)]);
}

// Fits a grid's columns whenever its width, font or contents change.
class TColumnFitter : public QObject {
public:
    // Parented to the view so it is deleted with it. It watches the view for font changes and the
    // viewport for resizes, and it follows only the model the view has at construction.
    TColumnFitter(QTableView* View, std::vector<int> Giving) : QObject(View), view_(View), giving_(std::move(Giving))
    {
        View->installEventFilter(this);
        View->viewport()->installEventFilter(this);
        connect(View->model(), &QAbstractItemModel::modelReset, this, [this] { FitColumns(view_, giving_); });
        connect(View->model(), &QAbstractItemModel::dataChanged, this, [this] { FitColumns(view_, giving_); });
    }
    // Returns false in every case so the view still handles its own resize and font events.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Resize || e->type() == QEvent::FontChange) FitColumns(view_, giving_);
        return false;
    }

private:
    QTableView* view_;
    std::vector<int> giving_;
};

// The memory grid's ASCII column: the characters 3 pixels in, and on the
// current row a red box, drawn inverting, around the current byte's character.
class TAsciiDelegate : public QStyledItemDelegate {
public:
    // Parented to the memory grid; the grid is kept to read its current index, font and style.
    TAsciiDelegate(QTableView* view) : QStyledItemDelegate(view), view_(view) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Every column except the ASCII column (17) paints in the standard way.
        if (index.column() != 17) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        // The cell's background and selection are drawn by the style with the text removed, so the
        // text can be placed at exactly 3 pixels, which the press handler in eventFilter assumes.
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QString text = o.text;
        o.text.clear();
        view_->style()->drawControl(QStyle::CE_ItemViewItem, &o, p, view_);
        p->save();
        p->setFont(view_->font());
        p->setPen(o.palette.color(o.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        const QRect r = option.rect;
        p->drawText(r.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
        const QModelIndex cur = view_->currentIndex();
        // The box is drawn only when the current cell is a byte column (1 to 16) on this row, so
        // moving to the address or ASCII column removes it.
        if (cur.isValid() && cur.row() == index.row() && cur.column() >= 1 && cur.column() <= 16) {
            // The fixed font makes each character one space wide, so byte column c's character
            // starts at left + 3 + (c - 1) × space width; for example, column 5 with 8-pixel
            // characters starts at left + 35.
            const int w = view_->fontMetrics().horizontalAdvance(QLatin1Char(' '));
            p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p->setPen(QColor(255, 0, 0));
            p->setBrush(Qt::NoBrush);
            p->drawRect(r.left() + 3 + (cur.column() - 1) * w, r.top() + 1, w - 1, r.height() - 3);
        }
        p->restore();
    }

private:
    QTableView* view_;
};

// Framed, fixed-font labels used for every status field in the window.
QLabel* panel(QWidget* parent, const QString& text = {})
{
    auto* l = new QLabel(text, parent);
    l->setFrameShape(QFrame::StyledPanel);
    l->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return l;
}

std::string readWholeFile(const std::string& File)
{
    // Read in binary so dropStaleMarks compares exact bytes. A file that cannot be opened reads as
    // an empty string.
    std::ifstream in(File, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TScrollEditor* makeView(QWidget* parent)
{
    // Every source view and the I2L listing are read-only, stand-alone editors whose 10-pixel
    // gutter holds the execution arrow and takes breakpoint clicks.
    auto* v = new TScrollEditor(parent);
    v->GutterSize = 10;
    v->StandAlone = true;
    v->Engine().ReadOnly = true;
    v->Engine().KeyMapping = kmRUK;
    return v;
}

} // namespace

TDebugDlg::TDebugDlg(atov::Machine& Machine, const CodeMap& Map, TConsoleWindow* Console, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint), map_(Map), console_(Console), run_(Machine),
      machine_(std::make_unique<TRuntimeMachine>(Machine, Console)),
      session_(std::make_unique<TDebugSession>(*machine_, this))
{
    setObjectName(Name);
    setWindowTitle("Debug Console");
    // The window's watch context: its watches, conditions and data
    // breakpoints read this session's machine.
    watchCtx_ = std::make_unique<TWatchContext>();
    watchCtx_->Map = &map_;
    watchCtx_->Machine = machine_.get();
    LinkCodeMap(*session_, map_);
    // Breakpoint conditions are evaluated by conditions_ against this window's watch context, with
    // the file and row of the breakpoint; e receives any error text.
    session_->EvaluateCondition = [this](const std::string& c, const std::string& f, std::int32_t row, std::string& e) {
        return conditions_.Evaluate(*watchCtx_, c, f, row, e);
    };
    // The session checks data breakpoints through the watch context; the destructor clears this
    // pointer.
    session_->DataBreaks = watchCtx_.get();
    // Whenever a breakpoint is added or removed, the open views' red row marks follow it.
    session_->Breaks().OnMark = [this](const std::string& f, std::int32_t l, bool on) { markBreak(f, l, on); };
    hint_ = std::make_unique<THinter>();
    // Watches at the cursor: the visible view's selection, else the word nearest its cursor.
    watchCtx_->CursorText = [this](std::string& text, std::string& file, int& row) {
        TScrollEditor* v = VisibleEditor();
        if (!v) return false;
        const TPoint at = v->Engine().Position();
        file = fileOf(v);
        row = at.Y;
        if (v->Engine().HasSelection()) {
            text = v->Engine().GetHighlightedText();
            // A multi-line selection is cut at its first line break, so only the first line
            // becomes the watch.
            const std::size_t end = text.find_first_of("\r\n");
            if (end != std::string::npos) text.resize(end);
            return true;
        }
        const auto& buf = v->Engine().Buffer();
        if (at.Y < 0 || at.Y >= buf.Count()) return false;
        const std::string& line = buf.Line(at.Y);
        // Without a selection the word is widened both ways over letters, digits and underscores.
        auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
        std::size_t x = std::min<std::size_t>(static_cast<std::size_t>(std::max(at.X, 0)), line.size());
        // A cursor just past the end of a word still takes that word; for example, in "abc_1;"
        // with the cursor on the semicolon, x steps back onto "1" and the word found is "abc_1".
        if ((x >= line.size() || !ident(line[x])) && x > 0 && ident(line[x - 1])) --x;
        if (x >= line.size() || !ident(line[x])) return false;
        std::size_t a = x, b = x;
        while (a > 0 && ident(line[a - 1])) --a;
        while (b < line.size() && ident(line[b])) ++b;
        text = line.substr(a, b - a);
        return true;
    };
    watchCtx_->ShowDeclaration = [this](const std::string& file, int row) {
        // Opens the file's view if it is not open yet, then moves the cursor and highlight to the
        // declaring row.
        TScrollEditor* v = GetDebugEditor(file);
        SetDebugEditor(v);
        v->Engine().SetCursorPosition({0, row});
        v->Engine().SetHighlightRow(row);
        v->Engine().ScrollToCaret();
        v->Refresh();
    };
    // "Show As Bitmap Handle" and Modify Variable drive the bitmap viewer.
    watchCtx_->ShowAsBitmap = [this](const TWatchInfo& w) { ShowBitmap(w); };
    // Once a variable is modified, the bitmap viewer redraws, if it is open.
    watchCtx_->AfterModify = [this](const TVariableInfo& v) {
        if (bitmap_) bitmap_->UpdateBitmapDisplay(v);
    };
    // The widgets must exist before the next two calls. SetShowI2L(false) hides the I2L and memory
    // bands because the window is not yet visible, and the step and reset buttons stay disabled
    // until a session enables them.
    buildUi();
    resize(708, 686);
    SetShowI2L(false);
    EnableToolButtons(false, false);
}

TDebugDlg::~TDebugDlg()
{
    // The session is closed first, then loses its pointer into the watch context, so nothing it
    // does later can reach the dialog's watches.
    session_->Close();
    session_->DataBreaks = nullptr;
}

QPushButton* TDebugDlg::Button(const QString& text) const
{
    // Finds a button by its exact caption and returns the first match, or nullptr when no button
    // has that caption; EnableToolButtons relies on the tool captions.
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

void TDebugDlg::buildUi()
{
    // Two tool rows sit above a vertical splitter of three bands; the middle and bottom bands can
    // be hidden by SetShowI2L.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    // ---- tool rows
    auto* tools = new QHBoxLayout;
    auto* tools2 = new QHBoxLayout;
    // Each button is added to whichever row `tools` points at when add is called, so reassigning
    // `tools` below moves later buttons to the second row. NoFocus keeps the keys in the source
    // views.
    auto add = [&](const QString& text, auto fn) {
        auto* b = new QPushButton(text, this);
        b->setToolTip(text);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, fn);
        tools->addWidget(b);
        return b;
    };
    add("Run", [this] { RunClick(); });
    // The step buttons repeat while held with Ctrl: after 400 ms, then every 200 ms.
    for (auto [text, fn] : {std::pair<QString, void (TDebugDlg::*)()>{"Step Into", &TDebugDlg::StepIntoClick},
                            std::pair<QString, void (TDebugDlg::*)()>{"Step Over", &TDebugDlg::StepOverClick}}) {
        // add connects a no-op, and disconnect() then removes every connection from the button, so
        // only the repeat-aware handler below runs.
        QPushButton* b = add(text, [] {});
        b->disconnect();
        b->setAutoRepeat(true);
        b->setAutoRepeatDelay(400);
        b->setAutoRepeatInterval(200);
        connect(b, &QPushButton::clicked, this, [this, b, fn = fn] {
            // Auto-repeat clicks arrive while the button is down and are ignored unless Ctrl is
            // held; the click on release comes with the button up, so a plain click still steps
            // once.
            if (b->isDown() && !(QApplication::keyboardModifiers() & Qt::ControlModifier)) return;
            (this->*fn)();
        });
    }
    add("Reset", [this] { ResetClick(); });
    add("Stop", [this] { StopClick(); });
    add("Show Execution Point", [this] { ShowExecutionPoint(); });
    add("Refresh Display", [this] {
        if (OnRefreshDisplay) OnRefreshDisplay();
    });
    add("Search", [this] { SearchClick(); });
    add("Open File", [this] { OpenFileClick(); });
    tools->addStretch(1);
    layout->addLayout(tools);
    // From here on add places buttons in the second row.
    tools = tools2;
    add("Show System Resources", [this] { ShowSystemDlg(); });
    add("Load Debug Info", [this] { LoadDebugInfoClick(); });
    add("Save Debug Info", [this] { SaveDebugInfoClick(); });
    add("Debugger Options", [this] { DebuggerOptions(); });
    i2lCheck_ = new QCheckBox("Show I2L", this);
    connect(i2lCheck_, &QCheckBox::toggled, this, [this](bool on) { SetShowI2L(on); });
    tools->addWidget(i2lCheck_);
    state_ = panel(this, "Stopped");
    state_->setAlignment(Qt::AlignCenter);
    state_->setMinimumWidth(70);
    tools->addWidget(state_);
    add("Help", [this] {
        if (OnHelp) OnHelp("debugger");
    });
    tools->addStretch(1);
    layout->addLayout(tools);

    // Kept in split_ because SetShowI2L resizes the bands.
    auto* split = split_ = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(false);
    layout->addWidget(split, 1);

    // ---- top band: watches and breakpoints | sources
    auto* top = new QSplitter(Qt::Horizontal, split);
    auto* left = new QTabWidget(top);
    leftTabs_ = left;
    // The watch panel reads the shared watch context; its edits refresh every grid.
    watchPanel_ = new TWatchPanel(*watchCtx_, left);
    watchPanel_->OnShowWatchTab = [this] { leftTabs_->setCurrentWidget(watchPanel_); };
    watchPanel_->OnModified = [this] { refreshGrids(); };
    left->addTab(watchPanel_, "Watches");
    auto* breaks = new QWidget(left);
    auto* bl = new QVBoxLayout(breaks);
    // The breakpoint grid shows the session's breakpoint list directly, and every change to that
    // list is followed by Refresh().
    breakModel_ = new TBreakGridModel(session_->Breaks(), this);
    breakGrid_ = grid(breakModel_, breaks);
    breakGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The columns fit the grid's width: the line and file columns give way
    // first, the condition column (which widens to what is typed) last.
    breakGrid_->horizontalHeader()->setTextElideMode(Qt::ElideRight);
    // Columns 1 and 3 and then the condition column give way, in that order, when the grid is too
    // narrow.
    new TColumnFitter(breakGrid_, {1, 3, TBreakGridModel::ConditionColumn});
    breakGrid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed);
    connect(breakGrid_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        // A double click in the condition or hit-limit cell edits it.
        if (breakModel_->flags(i) & Qt::ItemIsEditable) return;
        const auto& items = session_->Breaks().Items();
        // A row outside the list, for example a stale index after a clear, is ignored.
        if (i.row() < 0 || static_cast<std::size_t>(i.row()) >= items.size()) return;
        const TBreakInfo& b = items[static_cast<std::size_t>(i.row())];
        TScrollEditor* v = GetDebugEditor(b.Filename);
        SetDebugEditor(v);
        v->Engine().SetCursorPosition({0, b.Line});
        v->Engine().SetHighlightRow(b.Line);
        v->Engine().ScrollToCaret();
        v->Refresh();
        v->setFocus();
    });
    bl->addWidget(breakGrid_, 1);
    breakStatus_ = panel(breaks);
    breakStatus_->setWordWrap(true);
    bl->addWidget(breakStatus_);
    for (auto [text, fn] : {std::pair<QString, std::function<void()>>{"Set Break Point At Cursor", [this] { SetBreakAtCursor(); }},
                            {"Delete Break Point", [this] { DeleteSelectedBreak(); }},
                            {"Clear All Breaks", [this] {
                                 session_->Breaks().ClearBreaks();
                                 breakModel_->Refresh();
                             }}}) {
        auto* b = new QPushButton(text, breaks);
        connect(b, &QPushButton::clicked, this, fn);
        bl->addWidget(b);
    }
    left->addTab(breaks, "Break Points");
    // The Break Points tab is shown first.
    left->setCurrentWidget(breaks);

    // One popup menu is shared by every source view; setupGutter attaches it.
    sourceMenu_ = new QMenu(this);
    for (auto [text, fn] : {std::pair<QString, std::function<void()>>{"Set &Watch At Curosr", [this] { watchPanel_->SetWatchAtCursor(); }},
                            {"Set &Break AtCursor", [this] { SetBreakAtCursor(); }},
                            {"&Run", [this] { RunClick(); }},
                            {"Step &Into", [this] { StepIntoClick(); }},
                            {"Step &Over", [this] { StepOverClick(); }},
                            {"Re&start", [this] { ResetClick(); }},
                            {"Show &Execution Point", [this] { ShowExecutionPoint(); }},
                            {"Open File at &Cursor", [this] { OpenFileAtCursor(); }}})
        connect(sourceMenu_->addAction(text), &QAction::triggered, this, fn);
    // The grid reports right clicks in viewport coordinates, which are mapped to the screen before
    // the menu opens.
    breakGrid_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* breakMenu = new QMenu(this);
    connect(breakMenu->addAction("&Add Break At Cursor"), &QAction::triggered, this, [this] { SetBreakAtCursor(); });
    connect(breakMenu->addAction("&Delete Break Point"), &QAction::triggered, this, [this] { DeleteSelectedBreak(); });
    connect(breakMenu->addAction("&Clear All Break Points"), &QAction::triggered, this, [this] {
        session_->Breaks().ClearBreaks();
        breakModel_->Refresh();
    });
    connect(breakGrid_, &QWidget::customContextMenuRequested, this,
            [this, breakMenu](const QPoint& p) { breakMenu->exec(breakGrid_->viewport()->mapToGlobal(p)); });

    auto* right = new QWidget(top);
    auto* rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    editPages_ = new QTabWidget(right);
    // The main view is always page 0, named "Main"; FindEditor searches only from page 1, and
    // ClearEditors never removes page 0.
    mainView_ = makeView(editPages_);
    mainView_->setObjectName("DebugEditor");
    mainView_->Engine().Filename = "Main";
    editPages_->addTab(mainView_, "Main");
    rl->addWidget(editPages_, 1);
    auto* strip = new QHBoxLayout;
    pcDis_ = panel(right);
    opDis_ = panel(right);
    lineDis_ = panel(right);
    timeDis_ = panel(right);
    for (QLabel* l : {pcDis_, opDis_, lineDis_, timeDis_}) strip->addWidget(l, 1);
    rl->addLayout(strip);
    // The sources get three times the width of the watch and breakpoint tabs.
    top->setStretchFactor(0, 1);
    top->setStretchFactor(1, 3);

    // Only the source views get breakpoint clicks and mouse-over hints; the I2L view below gets
    // the arrow alone.
    setupGutter(mainView_);

    // ---- middle band: stack | I2L | FPU
    i2lPanel_ = new QWidget(split);
    auto* ml = new QHBoxLayout(i2lPanel_);
    ml->setContentsMargins(0, 0, 0, 0);
    auto* stackBox = new QWidget(i2lPanel_);
    auto* sl = new QVBoxLayout(stackBox);
    sl->setContentsMargins(0, 0, 0, 0);
    // The models read the machine through these lambdas each time they are refreshed, not when
    // they are made.
    stackModel_ = new TStackGridModel([this] { return machine_->Stack(); }, this);
    stackGrid_ = grid(stackModel_, stackBox);
    sl->addWidget(stackGrid_, 1);
    depthDis_ = panel(stackBox, " Stack Depth");
    sl->addWidget(depthDis_);
    ml->addWidget(stackBox, 2);
    auto* i2lBox = new QWidget(i2lPanel_);
    auto* il = new QVBoxLayout(i2lBox);
    il->setContentsMargins(0, 0, 0, 0);
    auto* ib = new QHBoxLayout;
    for (auto [text, fn] : {std::pair<QString, std::function<void()>>{"I2L Step Into", [this] { I2LStepIntoClick(); }},
                            {"I2L Step Over", [this] { I2LStepOverClick(); }},
                            {"I2L Execution Point", [this] {
                                 // When the PC has no listing line, the cursor stays where it was
                                 // and the view still scrolls to it.
                                 const int line = listing_.LineOf(machine_->PC());
                                 if (line >= 0) i2l_->Engine().SetCursorPosition({0, line});
                                 i2l_->Engine().ScrollToCaret();
                                 i2l_->Refresh();
                             }},
                            {"Opcodes", [this] {
                                 if (OnHelp) OnHelp("opcodes");
                             }}}) {
        auto* b = new QPushButton(text, i2lBox);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, fn);
        ib->addWidget(b);
    }
    il->addLayout(ib);
    i2l_ = makeView(i2lBox);
    i2l_->setObjectName("I2LEditor");
    setupArrow(i2l_);
    il->addWidget(i2l_, 1);
    auto* is = new QHBoxLayout;
    i2lLineDis_ = panel(i2lBox);
    heapDis_ = panel(i2lBox);
    is->addWidget(i2lLineDis_, 1);
    is->addWidget(heapDis_, 1);
    il->addLayout(is);
    ml->addWidget(i2lBox, 5);
    fpuModel_ = new TFpuGridModel([this] { return machine_->FloatFlags(); }, this);
    fpuGrid_ = grid(fpuModel_, i2lPanel_);
    fpuGrid_->horizontalHeader()->hide();
    ml->addWidget(fpuGrid_, 1);

    // ---- bottom band: memory | display vector
    memoryPanel_ = new QWidget(split);
    auto* bl2 = new QHBoxLayout(memoryPanel_);
    bl2->setContentsMargins(0, 0, 0, 0);
    auto* memTabs = new QTabWidget(memoryPanel_);
    auto* memPage = new QWidget(memTabs);
    auto* mpl = new QVBoxLayout(memPage);
    mpl->setContentsMargins(0, 0, 0, 0);
    // The memory grid shows the loaded image; the status text below describes the current cell.
    memModel_ = new TMemoryGridModel([this] { return machine_->Image(); }, this);
    memGrid_ = grid(memModel_, memPage);
    memGrid_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* memMenu = new QMenu(this);
    connect(memMenu->addAction("Program Start"), &QAction::triggered, this, [this] { ShowMemoryAt(0); });
    // These entries jump to the start of the image, the intrinsic (local) data and the heap.
    connect(memMenu->addAction("Intrinsic Data"), &QAction::triggered, this, [this] { ShowMemoryAt(machine_->LocalLow()); });
    connect(memMenu->addAction("Heap Start"), &QAction::triggered, this, [this] { ShowMemoryAt(machine_->HeapLow()); });
    connect(memGrid_, &QWidget::customContextMenuRequested, this,
            [this, memMenu](const QPoint& p) { memMenu->exec(memGrid_->viewport()->mapToGlobal(p)); });
    memGrid_->setSelectionBehavior(QAbstractItemView::SelectItems);
    connect(memGrid_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& i, const QModelIndex& old) {
                // The current byte's description is shown, and the ASCII cells of the old and new
                // rows are repainted so the delegate's box moves with the current byte.
                memStatus_->setText(QString::fromStdString(memModel_->StatusText(i)));
                // The ASCII box moves with the current byte.
                if (old.isValid()) memGrid_->update(memModel_->index(old.row(), 17));
                if (i.isValid()) memGrid_->update(memModel_->index(i.row(), 17));
            });
    // A refresh of the memory model rewrites the status text for the same current cell.
    connect(memModel_, &QAbstractItemModel::dataChanged, this, [this] {
        memStatus_->setText(QString::fromStdString(memModel_->StatusText(memGrid_->currentIndex())));
    });
    // Presses on the ASCII column are handled in eventFilter.
    memGrid_->viewport()->installEventFilter(this);
    memGrid_->setItemDelegateForColumn(17, new TAsciiDelegate(memGrid_));
    mpl->addWidget(memGrid_, 1);
    memStatus_ = panel(memPage);
    mpl->addWidget(memStatus_);
    memTabs->addTab(memPage, "Memory");
    heapPanel_ = new THeapPanel(heap_, memTabs);
    // The heap analysis reads the same image and string setting as the machine, through lambdas.
    heapPanel_->Image = [this] { return static_cast<const TCodeArray*>(machine_->Image()); };
    heapPanel_->MSBStrings = [this] { return machine_->MSBStrings(); };
    memTabs->addTab(heapPanel_, "Memory/Heap Analysis");
    varsPanel_ = new TVariablesPanel(*watchCtx_, memTabs);
    memTabs->addTab(varsPanel_, "Variables");
    bl2->addWidget(memTabs, 4);
    vectorModel_ = new TVectorGridModel([this] { return machine_->Display(); }, this);
    vectorGrid_ = grid(vectorModel_, memoryPanel_);
    // A double-click on an entry shows the memory it points at.
    connect(vectorGrid_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        // Only the first 8 rows map to display-vector entries; a double click on any other row is
        // ignored.
        if (!i.isValid() || i.row() >= 8) return;
        ShowMemoryAt(machine_->Display()[static_cast<std::size_t>(i.row())]);
    });
    bl2->addWidget(vectorGrid_, 1);
    // The source band gets 3 parts of the height, and each of the other two bands gets 2.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    split->setStretchFactor(2, 2);
    // Byte columns as wide as two digits, the address as four.
    const int digit = memGrid_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    memGrid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    memGrid_->horizontalHeader()->setStretchLastSection(true);
    memGrid_->setColumnWidth(0, digit * 5 + 8);
    for (int c = 1; c <= 16; ++c) memGrid_->setColumnWidth(c, digit * 2 + 10);

    // ---- keys
    auto key = [this](const QKeySequence& k, std::function<void()> fn) {
        // The shortcuts belong to the window, so they work from any of its widgets.
        auto* s = new QShortcut(k, this);
        connect(s, &QShortcut::activated, this, fn);
    };
    key(QKeySequence("F9"), [this] { RunClick(); });
    key(QKeySequence("F7"), [this] { StepIntoClick(); });
    key(QKeySequence("F8"), [this] { StepOverClick(); });
    key(QKeySequence("Shift+F7"), [this] { I2LStepIntoClick(); });
    key(QKeySequence("Shift+F8"), [this] { I2LStepOverClick(); });
    key(QKeySequence("F5"), [this] { SetBreakAtCursor(); });
    key(QKeySequence("Ctrl+F2"), [this] { StopClick(); });
}

void TDebugDlg::notAvailable(const QString& what)
{
    // Shows an information box naming the unavailable feature.
    uiServices().messageBox((what + " is not available yet.").toStdString(), "Debug Console", MsgKind::Information,
                            MsgButtons::Ok);
}

// The gutter of a view shows the execution point as an arrow.
void TDebugDlg::setupArrow(TScrollEditor* View)
{
    // The property holds the view's execution row, or -1 for none; ShowExecuteHighlight and
    // HideExecuteHighlight set it, and OnPaint reads it.
    View->setProperty("atovExecRow", -1);
    View->OnPaint = [View](QPainter& p) {
        // Converts the execution row to a visible row; the arrow is drawn only when that row is on
        // screen.
        const int row = View->property("atovExecRow").toInt() - View->Engine().TopRow;
        if (View->property("atovExecRow").toInt() < 0 || row < 0 || row >= View->Engine().VisibleRows()) return;
        const int h = View->CellHeight(), top = row * h;
        // A right-pointing triangle spans the gutter from x = 1 to GutterSize - 1 and is inset 2
        // pixels from the top and bottom of the row.
        const QPointF arrow[3] = {QPointF(1, top + 2), QPointF(View->GutterSize - 1, top + h / 2.0), QPointF(1, top + h - 2)};
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 128));
        p.drawPolygon(arrow, 3);
    };
}

// A press in the gutter of a source view toggles a breakpoint on its row.
void TDebugDlg::setupGutter(TScrollEditor* View)
{
    // Source views also get the arrow, and they share the source popup menu.
    setupArrow(View);
    View->PopupMenu = sourceMenu_;
    View->OnMouseDown = [this, View](QMouseEvent* e, TPoint p) {
        // Presses right of the gutter return false, so the editor handles them as normal clicks.
        if (e->position().x() > View->GutterSize) return false;
        // Toggling changes the breakpoint list, and the list's OnMark callback redraws the red
        // mark; only the grid needs refreshing here.
        session_->Breaks().Toggle(fileOf(View), p.Y);
        breakModel_->Refresh();
        return true;
    };
    // Mouse-over values: 60 s, 3 characters right of and a row below the
    // mouse's character cell; leaving the view hides them.
    View->viewport()->setMouseTracking(true);
    View->viewport()->installEventFilter(this);
    View->OnMouseMove = [this, View](QMouseEvent* e, TPoint p) {
        // No hint is shown while a mouse button is held, for example during a selection drag.
        if (e->buttons() != Qt::NoButton) return;
        const std::string hint = MouseOverHint(View, p.Y, p.X);
        if (hint.empty()) return;
        const int w = View->CellWidth(), h = View->CellHeight();
        const QPoint m = e->position().toPoint();
        const int gutter = View->GutterSize;
        // The mouse position is snapped to its character cell; for example, gutter 10, cell 8 × 16
        // and mouse (37, 45) give cell (34, 32), and the hint appears at (58, 48) in viewport
        // coordinates.
        const QPoint cell(gutter + std::max(0, m.x() - gutter) / w * w, m.y() / h * h);
        hint_->showHint(QString::fromStdString(cp437ToUtf8(hint)), View->viewport()->mapToGlobal(cell + QPoint(3 * w, h)), 60000);
    };
}

std::string TDebugDlg::MouseOverHint(TScrollEditor* View, int Row, int Column)
{
    // No values are shown while the program runs or after it has finished, because the machine
    // state is not a stopped one.
    if (!View || session_->Finished() || session_->Running()) return {};
    const auto& buf = View->Engine().Buffer();
    if (Row < 0 || Row >= buf.Count()) return {};
    // The text under Column on that row, as GetIdentAndSubsRL finds it, is the watch expression.
    const std::string ident = GetIdentAndSubsRL(buf.Line(Row), Column);
    if (ident.empty()) {
        // No identifier: the hint goes and is forgotten.
        hint_->hideHint();
        oldIdent_.clear();
        return {};
    }
    // The identifier hinted last is not shown again (also not once its hint
    // has gone) until the mouse has been off identifiers.
    if (ident == oldIdent_) return {};
    // The row passed is one more than the view's zero-based row, and the digits and real format
    // come from Debugger Options.
    const std::string text = MouseOverText(*watchCtx_, ident, fileOf(View), Row + 1, watchCtx_->MouseDigits, watchCtx_->MouseRealFormat);
    // An expression with no value leaves oldIdent_ alone, so it is tried again on the next mouse
    // move.
    if (text.empty()) return {};
    oldIdent_ = ident;
    return text;
}

void TDebugDlg::DebuggerOptions()
{
    // The options dialog starts from the current mouse-over settings and writes them back only
    // when accepted.
    TDebugConfigDlg d(watchCtx_->MouseDigits, watchCtx_->MouseRealFormat, this);
    if (d.exec() != QDialog::Accepted) return;
    watchCtx_->MouseDigits = d.Digits->value();
    watchCtx_->MouseRealFormat = d.RealFormat();
}

// A null view gives an empty file name.
std::string TDebugDlg::fileOf(TScrollEditor* View) const { return View ? View->Engine().Filename : std::string(); }

// ---------------------------------------------------------------------------
// Source views

TScrollEditor* TDebugDlg::AddEditor(const std::string& File)
{
    // n numbers the view's object and tab names after the pages already open.
    const int n = editPages_->count() + 1;
    auto* v = makeView(editPages_);
    v->setObjectName(QString("DebugEdit%1").arg(n));
    std::string error;
    v->Engine().LoadFromFile(File, &error);
    // The file's bytes as opened are kept, so dropStaleMarks can detect a later change on disk.
    loadedFiles_[File] = readWholeFile(File);
    v->Engine().ReadOnly = true;
    v->Engine().Filename = File;
    setupGutter(v);
    // The tab shows only the file name; the view keeps the full path as its Filename.
    const int page = editPages_->addTab(v, QString::fromStdString(std::filesystem::path(File).filename().string()));
    editPages_->widget(page)->setObjectName(QString("EditTab%1").arg(n));
    v->setObjectName(QString("DebugEdit%1").arg(n));
    // Breakpoints already set in this file show at once.
    for (const TBreakInfo& b : session_->Breaks().Items())
        if (b.Filename == File) v->Engine().RowMarks.AddLine("Breaks", b.Line, kBreakColour);
    return v;
}

TScrollEditor* TDebugDlg::FindEditor(const std::string& File) const
{
    // "Main" always means the main view. Other files match their view's Filename exactly, so a
    // path spelled differently opens a second view.
    if (File == "Main") return mainView_;
    for (int i = 1; i < editPages_->count(); ++i)
        if (auto* v = static_cast<TScrollEditor*>(editPages_->widget(i)); v && v->Engine().Filename == File) return v;
    return nullptr;
}

TScrollEditor* TDebugDlg::GetDebugEditor(const std::string& File)
{
    TScrollEditor* v = FindEditor(File);
    // Never returns null: a file without a view gets one.
    return v ? v : AddEditor(File);
}

void TDebugDlg::SetDebugEditor(TScrollEditor* View)
{
    // A null view leaves the current page unchanged.
    if (View) editPages_->setCurrentWidget(View);
}

void TDebugDlg::ClearEditors()
{
    // Removes pages from the last one down to page 1 and deletes their widgets, since removing a
    // tab does not delete it. The main view remains.
    while (editPages_->count() > 1) {
        QWidget* w = editPages_->widget(editPages_->count() - 1);
        editPages_->removeTab(editPages_->count() - 1);
        delete w;
    }
    editPages_->setCurrentIndex(0);
}

// Returns the page being shown, which is the main view after ClearEditors.
TScrollEditor* TDebugDlg::VisibleEditor() const { return static_cast<TScrollEditor*>(editPages_->currentWidget()); }

void TDebugDlg::markBreak(const std::string& File, std::int32_t Line, bool On)
{
    // Files with no open view are skipped; AddEditor adds their marks when they open.
    TScrollEditor* v = FindEditor(File);
    if (!v) return;
    // The execution row takes part because a breakpoint row shows its red mark alone.
    const bool execRow = v->property("atovExecRow").toInt() == Line;
    if (On) {
        v->Engine().RowMarks.AddLine("Breaks", Line, kBreakColour);
        // A breakpoint set on the execution row replaces that row's execute mark.
        if (execRow) v->Engine().RowMarks.DeleteLine("Execute", Line);
    } else {
        v->Engine().RowMarks.DeleteLine("Breaks", Line);
        // A breakpoint removed from the execution row gets the execute mark back, but only while
        // the session is paused and not finished.
        if (execRow && !session_->Running() && !session_->Finished())
            v->Engine().RowMarks.AddLine("Execute", Line, executeColour(v));
    }
    v->Refresh();
}

// ---------------------------------------------------------------------------
// Opening

bool TDebugDlg::DoDebugConsole(const std::string& MainText, bool FileChanged, int CursorRow)
{
    // "Progress": what is being done, with a gauge; closed on every way out.
    if (!progress_) {
        // The progress dialog is built on the first call and reused after that.
        progress_ = new QDialog(this);
        progress_->setObjectName("ProgressDlg");
        progress_->setWindowTitle("Progress");
        auto* pl = new QVBoxLayout(progress_);
        progressText_ = new QLabel(progress_);
        progressBar_ = new QProgressBar(progress_);
        progressBar_->setRange(0, 100);
        progressBar_->setMinimumWidth(260);
        pl->addWidget(progressText_);
        pl->addWidget(progressBar_);
    }
    // Each step repaints at once, since the event loop does not run during compiling and loading.
    auto progress = [this](const char* text, int percent) {
        progressText_->setText(text);
        progressBar_->setValue(percent);
        progressText_->repaint();
        progressBar_->repaint();
    };
    // The guard hides the dialog on every return and on any exception; the early returns also hide
    // it themselves before their message boxes.
    struct CloseProgress {
        QDialog* d;
        ~CloseProgress() { d->hide(); }
    } closeProgress{progress_};
    progress("Initializing", 0);
    progress_->show();

    // A run still going is stopped before its image is replaced.
    if (session_->Running()) session_->Stop();
    // Before any view loads a file again.
    dropStaleMarks(MainText, FileChanged);
    ClearEditors();
    // The main view takes the new text and loses all its old row marks; breakpoints are marked
    // again once the session reopens.
    mainView_->Engine().SetText(MainText);
    mainView_->Engine().Filename = "Main";
    mainView_->Engine().RowMarks.ClearAll();
    ProgramImage code;
    progress("Compiling", 25);
    // With no compile callback, debugging fails as it does for compile errors.
    if (!CompileProgram || !CompileProgram(code)) {
        progress_->hide();
        uiServices().messageBox("Compile Errors, Cannot Debug.", "Debug Console", MsgKind::Warning, MsgButtons::Ok);
        return false;
    }
    // The listing of the image as loaded, before local storage and heap.
    TI2LProgram scratch;
    std::string listing;
    progress("Loading", 50);
    try {
        // The image is loaded into a scratch program only to get the code for the listing; any
        // loader exception ends the opening.
        LoadImage(run_, code, scratch);
    } catch (const std::exception&) {
        progress_->hide();
        uiServices().messageBox("Loader Error, Cannot Debug.", "Debug Console", MsgKind::Warning, MsgButtons::Ok);
        return false;
    }
    progress("Disassembling", 75);
    // Images above MaxDisasmImage get a notice instead of a listing, and an empty line map, so the
    // I2L arrow finds no line.
    if (scratch.Code.size() <= MaxDisasmImage) {
        // Fills both the listing text and listing_, the map from PCs to listing lines that later
        // lookups use.
        DisAsmI2LWithSource(scratch.Code, MainText, map_, listing, &listing_);
    } else {
        listing = DisasmTooLargeText(scratch.Code.size());
        listing_ = {};
    }
    if (OnShowConsole) OnShowConsole();
    std::string error;
    conditions_.Clear(); // the code map was compiled again
    // The session loads the compiled image again for the run itself.
    if (!session_->Open(code, error)) {
        progress_->hide();
        uiServices().messageBox("Loader Error, Cannot Debug.", "Debug Console", MsgKind::Warning, MsgButtons::Ok);
        return false;
    }
    i2l_->Engine().SetText(listing);
    i2l_->Engine().RowMarks.ClearAll();
    progress("Done", 100);
    progress_->hide();
    // In a session Ctrl-C does not end the program: Stop's key 3 reaches a
    // waiting read as a key, and Run stops after that instruction.
    if (console_) console_->SuppressCtrlC = true;
    // Breakpoints kept across the reopening are applied to the new code.
    session_->Breaks().RefreshBreakpoints();
    // The heap analysis starts where the heap does.
    heapPanel_->ShowHeapData();
    heapPanel_->SetAddress(machine_->HeapLow());
    breakModel_->Refresh();
    memModel_->Refresh();
    show();
    raise();
    // The keys go to the debugger at once (F7 steps), not to the console that
    // the compile focused.
    activateWindow();
    // Initialises the session after the window is shown, so its first reports update visible
    // views.
    session_->InitializeDebugger();
    editPages_->setCurrentIndex(0);
    // The caller's cursor row is shown only when no breakpoints are set.
    if (CursorRow >= 0 && !session_->Breaks().Count()) {
        mainView_->Engine().SetCursorPosition({0, CursorRow});
        mainView_->Engine().ScrollToCaret();
    }
    ShowExecutionPoint();
    return true;
}

// Breakpoints and watches name rows of the sources as they were when set. A
// source changed since would move them onto other statements, so they go: all
// of them (and every watch) when the main text changed or is another file,
// and those of an include file that changed on disk.
void TDebugDlg::dropStaleMarks(const std::string& MainText, bool FileChanged)
{
    // With no earlier opening, the main text counts as changed only when FileChanged is set.
    const bool mainChanged = FileChanged || (openedMainText_ && *openedMainText_ != MainText);
    openedMainText_ = MainText;
    // A changed main text clears every breakpoint and watch, and forgets the include snapshots.
    if (mainChanged) {
        session_->Breaks().ClearBreaks();
        ClearWatches(watchCtx_->Watches);
        loadedFiles_.clear();
        return;
    }
    for (auto it = loadedFiles_.begin(); it != loadedFiles_.end();) {
        // Include files whose bytes still match their snapshot keep their marks.
        if (readWholeFile(it->first) == it->second) {
            ++it;
            continue;
        }
        const std::string file = it->first;
        it = loadedFiles_.erase(it);
        auto& breaks = session_->Breaks();
        // Deletes from the back so the indices not yet checked stay valid.
        for (int i = static_cast<int>(breaks.Count()) - 1; i >= 0; --i)
            if (breaks.Items()[static_cast<std::size_t>(i)].Filename == file) breaks.DeleteBreakItem(i);
        WatchArray& watches = watchCtx_->Watches;
        for (int i = static_cast<int>(watches.size()) - 1; i >= 0; --i)
            if (watches[static_cast<std::size_t>(i)].Filename == file) DeleteWatchItem(watches, i);
    }
}

// ---------------------------------------------------------------------------
// Commands

void TDebugDlg::command(void (TDebugSession::*step)())
{
    // Ignored while running, and while EnableToolButtons has disabled commands.
    if (session_->Running() || !enabled_) return;
    if (OnRunStart) OnRunStart();
    // subTimer_ measures just this command's call, and the time shown is that of the last command.
    subTimer_.Reset();
    subTimer_.Start();
    ((*session_).*step)();
    if (OnRunEnd) OnRunEnd();
    subTimer_.Stop();
    timeDis_->setText(QString::fromStdString(" Time: " + subTimer_.Caption()));
    // A run gave the console the keys; the next step's key comes here again.
    if (isVisible() && !session_->Running()) activateWindow();
}

void TDebugDlg::RunClick() { command(&TDebugSession::Run); }
void TDebugDlg::StepIntoClick() { command(&TDebugSession::StepInto); }
void TDebugDlg::StepOverClick() { command(&TDebugSession::StepOver); }
void TDebugDlg::I2LStepIntoClick() { command(&TDebugSession::I2LStepInto); }
void TDebugDlg::I2LStepOverClick() { command(&TDebugSession::I2LStepOver); }

void TDebugDlg::ResetClick()
{
    // A run in progress cannot be reset. A failed reset is shown as a loader error, and memory is
    // redrawn in either case.
    if (session_->Running()) return;
    std::string error;
    if (!session_->Reset(error))
        uiServices().messageBox("Loader Error, Cannot Debug.", "Debug Console", MsgKind::Warning, MsgButtons::Ok);
    memModel_->Refresh();
}

void TDebugDlg::StopClick()
{
    // Unlike the step commands, Stop works while running; OnStopKey then lets the host react.
    session_->Stop();
    if (OnStopKey) OnStopKey();
}

void TDebugDlg::SetBreakAtCursor()
{
    TScrollEditor* v = VisibleEditor();
    if (!v) return;
    // Adds a breakpoint on the cursor row of whichever view is shown.
    session_->Breaks().AddAtRow(fileOf(v), v->Engine().Position().Y);
    // Switches to the Break Points tab, refreshes the grid and selects its last row.
    leftTabs_->setCurrentWidget(breakGrid_->parentWidget());
    breakModel_->Refresh();
    breakGrid_->selectRow(static_cast<int>(session_->Breaks().Count()) - 1);
}

void TDebugDlg::DeleteSelectedBreak()
{
    const QModelIndex i = breakGrid_->currentIndex();
    if (!i.isValid()) return;
    // Deletes the breakpoint on the current grid row; its mark goes through OnMark.
    session_->Breaks().DeleteBreakItem(i.row());
    breakModel_->Refresh();
}

void TDebugDlg::ShowExecutionPoint()
{
    // An empty source file name means the main text. Only the cursor moves here; the row marks are
    // set by ShowExecuteHighlight.
    TScrollEditor* v = GetDebugEditor(session_->SourceInfo.Filename.empty() ? "Main" : session_->SourceInfo.Filename);
    SetDebugEditor(v);
    v->Engine().SetCursorPosition({session_->SourceInfo.Column, session_->SourceInfo.Line});
    v->Engine().ScrollToCaret();
    v->Refresh();
}

void TDebugDlg::SetShowI2L(bool on)
{
    // Setting the checkbox emits toggled, which calls this method again with the same value.
    if (i2lCheck_->isChecked() != on) i2lCheck_->setChecked(on);
    // No change while the window is shown and the bands are already in that state; before the
    // window is first shown the work is always done.
    if (on == i2lPanel_->isVisible() && isVisible()) return;
    if (on) {
        // The window grows by the two bands' heights; when the work area is too
        // small it takes the work area and the source, I2L and memory bands
        // share the client height in thirds.
        shownHeight_ = height();
        // The source band's current height is kept, so only the window grows.
        const int srcH = split_->sizes().value(0, 0);
        // The saved heights of the two bands plus their two splitter handles are added to the
        // window.
        const int extra = bandHeights_[0] + bandHeights_[1] + 2 * split_->handleWidth();
        int h = height() + extra;
        bool thirds = false;
        if (const QScreen* s = screen()) {
            // The frame (title bar and borders) is taken off the screen's work area, so the whole
            // window fits.
            const int frame = std::max(0, frameGeometry().height() - height());
            const int avail = s->availableGeometry().height() - frame;
            if (h > avail) {
                h = avail;
                thirds = true;
            }
        }
        i2lPanel_->setVisible(true);
        memoryPanel_->setVisible(true);
        if (!isMaximized()) resize(width(), h);
        layout()->activate();
        if (thirds || isMaximized()) {
            // For example, a 600-pixel splitter with 5-pixel handles gives each band (600 - 10) /
            // 3 = 196 pixels.
            const int t = (split_->height() - 2 * split_->handleWidth()) / 3;
            split_->setSizes({t, t, t});
        } else {
            split_->setSizes({srcH, bandHeights_[0], bandHeights_[1]});
        }
        ShowExecutionPoint();
    } else {
        if (i2lPanel_->isVisible()) {
            // The band heights are saved before hiding, but only when both are positive, so
            // collapsed sizes are not kept.
            const QList<int> sz = split_->sizes();
            if (sz.size() == 3 && sz[1] > 0 && sz[2] > 0) bandHeights_ = {sz[1], sz[2]};
        }
        i2lPanel_->setVisible(false);
        memoryPanel_->setVisible(false);
        // Returns to the height the window had before the bands were shown, unless maximised or
        // never grown.
        if (!isMaximized() && shownHeight_ > 0) resize(width(), shownHeight_);
    }
}

void TDebugDlg::OpenFileClick()
{
    FileDialogOptions o;
    o.title = "Open";
    o.folder = ".";
    o.filter = "TOV Files|*.tov|All Files|*.*";
    // A cancelled dialog opens nothing.
    if (const std::optional<std::string> f = uiServices().chooseOpenFile(o)) SetDebugEditor(GetDebugEditor(*f));
}

void TDebugDlg::OpenFileAtCursor()
{
    TScrollEditor* v = VisibleEditor();
    if (!v) return;
    const TPoint at = v->Engine().Position();
    const auto& buf = v->Engine().Buffer();
    if (at.Y < 0 || at.Y >= buf.Count()) return;
    const std::string line = buf.Line(at.Y);
    auto inName = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '/' || c == '\\' || c == '-' ||
               c == ':';
    };
    // Widens both ways from the cursor; for example, the cursor inside "inc\lib.tov" gives
    // "inc\lib.tov", which becomes "inc/lib.tov".
    std::size_t a = std::min<std::size_t>(static_cast<std::size_t>(std::max(at.X, 0)), line.size());
    std::size_t b = a;
    while (a > 0 && inName(line[a - 1])) --a;
    while (b < line.size() && inName(line[b])) ++b;
    std::string name = line.substr(a, b - a);
    if (name.empty()) return;
    for (char& c : name)
        if (c == '\\') c = '/';
    std::filesystem::path p(name);
    std::error_code ec;
    // A relative name is tried in MainFolder first, and otherwise is taken from the current
    // directory.
    if (!p.is_absolute() && !MainFolder.empty() && std::filesystem::exists(std::filesystem::path(MainFolder) / p, ec))
        p = std::filesystem::path(MainFolder) / p;
    if (!std::filesystem::exists(p, ec)) {
        uiServices().messageBox("File: " + name + " does not exist", "Debug Console", MsgKind::Warning, MsgButtons::Ok);
        return;
    }
    // The path is made absolute and normalised so the same file found again reuses its view
    // through FindEditor.
    const std::string full = std::filesystem::absolute(p, ec).lexically_normal().string();
    SetDebugEditor(GetDebugEditor(full));
}

// "Search": the find dialog over the visible source view.
void TDebugDlg::SearchClick()
{
    // The find dialog is built once; each search runs FindText on whichever view is shown then.
    if (!findDialog_) {
        findDialog_ = new TFindDialog(this);
        findDialog_->OnFind = [this](const std::string& text, bool down, bool wholeWord, bool matchCase) {
            FindText(text, down, wholeWord, matchCase);
        };
    }
    if (TScrollEditor* v = VisibleEditor()) {
        TEditEngine& e = v->Engine();
        // The search is seeded with the first selected line, or else the word nearest the cursor,
        // converted from code page 437.
        const std::string start = e.HasSelection() ? e.HighlightedLines().front() : e.GetNearestWord();
        findDialog_->text->setText(QString::fromStdString(cp437ToUtf8(start)));
        findDialog_->text->selectAll();
    }
    findDialog_->show();
    findDialog_->raise();
    findDialog_->activateWindow();
}

bool TDebugDlg::FindText(const std::string& text, bool down, bool wholeWord, bool matchCase)
{
    TScrollEditor* v = VisibleEditor();
    if (!v || text.empty()) return false;
    TEditEngine& e = v->Engine();
    // The editor's own search options are saved and restored, so this search leaves them as they
    // were.
    const TListSearcher saved = e.Searcher;
    e.Searcher.WholeWordMode = wholeWord;
    e.Searcher.IgnoreCase = !matchCase;
    const bool found = down ? e.ForwardSearch(text) : e.BackwardSearch(text);
    e.Searcher = saved;
    if (!found) {
        // A failed search clears the engine's error and beeps instead.
        e.Error = reNone;
        QApplication::beep();
    }
    v->update();
    return found;
}

// A press on a character of the memory grid's ASCII column selects its byte.
bool TDebugDlg::eventFilter(QObject* o, QEvent* e)
{
    // Leaving a source view hides its mouse-over value.
    if (e->type() == QEvent::Leave && hint_->isVisible()) {
        // Any source view's viewport counts, since the hint may belong to any of them.
        for (int i = 0; i < editPages_->count(); ++i)
            if (auto* v = static_cast<TScrollEditor*>(editPages_->widget(i)); v && o == v->viewport()) hint_->hideHint();
    }
    if (memGrid_ && o == memGrid_->viewport() && e->type() == QEvent::MouseButtonPress) {
        const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
        const QModelIndex i = memGrid_->indexAt(p);
        if (i.isValid() && i.column() == 17) {
            const int blank = std::max(1, memGrid_->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
            // Maps the x position to a byte column; for example, cell left 200, x 230 and 8-pixel
            // spaces give (230 - 200 - 3) / 8 + 1 = 4, and the result is clamped to 1–16.
            const int c = std::clamp((p.x() - memGrid_->visualRect(i).left() - 3) / blank + 1, 1, 16);
            memGrid_->setCurrentIndex(memModel_->index(i.row(), c));
            // The press is consumed, so the ASCII cell itself never becomes current.
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TDebugDlg::ShowMemoryAt(std::int64_t Address)
{
    // The heap panel follows only addresses from 0 to 0x7FFFFFFF.
    if (Address >= 0 && Address <= 0x7FFFFFFF) heapPanel_->SetAddress(static_cast<std::int32_t>(Address));
    // An address outside the image has no cell, and the grid stays where it was.
    const QModelIndex i = memModel_->CellOf(Address);
    if (!i.isValid()) return;
    memGrid_->setCurrentIndex(i);
    memGrid_->scrollTo(i, QAbstractItemView::PositionAtTop);
}

// ---------------------------------------------------------------------------
// What the session reports

void TDebugDlg::ShowExecuteHighlight(const TSourceInfo& Where, std::int32_t PC)
{
    // An empty file name means the main text, as in ShowExecutionPoint.
    const std::string file = Where.Filename.empty() ? "Main" : Where.Filename;
    TScrollEditor* v = GetDebugEditor(file);
    SetDebugEditor(v);
    // Every view's arrow is cleared, so only the view being moved to shows one.
    for (int i = 0; i < editPages_->count(); ++i) static_cast<TScrollEditor*>(editPages_->widget(i))->setProperty("atovExecRow", -1);
    v->setProperty("atovExecRow", Where.Line);
    // Only this view's old execute mark is removed here; marks in other views are removed by
    // HideExecuteHighlight.
    v->Engine().RowMarks.DeleteGroup("Execute");
    // A row with a breakpoint keeps its red mark alone (two marks mixed with
    // the text would hide it); the gutter arrow shows the execution point.
    if (session_->Breaks().IndexOfBreakPoint(file, Where.Line) < 0)
        v->Engine().RowMarks.AddLine("Execute", Where.Line, executeColour(v));
    v->Engine().SetCursorPosition({Where.Column, Where.Line});
    v->Engine().ScrollToCaret();
    v->Refresh();
    // Focus moves to the view only when the window is shown.
    if (isVisible()) v->setFocus();

    // The PC's listing line is -1 when the PC has none; the I2L arrow then hides and its cursor
    // stays.
    const int line = listing_.LineOf(PC);
    i2l_->Engine().RowMarks.DeleteGroup("Execute");
    i2l_->setProperty("atovExecRow", line);
    if (line >= 0) {
        i2l_->Engine().RowMarks.AddLine("Execute", line, executeColour(i2l_));
        i2l_->Engine().SetCursorPosition({0, line});
        i2l_->Engine().ScrollToCaret();
    }
    i2l_->Refresh();
    const TCodeArray* img = machine_->Image();
    pcDis_->setText(" PC:" + QString::fromStdString(PCText(PC)));
    opDis_->setText(" Op:" + QString::fromStdString(OpcodeText(
                                 img && PC >= 0 && static_cast<std::size_t>(PC) < img->size() ? (*img)[static_cast<std::size_t>(PC)] : 0)));
    // Rows are shown one-based; a missing listing line shows as 0.
    lineDis_->setText(QString(" Line: %1").arg(Where.Line + 1));
    i2lLineDis_->setText(QString(" Line: %1").arg(line + 1));
    heapDis_->setText(" Heap Ptr: " + QString::fromStdString(HeapPtrText(machine_->HeapPtr())));
    depthDis_->setText(" Stack Depth " + QString::fromStdString(StackDepthText(static_cast<std::int32_t>(machine_->Stack().size()))));
    refreshGrids();
}

void TDebugDlg::HideExecuteHighlight()
{
    // Removes the arrow and execute mark from every source view and from the listing.
    for (int i = 0; i < editPages_->count(); ++i)
        if (auto* v = static_cast<TScrollEditor*>(editPages_->widget(i))) {
            v->setProperty("atovExecRow", -1);
            v->Engine().RowMarks.DeleteGroup("Execute");
            v->Refresh();
        }
    i2l_->Engine().RowMarks.DeleteGroup("Execute");
    i2l_->setProperty("atovExecRow", -1);
    i2l_->Refresh();
}

void TDebugDlg::EnableToolButtons(bool Enable, bool Reset)
{
    // enabled_ also gates command(), so shortcuts and menu entries follow the buttons.
    enabled_ = Enable;
    for (const char* b : {"Run", "Step Into", "Step Over", "I2L Step Into", "I2L Step Over"})
        if (QPushButton* p = Button(b)) p->setEnabled(Enable);
    // Reset is enabled separately from the step and run commands.
    if (QPushButton* p = Button("Reset")) p->setEnabled(Reset);
}

void TDebugDlg::HandleProgramState(TDebugState State)
{
    state_->setText(DebugStateText(State));
    // Green while running, red once finished, yellow in every other state.
    const char* colour = State == TDebugState::Running ? "lime" : State == TDebugState::Finished ? "red" : "yellow";
    state_->setStyleSheet(QString("background-color: %1; color: black;").arg(colour));
    // Grids refresh whenever the program is not running; starting a run clears the watch message.
    if (State != TDebugState::Running) refreshGrids();
    else watchPanel_->SetMessage(""); // a data breakpoint's report lasts until the next command
}

void TDebugDlg::ShowDataBreak(const TDataBreakHit& Hit) { watchPanel_->ShowDataBreak(Hit); }

void TDebugDlg::ShowError(const std::string& Text)
{
    // Shows an error box from the session.
    uiServices().messageBox(Text, "Debug Console", MsgKind::Error, MsgButtons::Ok);
}

void TDebugDlg::ShowNotice(const std::string& Text)
{
    // Shows an information box from the session.
    uiServices().messageBox(Text, "Debug Console", MsgKind::Information, MsgButtons::Ok);
}

void TDebugDlg::ShowConditionError(const TBreakInfo& Break, const std::string& Error)
{
    // Shown beside the grid without stopping the run: the condition counts
    // as false.
    const std::string where = (Break.Filename == "Main" ? std::string("Main") : BreakFileText(Break.Filename)) + ":" +
                              std::to_string(Break.Line);
    // The file is shown as "Main" or through BreakFileText, with the zero-based row, converted
    // from code page 437.
    breakStatus_->setText(QString::fromStdString(cp437ToUtf8(" Condition at " + where + " (row from 0): " + Error +
                                                             " - taken as false")));
}

QString TDebugDlg::BreakMessage() const { return breakStatus_->text(); }

QString TDebugDlg::StateText() const { return state_->text(); }

// The PC, opcode and line fields joined into one text.
QString TDebugDlg::StatusText() const { return pcDis_->text() + opDis_->text() + lineDis_->text(); }
QString TDebugDlg::TimeText() const { return timeDis_->text(); }

void TDebugDlg::refreshGrids()
{
    // Every grid, the heap panel and any open system or bitmap window are redrawn, and the host is
    // then told.
    stackModel_->Refresh();
    memModel_->Refresh();
    vectorModel_->Refresh();
    fpuModel_->Refresh();
    breakModel_->Refresh();
    heapPanel_->ShowHeapData();
    if (system_) system_->UpdateSystemDisplay();
    if (bitmap_) bitmap_->UpdateBitmapDisplay();
    if (OnViewsChanged) OnViewsChanged();
    // Watches and variables are evaluated only while the program is stopped.
    if (session_->Running()) return;
    watchPanel_->Refresh();
    // Without a loaded image, the variables panel is cleared instead.
    if (machine_->Image()) varsPanel_->ShowVarsInScope();
    else varsPanel_->Clear();
}

void TDebugDlg::hideEvent(QHideEvent* e)
{
    // Hiding the window stops the session and gives Ctrl-C back to the console.
    hint_->hideHint();
    session_->Stop();
    if (console_) console_->SuppressCtrlC = false;
    QDialog::hideEvent(e);
}

void TDebugDlg::closeEvent(QCloseEvent* e)
{
    // A command in progress stops; the interpreter is finalised once it has unwound.
    hint_->hideHint();
    // Closing ends the session entirely, where hiding only stops it.
    session_->Close();
    QDialog::closeEvent(e);
}

} // namespace atov
