/*
 * Builds the four-page "System Resources" dialog, whose value labels are created once and stored
 * by caption in a map. UpdateSystemDisplay then fills them from the console's VGA window and
 * bitmap manager, the machine's library state and its memory. TCanvasAttribFrm repeats the same
 * caption-to-label pattern for one canvas and is used for both the screen and the selected bitmap.
 * Showing the dialog triggers an update through showEvent. Selection changes in the bitmap and
 * file grids call selectBitmap and selectFile, which check rows against the counts stored by the
 * last update. Every field is looked up by the exact caption string it was registered with.
 */
#include "debugger/qt/SystemDialog.h"

#include "console/ConsoleWindow.h"
#include "debugger/qt/InspectWindows.h"
#include "runtime/I2LDataBlock.h"
#include "library/Devices.h"
#include "library/Intrinsics.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace atov {

namespace {

// Splits the colour into its red, green and blue bytes, each 0 to 255, for QColor.
QColor qcolor(TColor c) { return QColor(static_cast<int>(GetRValue(c)), static_cast<int>(GetGValue(c)), static_cast<int>(GetBValue(c))); }

// A read-only value cell: a sunken panel at least 110 pixels wide whose text can be selected and
// copied but not edited.
QLabel* valueLabel(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setMinimumWidth(110);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

} // namespace

// QColor::name gives "#rrggbb", so the style sheet sets both the background and the text colour
// from the two colours in Box.
void ShowColorBox(QLabel* Label, const TColorBox& Box)
{
    Label->setText(QString::fromStdString(Box.Text));
    Label->setAlignment(Qt::AlignCenter);
    Label->setStyleSheet(QString("QLabel { background-color: %1; color: %2; }")
                             .arg(qcolor(Box.Back).name(), qcolor(Box.TextColor).name()));
}

TCanvasAttribFrm::TCanvasAttribFrm(QWidget* parent) : QFrame(parent)
{
    auto* box = new QGroupBox("Graphics Attributes", this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(box);
    auto* form = new QFormLayout(box);
    // These captions are also the keys Show uses below; a caption changed here must change there
    // too.
    for (const char* name : {"Pen Position", "Pen Width", "Pen Mode", "Line Color", "Fill Color", "Fill Mode",
                             "Font Color", "Font Size", "Font Style", "Font Name"}) {
        QLabel* v = valueLabel(box);
        form->addRow(name, v);
        // The map owns no label; the labels belong to the group box through Qt's parent chain.
        fields_[name] = v;
    }
}

void TCanvasAttribFrm::Show(const TCanvasState& Canvas)
{
    // CanvasTexts formats every attribute at once; the three colours come back as TColorBox so
    // that they can be painted.
    const TCanvasTexts t = CanvasTexts(Canvas);
    fields_["Pen Position"]->setText(QString::fromStdString(t.PenPosition));
    fields_["Pen Width"]->setText(QString::fromStdString(t.PenWidth));
    fields_["Pen Mode"]->setText(QString::fromStdString(t.PenMode));
    ShowColorBox(fields_["Line Color"], t.LineColor);
    ShowColorBox(fields_["Fill Color"], t.FillColor);
    ShowColorBox(fields_["Font Color"], t.FontColor);
    fields_["Fill Mode"]->setText(QString::fromStdString(t.FillMode));
    fields_["Font Size"]->setText(QString::fromStdString(t.FontSize));
    fields_["Font Style"]->setText(QString::fromStdString(t.FontStyle));
    fields_["Font Name"]->setText(QString::fromStdString(t.FontName));
}

// Uses find rather than operator[], so asking for an unknown caption returns an empty string and
// adds no entry.
QString TCanvasAttribFrm::Field(const QString& Name) const
{
    auto it = fields_.find(Name);
    return it == fields_.end() ? QString() : it->second->text();
}

// Creates a value label, adds it to form under name and registers it in fields_; a repeated name
// would replace the earlier map entry.
QLabel* TSystemDlg::field(QWidget* parent, QFormLayout* form, const QString& name)
{
    QLabel* v = valueLabel(parent);
    form->addRow(name, v);
    fields_[name] = v;
    return v;
}

TSystemDlg::TSystemDlg(Machine& Machine, TConsoleWindow* Console, QWidget* parent)
    : QDialog(parent), console_(Console), machine_(Machine)
{
    setObjectName(Name);
    setWindowTitle("System Resources");
    // The window stays above the IDE so that it can be watched while the program runs.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* l = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    l->addWidget(pages_, 1);

    // ---- Console
    auto* con = new QWidget(pages_);
    auto* cl = new QHBoxLayout(con);
    auto* left = new QVBoxLayout;
    auto* text = new QGroupBox("Text Mode", con);
    auto* tf = new QFormLayout(text);
    for (const char* n : {"Attribute", "Back Color", "Fore Color", "Window Mode", "Text Res", "Char Size", "Font Type",
                          "Window Size"})
        field(text, tf, n);
    left->addWidget(text);
    auto* video = new QGroupBox("Video Mode", con);
    auto* vf = new QFormLayout(video);
    for (const char* n : {"Mode", "Card Type", "Resolution", "Mode Type", "Bits/Pixel", "Copy Mode", "Copy Alpha",
                          "Per Pixel", "Trans Color"})
        field(video, vf, n);
    auto* palette = new QPushButton("Palette", video);
    // The button does nothing unless OnPalette has been set.
    connect(palette, &QPushButton::clicked, this, [this] {
        if (OnPalette) OnPalette();
    });
    vf->addRow(palette);
    left->addWidget(video);
    cl->addLayout(left);
    consoleAttr_ = new TCanvasAttribFrm(con);
    cl->addWidget(consoleAttr_, 0, Qt::AlignTop);
    pages_->addTab(con, "Console");

    // ---- Bitmaps
    auto* bmp = new QWidget(pages_);
    auto* bl = new QHBoxLayout(bmp);
    auto* handles = new QGroupBox("Bitmap Handles", bmp);
    auto* hl = new QVBoxLayout(handles);
    bitmapModel_ = new TRowsModel(BitmapGridHeader(), this);
    bitmapGrid_ = InspectGrid(bitmapModel_, handles);
    hl->addWidget(bitmapGrid_);
    bl->addWidget(handles, 2);
    auto* scroll = new QScrollArea(bmp);
    bitmapImage_ = new QLabel(scroll);
    scroll->setWidget(bitmapImage_);
    bl->addWidget(scroll, 3);
    bitmapAttr_ = new TCanvasAttribFrm(bmp);
    bl->addWidget(bitmapAttr_, 0, Qt::AlignTop);
    // Moving the grid's current cell shows that row's bitmap and its canvas attributes.
    connect(bitmapGrid_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& i, const QModelIndex&) { selectBitmap(i.row()); });
    pages_->addTab(bmp, "Bitmaps");

    // ---- Memory
    auto* mem = new QWidget(pages_);
    auto* ml = new QHBoxLayout(mem);
    auto* alloc = new QGroupBox("Memory Allocation", mem);
    auto* af = new QFormLayout(alloc);
    for (const char* n : {"Prog Size", "Local Start", "Local Size", "Heap Start", "Heap Pointer", "Heap Size",
                          "Heap Alloc.", "Heap Max"})
        field(alloc, af, n);
    ml->addWidget(alloc, 0, Qt::AlignTop);
    auto* segs = new QGroupBox("Malloc Segments", mem);
    auto* sl = new QVBoxLayout(segs);
    segModel_ = new TRowsModel(SegmentGridHeader(), this);
    segGrid_ = InspectGrid(segModel_, segs);
    sl->addWidget(segGrid_, 1);
    auto* tf2 = new QFormLayout;
    // The caption keeps its leading space and colon; UpdateSystemDisplay sets it under exactly
    // this key.
    field(segs, tf2, " Total Size:");
    sl->addLayout(tf2);
    ml->addWidget(segs, 1);
    pages_->addTab(mem, "Memory");

    // ---- Files
    auto* files = new QWidget(pages_);
    auto* fl = new QVBoxLayout(files);
    auto* open = new QGroupBox("Open Files", files);
    auto* ol = new QVBoxLayout(open);
    fileModel_ = new TRowsModel(FileGridHeader(), this);
    fileGrid_ = InspectGrid(fileModel_, open);
    ol->addWidget(fileGrid_);
    fl->addWidget(open, 1);
    auto* df = new QFormLayout;
    for (const char* n : {"Full Path", "Create Date", "Access Date", "Write Date", "Attributes"}) field(files, df, n);
    fl->addLayout(df);
    // Moving the grid's current cell shows that file's details in the form below.
    connect(fileGrid_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& i, const QModelIndex&) { selectFile(i.row()); });
    pages_->addTab(files, "Files");

