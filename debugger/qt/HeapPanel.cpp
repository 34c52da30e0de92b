/*
 * Builds the heap-watch tab: address spins, type radios and an "Indirect" box above a column of
 * tool buttons and a grid whose model re-reads the watch list on every paint. The list's OnChange
 * hook calls ShowHeapData, which bounds the spins to the image and repaints the grid. Making a row
 * current copies its entry into the controls with their signals blocked. Changing a spin, the type
 * or the check box writes back into the selected entry. The grid has a fixed number of rows, and
 * rows past list_.Items are blank, so every writer first checks the row against the item count.
 */
#include "debugger/qt/HeapPanel.h"

#include "platform/UiServices.h"

#include <QAbstractTableModel>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>

namespace atov {

// The grid: a header and 29 entry rows; the "Name" cell is edited in place.
class THeapGridModel : public QAbstractTableModel {
public:
    THeapGridModel(THeapList& List, THeapPanel* Panel) : QAbstractTableModel(Panel), list_(List), panel_(Panel) {}
    // The row count is fixed at HeapGridEntryRows whatever the list holds, so adding or deleting
    // watches never changes the shape of the model.
    int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : HeapGridEntryRows; }
    int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : 6; }
    QVariant headerData(int s, Qt::Orientation o, int role) const override
    {
        if (role != Qt::DisplayRole || o != Qt::Horizontal || s < 0 || s >= 6) return {};
        return QString::fromStdString(HeapGridHeader()[static_cast<std::size_t>(s)]);
    }
    QVariant data(const QModelIndex& i, int role) const override
    {
        if (!i.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
        // View row r is passed to HeapGridRow as r + 1, while flags and setData index Items by r
        // directly. With no Image accessor the image is nullptr; with no MSBStrings accessor the
        // string form defaults to true.
        const TGridRow r = HeapGridRow(list_.Items, i.row() + 1, panel_->Image ? panel_->Image() : nullptr,
                                       panel_->MSBStrings ? panel_->MSBStrings() : true);
        return QString::fromStdString(r[static_cast<std::size_t>(i.column())]);
    }
    Qt::ItemFlags flags(const QModelIndex& i) const override
    {
        Qt::ItemFlags f = QAbstractTableModel::flags(i);
        // Only the "Name" column (1) of a row that holds an item is editable; the blank rows past
        // the list stay read-only.
        if (i.column() == 1 && i.row() < static_cast<int>(list_.Items.size())) f |= Qt::ItemIsEditable;
        return f;
    }
    bool setData(const QModelIndex& i, const QVariant& v, int role) override
    {
        if (role != Qt::EditRole || i.column() != 1 || i.row() >= static_cast<int>(list_.Items.size())) return false;
        THeapInfo& h = list_.Items[static_cast<std::size_t>(i.row())];
        h.Name = v.toString().toStdString();
        // Saving a name also stores the current state of the "Indirect" box in that entry.
        h.Indirect = panel_->IndirectBox()->isChecked();
        Refresh();
        return true;
    }
    // Signals dataChanged over the whole fixed grid rather than resetting the model, so the
    // current cell and the selection survive a repaint.
    void Refresh() { emit dataChanged(index(0, 0), index(HeapGridEntryRows - 1, 5)); }

private:
    THeapList& list_;
    THeapPanel* panel_;
};

namespace {

// A spin box that shows and reads its value in uppercase hexadecimal, through QString's base-16
// conversions.
class THexSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    QString textFromValue(int v) const override { return QString::number(static_cast<uint>(v), 16).toUpper(); }
    int valueFromText(const QString& t) const override { return static_cast<int>(t.toUInt(nullptr, 16)); }
    QValidator::State validate(QString& t, int&) const override
    {
        bool ok = false;
        const uint v = t.toUInt(&ok, 16);
        // Empty text is Intermediate so the user can clear the field and type again. Text that
        // parses above maximum() is Invalid: with a maximum of 255, "FF" (255) is accepted and
        // "100" (256) is refused.
        if (t.isEmpty()) return QValidator::Intermediate;
        return ok && v <= static_cast<uint>(maximum()) ? QValidator::Acceptable : QValidator::Invalid;
    }
};

} // namespace

