/*
 * Builds the VGA Palette dialog: two table views over one TVgaPaletteModel, one listing the video
 * modes and one the colours of the chosen palette. ModesModel and PaletteModel only pass row
 * counts and cell texts through from that model, so nothing is cached here. After the model
 * switches to another palette, paletteChanged resets the palette view. SwatchDelegate paints the
 * colour cells from the TColor that PaletteModel hands out under UserRole, and reads the Show RGB
 * Values box each time it paints.
 */
#include "ide/main/qt/VgaPalDialog.h"

#include "console/VGAWindow.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace atov::ide {

namespace {

// Splits a TColor into its red, green and blue parts with GetRValue, GetGValue and GetBValue.
QColor ToQColor(TColor c) { return QColor(int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c))); }

class ModesModel : public QAbstractTableModel {
public:
    explicit ModesModel(TVgaPaletteModel& m, QObject* parent) : QAbstractTableModel(parent), m_(m) {}
    // A flat table: a valid parent index has no children, so the views never ask for nested rows.
    int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : m_.ModeRowCount(); }
    int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : TVgaPaletteModel::ModeColumns; }
    QVariant data(const QModelIndex& i, int role) const override
    {
        if (role == Qt::DisplayRole)
            return QString::fromStdString(m_.ModeCell(i.row(), i.column()));
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        // Only the horizontal header has text; the vertical header is hidden by SetUpGrid.
        if (o == Qt::Horizontal && role == Qt::DisplayRole)
            return QString(TVgaPaletteModel::ModeHeader(section));
        return {};
    }

private:
    TVgaPaletteModel& m_;
};

// Even columns: the index; odd columns: the colour (UserRole: its TColor).
class PaletteModel : public QAbstractTableModel {
public:
    explicit PaletteModel(TVgaPaletteModel& m, QObject* parent) : QAbstractTableModel(parent), m_(m) {}
    int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : m_.PaletteRowCount(); }
    int columnCount(const QModelIndex& p = {}) const override
    {
        return p.isValid() ? 0 : TVgaPaletteModel::PaletteColumns;
    }
    QVariant data(const QModelIndex& i, int role) const override
    {
        // Each pair of columns is one palette entry. Column 5 gives pair 2 and, being odd, its
        // colour; column 4 gives pair 2's index.
        const int pair = i.column() / 2;
        // A pair with no entry, such as at the end of a partly filled last row, gives an empty
        // cell in every role.
        if (!m_.HasEntry(i.row(), pair))
            return {};
        const bool colour = i.column() % 2 == 1;
        switch (role) {
        case Qt::DisplayRole:
            return colour ? QString::fromStdString(TVgaPaletteModel::RgbText(m_.EntryColor(i.row(), pair)))
                          : QString::fromStdString(m_.IndexText(i.row(), pair));
        // Only colour cells carry a UserRole value; the delegate relies on its absence to tell
        // index cells and empty cells apart.
        case Qt::UserRole:
            if (colour)
                return QVariant::fromValue<uint>(m_.EntryColor(i.row(), pair));
            return {};
        case Qt::TextAlignmentRole: return int(Qt::AlignCenter);
        default: return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && role == Qt::DisplayRole)
            return QString(TVgaPaletteModel::PaletteHeader(section));
        return {};
    }
    void reload()
    {
        // The palette model has already changed; the reset only makes the views ask again for the
        // counts and cells.
        beginResetModel();
        endResetModel();
    }

private:
    TVgaPaletteModel& m_;
};

// Colour cells: a swatch inset 4 pixels with a grey frame, and the RGB text
// in black or white when "Show RGB Values" is checked.
class SwatchDelegate : public QStyledItemDelegate {
public:
    SwatchDelegate(QCheckBox* showRgb, QObject* parent) : QStyledItemDelegate(parent), showRgb_(showRgb) {}
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& i) const override
    {
        const QVariant v = i.data(Qt::UserRole);
        // Index cells get the default painting; a colour cell without an entry is left blank.
        if (!v.isValid()) {
            if (i.column() % 2 == 0)
                QStyledItemDelegate::paint(p, opt, i);
            return;
        }
        const TColor c = v.toUInt();
        const QRect r = opt.rect.adjusted(4, 4, -4, -4);
        p->save();
        p->fillRect(r, ToQColor(c));
        p->setPen(QColor(128, 128, 128));
        // The rectangle is one pixel smaller on the right and bottom, because a one-pixel outline
        // is drawn one pixel past the rectangle's right and bottom edges.
        p->drawRect(r.adjusted(0, 0, -1, -1));
        if (showRgb_->isChecked()) {
            // Black or white text, whichever TVgaPaletteModel picks to stand out against this
            // colour.
            p->setPen(ToQColor(TVgaPaletteModel::ContrastTextColor(c)));
            p->drawText(r, Qt::AlignCenter, i.data(Qt::DisplayRole).toString());
        }
        // save and restore keep this cell's pen changes from reaching the next cell's painting.
        p->restore();
    }