    pages_->setCurrentIndex(0);
    resize(760, 520);
}

void TSystemDlg::ShowSystemDlg()
{
    // show() on a window that is already visible sends no new show event, so in that case the
    // pages keep their content until UpdateSystemDisplay is called; raise() brings the window to
    // the front either way.
    show();
    raise();
}

void TSystemDlg::showEvent(QShowEvent* e)
{
    // UpdateSystemDisplay returns early unless isVisible(), which Qt already reports as true while
    // the show event is being delivered.
    QDialog::showEvent(e);
    UpdateSystemDisplay();
}

QString TSystemDlg::Field(const QString& Name) const
{
    auto it = fields_.find(Name);
    return it == fields_.end() ? QString() : it->second->text();
}

void TSystemDlg::UpdateSystemDisplay()
{
    // While hidden, or without a console, nothing is read, so the IDE can call this after every
    // step at little cost.
    if (!isVisible() || !console_) return;
    TVGAWindow& screen = console_->VGABox();
    TBitmapManager& bitmaps = screen.BitmapManager;

    // Console
    const TWinCorners& win = Lib(machine_).WinCorners;
    // The text window's corners come from the library state and are passed as four separate edges.
    const TConsoleTexts c = ConsoleTexts(screen, bitmaps.CopyMode, win.Left, win.Top, win.Right, win.Bottom);
    // Each key must be a caption that the constructor registered through field().
    auto set = [this](const char* name, const std::string& v) { fields_[name]->setText(QString::fromStdString(v)); };
    set("Attribute", c.Attribute);
    ShowColorBox(fields_["Back Color"], c.BackColor);
    ShowColorBox(fields_["Fore Color"], c.ForeColor);
    set("Window Mode", c.WindowMode);
    set("Text Res", c.TextRes);
    set("Char Size", c.CharSize);
    set("Font Type", c.FontType);
    set("Window Size", c.WindowSize);
    set("Mode", c.Mode);
    set("Card Type", c.CardType);
    set("Resolution", c.Resolution);
    set("Mode Type", c.ModeType);
    set("Bits/Pixel", c.BitsPerPixel);
    set("Copy Mode", c.CopyMode);
    set("Copy Alpha", c.CopyAlpha);
    set("Per Pixel", c.PerPixel);
    ShowColorBox(fields_["Trans Color"], c.TransColor);
    consoleAttr_->Show(screen.Canvas());

    // Bitmaps: a selection past the last handle goes back to the screen.
    bitmapCount_ = bitmaps.Count();
    // The current row is read before SetRows replaces the rows.
    int sel = bitmapGrid_->currentIndex().isValid() ? bitmapGrid_->currentIndex().row() : 0;
    std::vector<TGridRow> rows;
    // Grid rows are numbered from 1 here; BitmapGridRows turns the handle count into the number of
    // rows to build.
    for (int r = 1; r <= BitmapGridRows(bitmapCount_); ++r) rows.push_back(BitmapGridRow(bitmaps, r));
    bitmapModel_->SetRows(std::move(rows));
    // Example: row 5 was selected but only 2 bitmaps remain, so sel becomes 0 and the screen row
    // is shown again.
    if (sel > bitmapCount_) sel = 0;
    bitmapGrid_->setCurrentIndex(bitmapModel_->index(sel, 0));
    // Called directly because setCurrentIndex on the same index emits no currentChanged, and the
    // bitmap's pixels may still have changed.
    selectBitmap(sel);

    // Memory
    const TMemoryTexts m = MemoryTexts(machine_.Store, machine_.Mem);
    set("Prog Size", m.ProgSize);
    set("Local Start", m.LocalStart);
    set("Local Size", m.LocalSize);
    set("Heap Start", m.HeapStart);
    set("Heap Pointer", m.HeapPointer);
    set("Heap Size", m.HeapSize);
    set("Heap Alloc.", m.HeapAlloc);
    set("Heap Max", m.HeapMax);
    set(" Total Size:", m.TotalSize);
    // segCount_ is kept for the grid, like the bitmap and file counts.
    segCount_ = static_cast<int>(machine_.Mem.SegArray.size());
    // rows was moved from; clear() puts it back into a known empty state before it is reused.
    rows.clear();
    for (int r = 1; r <= SegmentGridRows(segCount_); ++r) rows.push_back(SegmentGridRow(machine_.Mem, r));
    segModel_->SetRows(std::move(rows));

    // Files
    const std::vector<TFileInfo>& files = Lib(machine_).FileArray;
    fileCount_ = static_cast<int>(files.size());
    rows.clear();
    for (int r = 1; r <= FileGridRows(fileCount_); ++r) rows.push_back(FileGridRow(files, r));
    fileModel_->SetRows(std::move(rows));
    // -1 stands for no current row; selectFile then clears every detail field.
    selectFile(fileGrid_->currentIndex().isValid() ? fileGrid_->currentIndex().row() : -1);
}

