/*
 * Provides the run-time inspection dialogs and the grid parts they share. TRowsModel holds rows of
 * text that SetRows replaces wholesale, and InspectGrid builds the read-only, single-row table
 * laid over it. The stack dump takes the return addresses from the machine and maps them through
 * the code map. The line list is built from the code map at a given base, and both dialogs pass a
 * double-clicked row's source position to OnGoto when it is set. The bitmap dialog stores a
 * variable, resolves its address through AddressOf, builds its texts with BitmapViewTexts, shows
 * the pixels as a pixmap and reports the mouse position over them.
 */
#include "debugger/qt/InspectWindows.h"

#include "compiler/CodeMap.h"
#include "console/BitmapManager.h"
#include "debugger/VariableLookup.h"
#include "platform/UiServices.h"
#include "runtime/RunSupport.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QVBoxLayout>

namespace atov {

namespace {

// A sunken-panel label, used for the dialogs' status strips.
QLabel* strip(QWidget* parent, const QString& text = {})
{
    auto* l = new QLabel(text, parent);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return l;
}

} // namespace

QImage PixelImage(const PixelBuffer& px)
{
    if (px.empty()) return QImage();
    // The QImage is first built over the buffer's own memory; copy() makes it own its pixels, so
    // it stays valid after the buffer changes or goes away. An empty buffer gives a null image.
    return QImage(reinterpret_cast<const uchar*>(px.data()), px.width(), px.height(),
                  static_cast<qsizetype>(px.strideBytes()), QImage::Format_ARGB32)
        .copy();
}

// ---- rows model

TRowsModel::TRowsModel(TGridRow Header, QObject* parent) : QAbstractTableModel(parent), header_(std::move(Header)) {}

// A flat table: any valid parent, i.e. a cell, has no child rows.
int TRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }

int TRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(header_.size());
}

QVariant TRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    if (section < 0 || section >= static_cast<int>(header_.size())) return {};
    return QString::fromStdString(header_[static_cast<std::size_t>(section)]);
}

QVariant TRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const TGridRow& r = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        // A row shorter than the header leaves its extra columns empty.
        if (index.column() >= static_cast<int>(r.size())) return {};
        return QString::fromStdString(r[static_cast<std::size_t>(index.column())]);
    }
    // Colours come only from CellColors, when it is set; an invalid colour returns nothing, so the
    // view's default is used.
    if ((role == Qt::BackgroundRole || role == Qt::ForegroundRole) && CellColors) {
        const auto [back, text] = CellColors(index.row(), index.column());
        const QColor& c = role == Qt::BackgroundRole ? back : text;
        if (c.isValid()) return c;
    }
    return {};
}

void TRowsModel::SetRows(std::vector<TGridRow> Rows)
{
    // A full reset rather than dataChanged, because the new rows may differ in number.
    beginResetModel();
    rows_ = std::move(Rows);
    endResetModel();
}

QTableView* InspectGrid(QAbstractItemModel* Model, QWidget* Parent)
{
    auto* g = new QTableView(Parent);
    g->setModel(Model);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 4);
    g->horizontalHeader()->setStretchLastSection(true);
    g->setWordWrap(false);
    return g;
}

// ---- stack dump

TStackDumpDlg::TStackDumpDlg(Machine& Machine, const CodeMap& Map, QWidget* parent)
    : QDialog(parent), machine_(Machine), map_(Map)
{
    setObjectName(Name);
    setWindowTitle("Stack Dump");
    auto* l = new QVBoxLayout(this);
    // Lines as the code map counts them, from 0: the title says so.
    TGridRow header = StackDumpHeader();
    // Column 4 of StackDumpHeader is assumed to exist, as the code map's line column.
    header[4] += " (from 0)";
    model_ = new TRowsModel(header, this);
    grid_ = InspectGrid(model_, this);
    l->addWidget(grid_, 1);
    // The strip starts with the text for zero entries until the first update.
    count_ = strip(this, QString::fromStdString(StackCountText(0)));
    l->addWidget(count_);
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        if (!i.isValid() || i.row() >= static_cast<int>(entries_.size()) || !OnGoto) return;
        TPCInfo info;
        // Nothing happens when the address has no source position or when OnGoto is unset.
        if (map_.PCToSourceData(entries_[static_cast<std::size_t>(i.row())].Address, 1, info)) OnGoto(info.Info);
    });
    resize(480, 260);
}

void TStackDumpDlg::UpdateStackDump()
{
    // A hidden dialog skips the rebuild, which is why ShowStackDump shows the window before
    // updating.
    if (!isVisible()) return;
    TStackDump raw;
    GetStackDump(machine_, raw);
    std::vector<std::int32_t> addresses;
    addresses.reserve(raw.size());
    // Only the address of each raw stack item is carried into BuildStackDump.
    for (const TStackItem& s : raw) addresses.push_back(s.Address);
    entries_ = BuildStackDump(map_, addresses, 1);
    std::vector<TGridRow> rows;
    for (std::size_t i = 0; i < entries_.size(); ++i) rows.push_back(StackDumpRow(static_cast<int>(i), entries_[i]));
    model_->SetRows(std::move(rows));
    count_->setText(QString::fromStdString(StackCountText(entries_.size())));
}