THeapPanel::THeapPanel(THeapList& List, QWidget* parent) : QWidget(parent), list_(List)
{
    setObjectName("HeapPanel");
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(2, 2, 2, 2);
    auto* top = new QHBoxLayout;
    auto* address = new QGroupBox("Address", this);
    auto* al = new QHBoxLayout(address);
    dec_ = new QSpinBox(address);
    hex_ = new THexSpinBox(address);
    for (QSpinBox* s : {dec_, hex_}) {
        // Both spins allow any non-negative int until ShowHeapData narrows the maximum to the
        // loaded image.
        s->setRange(0, INT_MAX);
        s->setAccelerated(true);
    }
    hex_->setPrefix("$");
    dec_->setObjectName("DecAddSpin");
    hex_->setObjectName("HexAddSpin");
    al->addWidget(new QLabel("Dec", address));
    al->addWidget(dec_);
    al->addWidget(new QLabel("Hex", address));
    al->addWidget(hex_);
    top->addWidget(address);
    auto* typeBox = new QGroupBox("Data Type", this);
    auto* tl = new QHBoxLayout(typeBox);
    types_ = new QButtonGroup(this);
    const std::pair<const char*, TDataType> kinds[] = {{"String", dtChar}, {"Integer", dtInteger}, {"Real", dtReal}};
    for (const auto& [text, type] : kinds) {
        auto* r = new QRadioButton(text, typeBox);
        // The button id is the TDataType value itself, so checkedId() and idClicked hand the type
        // back by a plain cast.
        types_->addButton(r, type);
        tl->addWidget(r);
    }
    // Integer is checked at start, the same type EnterNewWatch falls back to when nothing is
    // checked.
    types_->button(dtInteger)->setChecked(true);
    top->addWidget(typeBox);
    indirect_ = new QCheckBox("Indirect", this);
    top->addWidget(indirect_);
    top->addStretch(1);
    l->addLayout(top);

    auto* body = new QHBoxLayout;
    auto* buttons = new QVBoxLayout;
    const std::pair<const char*, std::function<void()>> speed[] = {
        {"Enter New Watch", [this] { EnterNewWatch(); }},   {"Delete Watch", [this] { DeleteWatch(); }},
        {"Clear All Watches", [this] { ClearAllWatches(); }}, {"Move Survey Up", [this] { MoveSurvey(false); }},
        {"Move Survey Down", [this] { MoveSurvey(true); }},
    };
    const char* glyphs[] = {"+", "-", "x", "^", "v"};
    int k = 0;
    // Buttons pair with glyphs by position, so both arrays must keep the same order and length.
    // Each object name is its tooltip without spaces, e.g. "EnterNewWatch".
    for (const auto& [hint, fn] : speed) {
        auto* b = new QToolButton(this);
        b->setText(glyphs[k++]);
        b->setToolTip(hint);
        b->setObjectName(QString(hint).remove(' '));
        connect(b, &QToolButton::clicked, this, fn);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    body->addLayout(buttons);
    model_ = new THeapGridModel(list_, this);
    grid_ = new QTableView(this);
    grid_->setObjectName("HeapGrid");
    grid_->setModel(model_);
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 4);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing starts off; the currentChanged handler turns it on only on an editable "Name" cell.
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    body->addWidget(grid_, 1);
    l->addLayout(body, 1);

    // Every change the list reports repaints the panel; this assignment replaces whatever OnChange
    // held before.
    list_.OnChange = [this] { ShowHeapData(); };

    // Selecting a row shows its entry; the "Name" column edits in place.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& i, const QModelIndex&) {
                if (!i.isValid()) return;
                // On the "Name" cell of a real entry the grid switches to cell selection and opens
                // the editor at once. Any other cell returns to whole-row selection with editing
                // off. Either way rowSelected then loads the entry into the controls.
                if (i.column() == 1 && i.row() < static_cast<int>(list_.Items.size())) {
                    grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
                    grid_->setEditTriggers(QAbstractItemView::AllEditTriggers);
                    grid_->edit(i);
                } else {
                    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
                    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
                }
                rowSelected();
            });
    connect(dec_, &QSpinBox::valueChanged, this, [this](int v) {
        // Blocking the other spin stops its own handler from echoing the value back and calling
        // spinChanged a second time, so each edit writes the entry once.
        const QSignalBlocker b(hex_);
        hex_->setValue(v);
        spinChanged(v);
    });
    connect(hex_, &QSpinBox::valueChanged, this, [this](int v) {
        const QSignalBlocker b(dec_);
        dec_->setValue(v);
        spinChanged(v);
    });
    connect(types_, &QButtonGroup::idClicked, this, [this](int id) {
        const int e = SelectedEntry();
        // On a blank row the click changes nothing in the list, even though the radio button stays
        // checked.
        if (e < 0) return;
        list_.Items[static_cast<std::size_t>(e)].DataType = static_cast<TDataType>(id);
        ShowHeapData();
    });
    connect(indirect_, &QCheckBox::clicked, this, [this](bool on) {
        const int e = SelectedEntry();
        if (e < 0) return;
        list_.Items[static_cast<std::size_t>(e)].Indirect = on;
        ShowHeapData();
    });
}