void TSystemDlg::selectBitmap(int Row)
{
    // Grid row r shows handle r - 1, so valid rows run from 0 to bitmapCount_ inclusive.
    if (!console_ || Row < 0 || Row > bitmapCount_) return;
    TBitmap* bm = nullptr;
    // On a handle that is not valid, the previous image and attributes stay on screen.
    if (console_->VGABox().BitmapManager.GetBitmapByHandle(Row - 1, bm) != hsValid || !bm) return;
    const QImage img = PixelImage(bm->Pixels);
    bitmapImage_->setPixmap(QPixmap::fromImage(img));
    // The label is sized to the image so that the scroll area can scroll over a bitmap larger than
    // the view.
    bitmapImage_->resize(img.size());
    bitmapAttr_->Show(bm->Canvas);
}

void TSystemDlg::selectFile(int Row)
{
    TFileDetails d;
    // Out of range, all five fields are cleared; when FileDetails fails for a valid row, only the
    // three dates are cleared and the path and attributes keep their previous text.
    if (Row < 0 || Row >= fileCount_ || !FileDetails(Lib(machine_).FileArray[static_cast<std::size_t>(Row)], d)) {
        for (const char* n : {"Create Date", "Access Date", "Write Date"}) fields_[n]->clear();
        if (Row < 0 || Row >= fileCount_)
            for (const char* n : {"Full Path", "Attributes"}) fields_[n]->clear();
        return;
    }
    fields_["Full Path"]->setText(QString::fromStdString(d.FullPath));
    fields_["Create Date"]->setText(QString::fromStdString(d.CreateDate));
    fields_["Access Date"]->setText(QString::fromStdString(d.AccessDate));
    fields_["Write Date"]->setText(QString::fromStdString(d.WriteDate));
    fields_["Attributes"]->setText(QString::fromStdString(d.Attributes));
}

} // namespace atov