void TStackDumpDlg::ShowStackDump()
{
    show();
    raise();
    UpdateStackDump();
}

QString TStackDumpDlg::CountText() const { return count_->text(); }

// ---- PC / line number list

TLineNumberDlg::TLineNumberDlg(const CodeMap& Map, QWidget* parent) : QDialog(parent), map_(Map)
{
    setObjectName(Name);
    setWindowTitle("PC-Line Number");
    auto* l = new QVBoxLayout(this);
    TGridRow header = LineNumberHeader();
    header[2] += " (from 0)";
    model_ = new TRowsModel(header, this);
    grid_ = InspectGrid(model_, this);
    l->addWidget(grid_, 1);
    auto* b = new QHBoxLayout;
    auto* copy = new QPushButton("Copy", this);
    connect(copy, &QPushButton::clicked, this, [this] { CopyClick(); });
    b->addWidget(copy);
    b->addStretch(1);
    l->addLayout(b);
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        if (i.isValid() && i.row() < static_cast<int>(rows_.size()) && OnGoto) OnGoto(rows_[static_cast<std::size_t>(i.row())].Where);
    });
    resize(460, 400);
}

void TLineNumberDlg::Fill(std::int32_t Base)
{
    // rows_ keeps the full rows for CopyClick and double-clicks; the model gets only their cells.
    rows_ = LineNumberRows(map_, Base);
    std::vector<TGridRow> cells;
    cells.reserve(rows_.size());
    for (const TLineNumberRow& r : rows_) cells.push_back(r.Cells);
    model_->SetRows(std::move(cells));
}

void TLineNumberDlg::CopyClick() { clipboard().setText(LineNumberCopyText(rows_)); }

// ---- bitmap viewer

TBitmapDlg::TBitmapDlg(TBitmapManager* Bitmaps, QWidget* parent) : QDialog(parent), bitmaps_(Bitmaps)
{
    setObjectName(Name);
    setWindowTitle("Bitmap");
    // The default address lookup; callers may replace AddressOf after construction.
    AddressOf = [](const TVariableInfo& v, std::int64_t& a) { return GetVariableAddress(v, a); };
    auto* l = new QVBoxLayout(this);
    scroll_ = new QScrollArea(this);
    image_ = new QLabel(scroll_);
    image_->setMouseTracking(true);
    // Mouse tracking lets moves without a pressed button reach eventFilter.
    image_->installEventFilter(this);
    scroll_->setWidget(image_);
    // The label keeps the bitmap's own size and the scroll area scrolls over it instead of
    // stretching it.
    scroll_->setWidgetResizable(false);
    l->addWidget(scroll_, 1);
    auto* s = new QHBoxLayout;
    size_ = strip(this, "?");
    mouse_ = strip(this, " Mouse:");
    s->addWidget(size_, 1);
    s->addWidget(mouse_, 1);
    l->addLayout(s);
    resize(360, 300);
}

void TBitmapDlg::ShowBitmap(const TVariableInfo& Var)
{
    var_ = Var;
    show();
    raise();
    UpdateBitmapDisplay();
}

void TBitmapDlg::UpdateBitmapDisplay(const TVariableInfo& Var)
{
    var_ = Var;
    UpdateBitmapDisplay();
}

void TBitmapDlg::UpdateBitmapDisplay()
{
    // Does nothing while hidden or without a bitmap manager; the variable stored by the callers
    // waits for the next update.
    if (!isVisible() || !bitmaps_) return;
    std::int64_t address = 0;
    // Constants, and any variable when AddressOf is unset, skip the lookup and count as a valid
    // address with address left at 0.
    const int status = var_.VarType == vtIntConst || var_.VarType == vtRealConst || !AddressOf
                           ? vsValidAddress
                           : AddressOf(var_, address);
    view_ = BitmapViewTexts(var_, status, address, Image ? Image() : nullptr, *bitmaps_);
    setWindowTitle(QString::fromStdString(view_.Caption));
    size_->setText(QString::fromStdString(view_.Size));
    if (view_.Shown) {
        image_->setPixmap(QPixmap::fromImage(PixelImage(view_.Shown->Pixels)));
        // Sizing the label to the pixels lets the scroll area cover the whole bitmap; with nothing
        // shown the label shrinks to 0×0.
        image_->resize(view_.Shown->Pixels.width(), view_.Shown->Pixels.height());
    } else {
        image_->setPixmap(QPixmap());
        image_->resize(0, 0);
    }
}

QString TBitmapDlg::SizeText() const { return size_->text(); }
QString TBitmapDlg::MouseText() const { return mouse_->text(); }

bool TBitmapDlg::eventFilter(QObject* o, QEvent* e)
{
    if (o == image_ && e->type() == QEvent::MouseMove) {
        // The position is in label coordinates, which match the bitmap's pixels because the label
        // is sized to the image.
        const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
        mouse_->setText(QString(" Mouse: %1 %2").arg(p.x()).arg(p.y()));
    }
    // The event is always passed on; the filter only reads mouse moves and never consumes them.
    return QDialog::eventFilter(o, e);
}

} // namespace atov
