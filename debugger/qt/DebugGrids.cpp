/*
 * Qt table models for the debugger's grids. TTextGridModel answers header titles from a fixed
 * title row and cell text from each subclass's Row(), converting code page 437 text to UTF-8 for
 * display. The subclasses reach the debugger's data through a reference or a callback: the break
 * list, the stack, the display vector, the FPU flags and the program image. Refresh resets a model
 * so attached views ask for every cell again. The break grid edits write back into the break list,
 * and the memory grid edits write back into the image's bytes.
 */
#include "debugger/qt/DebugGrids.h"

#include "platform/CodePage.h"

#include <algorithm>

namespace atov {

namespace {
// Empty array that memory rows and status text are built from when the image callback is missing
// or gives no image.
const TCodeArray kNoImage;
}

TTextGridModel::TTextGridModel(TGridRow header, QObject* parent)
    : QAbstractTableModel(parent), header_(std::move(header))
{
}

int TTextGridModel::columnCount(const QModelIndex& parent) const
{
    // Column count comes from the title row; any valid parent gets 0 because the table has no
    // child rows.
    return parent.isValid() ? 0 : static_cast<int>(header_.size());
}

// Only horizontal titles are answered; a section outside the title row gives an empty value.
QVariant TTextGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The tool tip shows a title whole where its column is narrower.
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(header_.size()))
        return {};
    return QString::fromStdString(header_[static_cast<std::size_t>(section)]);
}

QVariant TTextGridModel::data(const QModelIndex& index, int role) const
{
    // Each cell query builds its whole row through Row(); a column past that row's length shows
    // nothing.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    const TGridRow r = Row(index.row());
    if (index.column() >= static_cast<int>(r.size())) return {};
    return QString::fromStdString(cp437ToUtf8(r[static_cast<std::size_t>(index.column())]));
}

// Resetting with nothing in between makes views query every cell again; models that read their
// data at each Row call need nothing more.
void TTextGridModel::Refresh()
{
    beginResetModel();
    endResetModel();
}

// ---------------------------------------------------------------------------

namespace {

// The break grid shows the rows as the editors count them, from 0: its
// column title says so.
TGridRow breakHeader()
{
    // Only title index 1 gets the suffix; a title row with fewer than two entries is returned
    // unchanged.
    TGridRow h = BreakGridHeader();
    if (h.size() > 1) h[1] += " (from 0)";
    return h;
}

} // namespace

TBreakGridModel::TBreakGridModel(TBreakList& Breaks, QObject* parent)
    : TTextGridModel(breakHeader(), parent), breaks_(Breaks)
{
}

int TBreakGridModel::rowCount(const QModelIndex& parent) const
{
    // At least 30 rows, and always one empty row after the last breakpoint: 3 breakpoints give 30
    // rows, 40 give 41.
    return parent.isValid() ? 0 : std::max(30, static_cast<int>(breaks_.Count()) + 1);
}

Qt::ItemFlags TBreakGridModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags plain = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only rows that hold a breakpoint are editable, and only in the condition and hit-limit
    // columns.
    if (!index.isValid() || index.row() >= static_cast<int>(breaks_.Count())) return plain;
    if (index.column() == ConditionColumn || index.column() == HitLimitColumn) return plain | Qt::ItemIsEditable;
    return plain;
}

bool TBreakGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    // The edit is trimmed and stored as code page 437, the same form data() converts back from.
    const std::string text = utf8ToCp437(value.toString().trimmed().toStdString());
    if (index.column() == ConditionColumn) {
        breaks_.SetCondition(index.row(), text);
    } else {
        // Empty text sets the hit limit to 0; text that is not a number, or is negative, is
        // refused and nothing changes. For example, "12" sets the limit to 12.
        std::int32_t limit = 0;
        if (!text.empty()) {
            bool ok = false;
            const int n = QString::fromStdString(text).toInt(&ok);
            if (!ok || n < 0) return false;
            limit = n;
        }
        breaks_.SetHitLimit(index.row(), limit);
    }
    // The whole row is reported changed, from column 0 to the last column.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    return true;
}

TGridRow TBreakGridModel::Row(int r) const
{
    // The spare rows below the list come back empty.
    if (r < 0 || static_cast<std::size_t>(r) >= breaks_.Count()) return {};
    return BreakGridRow(r, breaks_.Items()[static_cast<std::size_t>(r)]);
}

// ---------------------------------------------------------------------------

TStackGridModel::TStackGridModel(std::function<std::vector<std::int32_t>()> Stack, QObject* parent)
    : TTextGridModel(StackGridHeader(), parent), source_(std::move(Stack))
{
    // The stack is copied here and again on each Refresh, so the grid keeps showing this copy
    // until the next Refresh.
    stack_ = source_ ? source_() : std::vector<std::int32_t>{};
}

int TStackGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(stack_.size());
}

void TStackGridModel::Refresh()
{
    beginResetModel();
    stack_ = source_ ? source_() : std::vector<std::int32_t>{};
    endResetModel();
}

// StackGridRow is given the row number counted from 1.
TGridRow TStackGridModel::Row(int r) const { return StackGridRow(stack_, r + 1); }

// ---------------------------------------------------------------------------

TVectorGridModel::TVectorGridModel(std::function<std::array<std::int32_t, 8>()> Display, QObject* parent)
    : TTextGridModel(VectorGridHeader(), parent), display_(std::move(Display))
{
}

// Always 8 rows; the display vector is read anew at each Row call, and it reads as all zeros
// without a callback.
int TVectorGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 8; }

TGridRow TVectorGridModel::Row(int r) const
{
    return VectorGridRow(display_ ? display_() : std::array<std::int32_t, 8>{}, r + 1);
}

// ---------------------------------------------------------------------------

TFpuGridModel::TFpuGridModel(std::function<TFpuFlags()> Flags, QObject* parent)
    : TTextGridModel({"", ""}, parent), flags_(std::move(Flags))
{
}

// Always 14 rows, with a title column from FPUHeader and a value column from FpuColumn; the flags
// are read again for each row.
int TFpuGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 14; }

TGridRow TFpuGridModel::Row(int r) const
{
    if (r < 0 || r >= 14) return {};
    const auto col = FpuColumn(flags_ ? flags_() : TFpuFlags{});
    return {FPUHeader()[static_cast<std::size_t>(r)], col[static_cast<std::size_t>(r)]};
}

// ---------------------------------------------------------------------------

TMemoryGridModel::TMemoryGridModel(std::function<TCodeArray*()> Image, QObject* parent)
    : TTextGridModel(MemoryGridHeader(), parent), image_(std::move(Image))
{
}

int TMemoryGridModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    const TCodeArray* img = image_ ? image_() : nullptr;
    // Rows follow the image size through MemoryGridRows, less one. Row() adds that one back, so
    // grid row 0 is the helper's row 1.
    return MemoryGridRows(img ? img->size() : 0) - 1;
}

TGridRow TMemoryGridModel::Row(int r) const
{
    const TCodeArray* img = image_ ? image_() : nullptr;
    return MemoryGridRow(img ? *img : kNoImage, r + 1);
}

std::int64_t TMemoryGridModel::IndexOf(const QModelIndex& index)
{
    if (!index.isValid() || index.column() < 1 || index.column() > 16) return -1;
    // Column 0 is the address, and columns 1 to 16 are the bytes. For example, row 2, column 5
    // gives 2*16+5-1 = 36. Any other column gives -1.
    return std::int64_t(index.row()) * 16 + index.column() - 1;
}

QModelIndex TMemoryGridModel::CellOf(std::int64_t Address) const
{
    if (Address < 0) return {};
    // This is the inverse of IndexOf: 36 gives row 2, column 5. A negative address gives an
    // invalid index.
    return index(static_cast<int>(Address / 16), static_cast<int>(Address % 16) + 1);
}

Qt::ItemFlags TMemoryGridModel::flags(const QModelIndex& index) const
{
    const std::int64_t at = IndexOf(index);
    const TCodeArray* img = image_ ? image_() : nullptr;
    // Only cells of bytes inside the image can be selected or edited; address cells, ASCII cells
    // and cells past the image's end are only enabled.
    if (at < 0 || !img || static_cast<std::uint64_t>(at) >= img->size()) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool TMemoryGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole) return false;
    const std::int64_t at = IndexOf(index);
    TCodeArray* img = image_ ? image_() : nullptr;
    if (at < 0 || !img || static_cast<std::uint64_t>(at) >= img->size()) return false;
    // Text that ParseByteCell rejects is refused, and the byte stays as it was.
    const std::optional<std::uint8_t> b = ParseByteCell(value.toString().toStdString());
    if (!b) return false;
    (*img)[static_cast<std::size_t>(at)] = *b;
    // The byte and the row's ASCII column change.
    emit dataChanged(index, index);
    // Column 17 is the row's ASCII column, which shows the changed byte too.
    const QModelIndex ascii = this->index(index.row(), 17);
    emit dataChanged(ascii, ascii);
    return true;
}

std::string TMemoryGridModel::StatusText(const QModelIndex& index) const
{
    const TCodeArray* img = image_ ? image_() : nullptr;
    // A cell that is not a byte passes -1 from IndexOf on to MemoryStatus.
    return MemoryStatusText(MemoryStatus(img ? *img : kNoImage, IndexOf(index)));
}

} // namespace atov