int THeapPanel::SelectedEntry() const
{
    const QModelIndex i = grid_->currentIndex();
    // Returns -1 when there is no current cell or when it lies on a blank row past Items.
    return i.isValid() && i.row() < static_cast<int>(list_.Items.size()) ? i.row() : -1;
}

void THeapPanel::SelectEntry(int Index)
{
    // The index is checked against the grid's rows, not against Items, so a blank row can become
    // current.
    if (Index < 0 || Index >= HeapGridEntryRows) return;
    grid_->setCurrentIndex(model_->index(Index, 0));
}

void THeapPanel::rowSelected()
{
    const int e = SelectedEntry();
    if (e < 0) return;
    const THeapInfo& h = list_.Items[static_cast<std::size_t>(e)];
    // With the signals blocked, loading an entry into the controls does not run the handlers that
    // write the controls back into the entry.
    const QSignalBlocker b1(dec_), b2(hex_), b3(types_), b4(indirect_);
    dec_->setValue(h.Address);
    hex_->setValue(h.Address);
    if (QAbstractButton* r = types_->button(h.DataType)) r->setChecked(true);
    indirect_->setChecked(h.Indirect);
}

void THeapPanel::spinChanged(std::int32_t Value)
{
    const int e = SelectedEntry();
    if (e >= 0) list_.SetHeapAddress(e, Value);
}

void THeapPanel::ShowHeapData()
{
    const TCodeArray* image = Image ? Image() : nullptr;
    // The addresses range over the image (any address while none is loaded).
    const int top = image && !image->empty() ? static_cast<int>(std::min<std::size_t>(image->size() - 1, INT_MAX)) : INT_MAX;
    for (QSpinBox* s : {dec_, hex_}) {
        // setMaximum may clamp the current value; blocking the signals keeps that clamp from
        // reaching spinChanged and moving the selected entry's address.
        const QSignalBlocker b(s);
        s->setMaximum(top);
    }
    model_->Refresh();
}

// Only the decimal spin is set: its handler copies the value to the hex spin and writes it into
// the selected entry.
void THeapPanel::SetAddress(std::int32_t Address) { dec_->setValue(Address); }

void THeapPanel::EnterNewWatch()
{
    const int type = types_->checkedId();
    // checkedId() is -1 when no radio is checked, and the watch is then added as an integer.
    list_.AddHeapInfo(dec_->value(), static_cast<TDataType>(type < 0 ? dtInteger : type));
}

// The current row is passed as it is, -1 with no current cell, and also when a blank row is
// current.
void THeapPanel::DeleteWatch() { list_.DeleteHeapItem(grid_->currentIndex().row()); }

void THeapPanel::ClearAllWatches()
{
    // The list is cleared only when the answer is Yes.
    if (uiServices().messageBox("About to delete all times?", "Confirm", MsgKind::Warning, MsgButtons::YesNo) ==
        MsgAnswer::Yes)
        list_.ClearHeapInfo();
}

void THeapPanel::MoveSurvey(bool Down)
{
    const QModelIndex i = grid_->currentIndex();
    if (!i.isValid()) return;
    const int moved = list_.MoveHeapItem(i.row(), Down);
    // The current cell follows the entry to the row MoveHeapItem returns, in the same column.
    grid_->setCurrentIndex(model_->index(moved, i.column()));
}

} // namespace atov