private:
    QCheckBox* showRgb_;
};

void SetUpGrid(QTableView* g)
{
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    // Fixed heights: the view never measures millions of rows.
    g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row is 22 pixels high.
    g->verticalHeader()->setDefaultSectionSize(22);
}

} // namespace

TVGAPalDlg::TVGAPalDlg(QWidget* parent) : QDialog(parent)
{
    // ToolWindowsController finds the open dialog again by this name.
    setObjectName("VGAPalDlg");
    setWindowTitle("VGA Palette");
    setModal(false);
    // Modeless and kept above other windows, so the IDE stays usable while the dialog is open.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    resize(620, 440);

    Pages = new QTabWidget(this);
    ModesGrid = new QTableView;
    ModesGrid->setObjectName("ModesGrid");
    SetUpGrid(ModesGrid);
    modesModel_ = new ModesModel(model_, this);
    ModesGrid->setModel(modesModel_);
    // Every column as wide as its longest text (the grid scrolls in a narrow
    // window); the last one takes what room is left.
    ModesGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Precision -1 measures every row, not just a sample, when sizing the columns.
    ModesGrid->horizontalHeader()->setResizeContentsPrecision(-1);
    ModesGrid->horizontalHeader()->setStretchLastSection(true);
    Pages->addTab(ModesGrid, "VGA Modes");

    auto* palPage = new QWidget;
    auto* palLayout = new QVBoxLayout(palPage);
    PaletteGrid = new QTableView;
    PaletteGrid->setObjectName("PaletteGrid");
    SetUpGrid(PaletteGrid);
    // Palette cells are selected one at a time, overriding the row selection that SetUpGrid sets.
    PaletteGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
    paletteModel_ = new PaletteModel(model_, this);
    PaletteGrid->setModel(paletteModel_);
    PaletteGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    for (int c = 0; c < TVgaPaletteModel::PaletteColumns; ++c)
        PaletteGrid->setColumnWidth(c, c % 2 ? 84 : 56);
    ShowRGBChk = new QCheckBox("Show RGB Values");
    // The delegate keeps the check box and reads it at each paint; the grid owns the delegate.
    PaletteGrid->setItemDelegate(new SwatchDelegate(ShowRGBChk, PaletteGrid));
    palLayout->addWidget(PaletteGrid);
    palLayout->addWidget(ShowRGBChk);
    Pages->addTab(palPage, "VGA Palette");

    CurrentBtn = new QPushButton("Use Current Console Mode");
    CloseBtn = new QPushButton("Close");
    HelpBtn = new QPushButton("Help");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CurrentBtn);
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    buttons->addWidget(HelpBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Pages);
    layout->addLayout(buttons);

    connect(ModesGrid, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { ShowModeRow(i.row()); });
    // Toggling only repaints the grid's viewport, because the delegate reads the box while it
    // paints.
    connect(ShowRGBChk, &QCheckBox::toggled, PaletteGrid->viewport(), qOverload<>(&QWidget::update));
    connect(CurrentBtn, &QPushButton::clicked, this, [this] { UseCurrentConsoleMode(); });
    // close hides the dialog without deleting it, so the same dialog can be shown again.
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::close);
    connect(HelpBtn, &QPushButton::clicked, this, [this] {
        if (OnHelp)
            OnHelp();
    });
}

void TVGAPalDlg::paletteChanged()
{
    // The cast holds because the constructor makes paletteModel_ as a PaletteModel.
    static_cast<PaletteModel*>(paletteModel_)->reload();
    // A new palette is shown from its first row.
    PaletteGrid->scrollToTop();
}

void TVGAPalDlg::ShowModeRow(int Row)
{
    // Rows outside the modes table are ignored.
    if (Row < 0 || Row >= model_.ModeRowCount())
        return;
    model_.ShowModePalette(Row);
    paletteChanged();
    // Index 1 is the "VGA Palette" page, the second tab added.
    Pages->setCurrentIndex(1);
}

void TVGAPalDlg::UseCurrentConsoleMode()
{
    // Without a CurrentScreen callback, or when it returns no screen, the button does nothing.
    const TVGAWindow* screen = CurrentScreen ? CurrentScreen() : nullptr;
    if (!screen)
        return;
    model_.ShowPalette(screen->Bits(), screen->ColorPalette);
    paletteChanged();
    // RowOfMode gives a negative row when the console's mode is not in the table; then no mode row
    // stays selected.
    const int row = model_.RowOfMode(screen->VGAMode());
    if (row >= 0) {
        ModesGrid->selectRow(row);
        ModesGrid->scrollTo(modesModel_->index(row, 0));
    } else {
        ModesGrid->clearSelection();
    }
}

} // namespace atov::ide
