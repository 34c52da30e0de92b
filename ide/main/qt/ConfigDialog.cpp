/*
 * Builds a tabbed configuration dialog over a copy of IdeSettings and turns its widgets back into
 * settings when asked. The constructor fills the General, Compiler Messages and Tools pages
 * straight from the settings. It then copies the editor defaults and the library list into editor_
 * and library_ before building the colour and library pages, which read and edit those copies. The
 * colour, font and library buttons change only editor_ and library_, then redraw their page
 * through refreshColors or fillLibrary. Result() starts from base_ and lays the widget states and
 * both copies over it, so nothing reaches the caller until it calls Result.
 */
#include "ide/main/qt/ConfigDialog.h"

#include "ide/main/model/IdeText.h"
#include "platform/DosPath.h"
#include "platform/UiServices.h"

#include <QCheckBox>
#include <algorithm>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QTabWidget>
#include <QTableWidget>

#include <filesystem>
#include <QVBoxLayout>

namespace atov::ide {

TConfigDlg::TConfigDlg(QWidget* parent, const IdeSettings& s) : QDialog(parent), base_(s)
{
    setWindowTitle("Configuration");
    auto* lay = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    lay->addWidget(Pages);

    // General
    auto* general = new QWidget;
    auto* g = new QVBoxLayout(general);
    auto* errRow = new QHBoxLayout;
    auto* errLabel = new QLabel("Max Compile Errors");
    MaxErrorsSpin = new QSpinBox;
    MaxErrorsSpin->setRange(1, 1000);
    // A stored count outside the spin box's range is clamped by IdeSettings::ClampMaxErrors before
    // it is shown.
    MaxErrorsSpin->setValue(IdeSettings::ClampMaxErrors(s.MaxErrors));
    errLabel->setBuddy(MaxErrorsSpin);
    errRow->addWidget(errLabel);
    errRow->addWidget(MaxErrorsSpin);
    errRow->addStretch(1);
    g->addLayout(errRow);
    auto* intr = new QGroupBox("Intrinsics");
    auto* il = new QVBoxLayout(intr);
    AutoIntrinsicsChk = new QCheckBox("Auto Include Intrinsics");
    AutoIntrinsicsChk->setChecked(s.AutoIntrinsics);
    PrototypesChk = new QCheckBox("Use Intrinsic Prototypes");
    PrototypesChk->setChecked(s.PrototypeIntrinsics);
    il->addWidget(AutoIntrinsicsChk);
    il->addWidget(PrototypesChk);
    g->addWidget(intr);
    auto* size = new QGroupBox("Default Screen Size");
    auto* sl = new QHBoxLayout(size);
    UseCurrentSizeBtn = new QPushButton("Use Current Size");
    sl->addWidget(UseCurrentSizeBtn);
    sl->addStretch(1);
    g->addWidget(size);
    auto* hints = new QGroupBox("Hints");
    auto* hl = new QHBoxLayout(hints);
    auto* hintLabel = new QLabel(" Hint Size");
    HintSizeSpin = new QSpinBox;
    HintSizeSpin->setRange(7, 100);
    // A stored hint size outside 7..100 is clamped to the nearer end, e.g. 5 shows as 7, and
    // Result then returns the clamped value.
    HintSizeSpin->setValue(std::clamp(s.HintFontSize, 7, 100));
    hintLabel->setBuddy(HintSizeSpin);
    hl->addWidget(hintLabel);
    hl->addWidget(HintSizeSpin);
    hl->addStretch(1);
    g->addWidget(hints);
    auto* keys = new QGroupBox("Key mapping");
    auto* kl = new QVBoxLayout(keys);
    ClassicKeysBtn = new QRadioButton("Classic (the editor's control-key set)");
    StandardKeysBtn = new QRadioButton("Standard (Ctrl+Z/Y/X/C/V/A, Home/End on the line)");
    (s.StandardKeys ? StandardKeysBtn : ClassicKeysBtn)->setChecked(true);
    kl->addWidget(ClassicKeysBtn);
    kl->addWidget(StandardKeysBtn);
    g->addWidget(keys);
    g->addStretch(1);
    Pages->addTab(general, "General");

    // Compiler Messages
    auto* messages = new QWidget;
    auto* ml = new QVBoxLayout(messages);
    auto* warn = new QGroupBox("Warning Messages");
    auto* wl = new QVBoxLayout(warn);
    WarningList = new QListWidget;
    // Row i of the list stands for warning i; Result reads the check states back by the same
    // index, so rows must not be reordered or filtered.
    for (int i = 0; i < WarningCount; ++i) {
        auto* item = new QListWidgetItem(QString::fromLatin1(WarningTexts[static_cast<std::size_t>(i)]).trimmed(),
                                         WarningList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(s.Warnings[static_cast<std::size_t>(i)] ? Qt::Checked : Qt::Unchecked);
    }
    wl->addWidget(WarningList);
    ml->addWidget(warn);
    Pages->addTab(messages, "Compiler Messages");

    // Tools
    auto* tools = new QWidget;
    auto* tl = new QVBoxLayout(tools);
    auto* dirs = new QGroupBox("Program Directories");
    auto* dl = new QVBoxLayout(dirs);
    auto* pathLabel = new QLabel("Editor Path/Name");
    auto* pathRow = new QHBoxLayout;
    EditorPathEdit = new QLineEdit(QString::fromStdString(s.EditorPath));
    pathLabel->setBuddy(EditorPathEdit);
    BrowseBtn = new QPushButton("Browse");
    pathRow->addWidget(EditorPathEdit, 1);
    pathRow->addWidget(BrowseBtn);
    dl->addWidget(pathLabel);
    dl->addLayout(pathRow);
    tl->addWidget(dirs);
    tl->addStretch(1);
    Pages->addTab(tools, "Tools");
    // editor_ and library_ must be filled before their pages are built, because buildColorsPage
    // and buildLibraryPage read them for their initial state.
    editor_ = s.Editor;
    Pages->addTab(buildColorsPage(), "Editor Fonts/Colors");
    library_ = s.Library;
    Pages->addTab(buildLibraryPage(), "Library Files/Paths");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    OkBtn = new QPushButton("OK");
    OkBtn->setDefault(true); // Enter is OK, Esc cancels
    CancelBtn = new QPushButton("Cancel");
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    lay->addLayout(buttons);

    resize(620, 470); // every page and the library grid's columns fit
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // The size button only calls OnUseCurrentSize when the owner has set it; the dialog changes no
    // setting of its own for it.
    connect(UseCurrentSizeBtn, &QPushButton::clicked, this, [this] {
        if (OnUseCurrentSize)
            OnUseCurrentSize();
    });
    connect(BrowseBtn, &QPushButton::clicked, this, [this] { browseEditor(); });
}

void TConfigDlg::browseEditor()
{
    FileDialogOptions o;
    o.title = "Locate Editor";
    const std::string current = EditorPathEdit->text().toStdString();
    // An empty path leaves the folder empty rather than taking FolderOf of nothing.
    o.folder = current.empty() ? std::string() : FolderOf(current);
    o.filter = "All Files (*)|*|Executables (*.EXE)|*.EXE";
    // On cancel the field keeps its current text.
    if (auto name = uiServices().chooseOpenFile(o))
        EditorPathEdit->setText(QString::fromStdString(*name));
}

IdeSettings TConfigDlg::Result() const
{
    // Fields that have no widget in the dialog come from base_ unchanged.
    IdeSettings s = base_;
    s.MaxErrors = MaxErrorsSpin->value();
    s.AutoIntrinsics = AutoIntrinsicsChk->isChecked();
    s.PrototypeIntrinsics = PrototypesChk->isChecked();
    s.HintFontSize = HintSizeSpin->value();
    s.StandardKeys = StandardKeysBtn->isChecked();
    for (int i = 0; i < WarningCount; ++i)
        s.Warnings[static_cast<std::size_t>(i)] = WarningList->item(i)->checkState() == Qt::Checked;
    // Surrounding blanks are trimmed, so a path of only spaces is stored empty.
    s.EditorPath = EditorPathEdit->text().trimmed().toStdString();
    s.Library = library_;
    s.Editor = editor_;
    // The three editor check boxes overwrite the values copied from editor_, since the dialog
    // keeps their state only in the widgets.
    s.Editor.SyntaxColouring = SyntaxColouringChk->isChecked();
    s.Editor.CheckWhileTyping = CheckWhileTypingChk->isChecked();
    s.Editor.UndoByWord = UndoByWordChk->isChecked();
    return s;
}

namespace {
// Library paths are kept absolute and cleaned.
std::string cleanPath(const std::string& p)
{
    std::error_code ec;
    // absolute() resolves against the current directory and lexically_normal drops . and .. parts,
    // so a/../b.tov under /work becomes /work/b.tov; on error the input comes back unchanged.
    std::filesystem::path a = std::filesystem::absolute(p, ec);
    return ec ? p : a.lexically_normal().string();
}
} // namespace

namespace {
// ref holds red in the low byte, green in the next and blue in the third, so 0x00FF8000 gives red
// 0x00, green 0x80 and blue 0xFF; the top byte is ignored.
QColor qColor(std::uint32_t ref) { return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); }
// Black or white, whichever reads on the colour.
QColor contrast(std::uint32_t ref)
{
    const QColor c = qColor(ref);
    // The weights sum to 1000 and the threshold is 128 × 1000. Yellow 0x0000FFFF gives
    // 255×299+255×587 = 225930, which is over the threshold, so black text; pure blue gives
    // 255×114 = 29070, so white.
    return c.red() * 299 + c.green() * 587 + c.blue() * 114 > 128000 ? Qt::black : Qt::white;
}
} // namespace

std::uint32_t& TConfigDlg::colorOf(int index)
{
    // Rows 0..5 map to the six fixed editor colours in the order buildColorsPage lists them.
    switch (index) {
    case 0: return editor_.FontColor;
    case 1: return editor_.ScreenColor;
    case 2: return editor_.HiLiteColor;
    case 3: return editor_.ControlColor;
    case 4: return editor_.ShadowColor;
    case 5: return editor_.NonDeleteColor;
    default: // the token classes after "Other Text"
        // Row 6 is token class 1, row 7 class 2 and so on, matching the list built in
        // buildColorsPage; a negative index sends the clamp to class 1 and one past the end to the
        // last class.
        return editor_.SyntaxColors[static_cast<std::size_t>(
            std::clamp(index - 5, 1, language::TokenClassCount - 1))];
    }
}

QWidget* TConfigDlg::buildColorsPage()
{
    auto* page = new QWidget;
    auto* lay = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    ColorList = new QListWidget;
    for (const char* name : {"Text", "Screen", "Highlight", "Control Chars", "Shadow Line", "Search Highlight"})
        ColorList->addItem(name);
    // Token class 0 gets no row; the classes start at 1, which the index arithmetic in colorOf
    // relies on.
    for (int k = 1; k < language::TokenClassCount; ++k)
        ColorList->addItem(language::SyntaxColorCaption(static_cast<language::TokenClass>(k)));
    ColorList->setCurrentRow(0);
    left->addWidget(ColorList);
    EditColorBtn = new QPushButton("Edit Color");
    SetFontBtn = new QPushButton("Set Font");
    left->addWidget(EditColorBtn);
    left->addWidget(SetFontBtn);
    SyntaxColouringChk = new QCheckBox("Syntax colouring");
    SyntaxColouringChk->setChecked(editor_.SyntaxColouring);
    CheckWhileTypingChk = new QCheckBox("Underline errors while typing");
    CheckWhileTypingChk->setChecked(editor_.CheckWhileTyping);
    UndoByWordChk = new QCheckBox("Undo typing by word (Standard keys)");
    UndoByWordChk->setChecked(editor_.UndoByWord);
    left->addWidget(SyntaxColouringChk);
    left->addWidget(CheckWhileTypingChk);
    left->addWidget(UndoByWordChk);
    lay->addLayout(left);
    auto* preview = new QVBoxLayout;
    preview->setSpacing(0);
    for (const char* text : {"Normal Text", "Highlighted Text", "Control Characters", "Highlighted Control",
                             "Shadowed Line", "Search Highlight"}) {
        auto* l = new QLabel(text);
        l->setAutoFillBackground(true);
        l->setContentsMargins(4, 2, 4, 2);
        // PreviewLines gets its six labels in the same order as the pairs table in refreshColors,
        // which indexes it by position.
        PreviewLines << l;
        preview->addWidget(l);
    }
    preview->addStretch(1);
    lay->addLayout(preview, 1);
    // Draws the icons and sample lines once here, after both ColorList and PreviewLines exist.
    refreshColors();

    connect(EditColorBtn, &QPushButton::clicked, this, [this] {
        // With no current row, the first entry (Text) is edited.
        const int i = std::max(0, ColorList->currentRow());
        if (auto c = uiServices().chooseColor(colorOf(i), "Edit Color")) {
            // Only the low 24 bits are kept, the layout that qColor reads.
            colorOf(i) = *c & 0xFFFFFFu;
            refreshColors();
        }
    });
    connect(SetFontBtn, &QPushButton::clicked, this, [this] {
        // The chosen font's colour becomes the "Text" colour.
        FontChoice f{editor_.FontName, editor_.FontSize, editor_.FontStyle, editor_.FontColor};
        if (auto c = uiServices().chooseFixedFont(f, "Set Font")) {
            editor_.FontName = c->family;
            // The point size is clamped to 1..200 and the style is cut to its low four bits; a
            // result without a colour leaves the Text colour as it was.
            editor_.FontSize = std::clamp(c->pointSize, 1, 200);
            editor_.FontStyle = c->style & 15;
            if (c->color)
                editor_.FontColor = *c->color & 0xFFFFFFu;
            refreshColors();
        }
    });
    return page;
}

void TConfigDlg::refreshColors()
{
    // Each name with a sample square of its colour.
    for (int i = 0; i < ColorList->count(); ++i) {
        // Every row's icon is rebuilt on each call, so the icons follow any colour changed through
        // colorOf.
        QPixmap sample(14, 14);
        sample.fill(qColor(colorOf(i)));
        ColorList->item(i)->setIcon(QIcon(sample));
    }
    // Bitwise inverse within 24 bits, e.g. a control colour 0x000000FF gives 0x00FFFF00, used as
    // the background of the Highlighted Control sample.
    const std::uint32_t inverted = ~editor_.ControlColor & 0xFFFFFFu;
    // Entry i sets the text and background colour of PreviewLines[i]; the highlight, control and
    // search samples pick black or white text with contrast, so the text reads on any chosen
    // colour.
    const std::pair<QColor, QColor> pairs[6] = {
        {qColor(editor_.FontColor), qColor(editor_.ScreenColor)},
        {contrast(editor_.HiLiteColor), qColor(editor_.HiLiteColor)},
        {contrast(editor_.ControlColor), qColor(editor_.ControlColor)},
        {Qt::black, qColor(inverted)},
        {qColor(editor_.FontColor), qColor(editor_.ShadowColor)},
        {contrast(editor_.NonDeleteColor), qColor(editor_.NonDeleteColor)},
    };
    QFont f(QString::fromStdString(editor_.FontName), std::clamp(editor_.FontSize, 1, 200));
    f.setStyleHint(QFont::Monospace);
    // Bit 1 of FontStyle sets bold and bit 2 sets italic.
    f.setBold(editor_.FontStyle & 1);
    f.setItalic(editor_.FontStyle & 2);
    for (int i = 0; i < PreviewLines.size(); ++i) {
        QPalette pal = PreviewLines[i]->palette();
        pal.setColor(QPalette::WindowText, pairs[i].first);
        pal.setColor(QPalette::Window, pairs[i].second);
        PreviewLines[i]->setPalette(pal);
        PreviewLines[i]->setFont(f);
    }
}

QWidget* TConfigDlg::buildLibraryPage()
{
    auto* page = new QWidget;
    auto* lay = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel("Library Files"));
    // Five columns and no rows; fillLibrary sets the row count.
    LibraryGrid = new QTableWidget(0, 5);
    LibraryGrid->setHorizontalHeaderLabels({"#", "Use", "Type", "File/Folder Name", "Path"});
    LibraryGrid->verticalHeader()->hide();
    LibraryGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    LibraryGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells cannot be edited in place; only the Use check box changes, and the itemChanged handler
    // copies its state into library_.
    LibraryGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LibraryGrid->horizontalHeader()->setStretchLastSection(true);
    LibraryGrid->verticalHeader()->setDefaultSectionSize(LibraryGrid->fontMetrics().height() + 6);
    // The Path column gets no width of its own; it stretches as the last section.
    for (auto [col, width] : {std::pair{0, 30}, {1, 36}, {2, 44}, {3, 120}})
        LibraryGrid->setColumnWidth(col, width);
    left->addWidget(LibraryGrid);
    lay->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    AddFileBtn = new QPushButton("Add Library File");
    AddPathBtn = new QPushButton("Add Library Path");
    ExamineBtn = new QPushButton("Examine Itiem");
    EditBtn = new QPushButton("Edit Item");
    UpBtn = new QPushButton("Move Item Up");
    DownBtn = new QPushButton("Move Item Down");
    DeleteBtn = new QPushButton("Delete Item");
    for (QPushButton* b : {AddFileBtn, AddPathBtn, ExamineBtn, EditBtn, UpBtn, DownBtn, DeleteBtn})
        right->addWidget(b);
    // Holding Up or Down repeats the move, and fillLibrary re-selects the moved row, so each
    // repeat moves the same entry again.
    UpBtn->setAutoRepeat(true);
    DownBtn->setAutoRepeat(true);
    right->addStretch(1);
    lay->addLayout(right);
    // -1 selects no row at first.
    fillLibrary(-1);

    connect(AddFileBtn, &QPushButton::clicked, this, [this] {
        FileDialogOptions o;
        o.title = "Add Library File";
        o.filter = "TOV files|*.tov|Any File|*";
        // Several files can be picked at once; anything that is not an existing regular file is
        // dropped without notice, and duplicates are not checked.
        for (const std::string& f : uiServices().chooseOpenFiles(o)) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(f, ec))
                library_.push_back({cleanPath(f), true, ltFile});
        }
        // The last entry is selected even when nothing was added; with an empty list, -1 selects
        // nothing.
        fillLibrary(static_cast<int>(library_.size()) - 1);
    });
    connect(AddPathBtn, &QPushButton::clicked, this, [this] {
        if (auto folder = uiServices().chooseFolder("Add Library Path", uiServices().startingPoint(""))) {
            // A folder entry is added without checking that the folder exists.
            library_.push_back({cleanPath(*folder), true, ltPath});
            fillLibrary(static_cast<int>(library_.size()) - 1);
        }
    });
    connect(ExamineBtn, &QPushButton::clicked, this, [this] { examine(currentEntry()); });
    connect(LibraryGrid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        // Double clicks on blank filler rows are ignored.
        if (row < static_cast<int>(library_.size()))
            examine(row);
    });
    connect(EditBtn, &QPushButton::clicked, this, [this] { editEntry(currentEntry()); });
    connect(UpBtn, &QPushButton::clicked, this, [this] { moveEntry(currentEntry(), -1); });
    connect(DownBtn, &QPushButton::clicked, this, [this] { moveEntry(currentEntry(), 1); });
    connect(DeleteBtn, &QPushButton::clicked, this, [this] { deleteEntry(currentEntry()); });
    connect(LibraryGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Only column 1 of a real entry writes back, and fillLibrary blocks signals while it
        // rebuilds, so this runs for the user's own clicks.
        if (item->column() == 1 && item->row() < static_cast<int>(library_.size()))
            library_[static_cast<std::size_t>(item->row())].Enabled = item->checkState() == Qt::Checked;
    });
    return page;
}

void TConfigDlg::fillLibrary(int select)
{
    // Blocks itemChanged while the cells are rebuilt, so the Use handler does not run for the
    // cells made here.
    const QSignalBlocker block(LibraryGrid);
    // The grid shows at least MinLibraryRows rows: with 3 entries it has 25 rows, and rows 4 to 25
    // hold only their number.
    const int rows = std::max(MinLibraryRows, static_cast<int>(library_.size()));
    LibraryGrid->clearContents();
    LibraryGrid->setRowCount(rows);
    for (int i = 0; i < rows; ++i) {
        auto cell = [&](int col, const QString& text) {
            auto* item = new QTableWidgetItem(text);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            LibraryGrid->setItem(i, col, item);
            return item;
        };
        cell(0, QString::number(i + 1));
        if (i >= static_cast<int>(library_.size()))
            continue;
        const TLibEntry& e = library_[static_cast<std::size_t>(i)];
        QTableWidgetItem* use = cell(1, QString());
        use->setFlags(use->flags() | Qt::ItemIsUserCheckable);
        use->setCheckState(e.Enabled ? Qt::Checked : Qt::Unchecked);
        cell(2, e.LibType == ltPath ? "Path" : "File");
        // Column 3 shows only the last path component; column 4 shows the whole path.
        cell(3, QString::fromStdString(std::filesystem::path(e.Path).filename().string()));
        cell(4, QString::fromStdString(e.Path));
    }
    // A select outside the rows, such as -1, selects no new row.
    if (select >= 0 && select < rows)
        LibraryGrid->selectRow(select);
}

int TConfigDlg::currentEntry() const
{
    const int row = LibraryGrid->currentRow();
    // A blank filler row and no selection both give -1, which examine, editEntry, moveEntry and
    // deleteEntry all treat as nothing to do.
    return row >= 0 && row < static_cast<int>(library_.size()) ? row : -1;
}

void TConfigDlg::examine(int entry)
{
    // Without a handler it does nothing, not even open the file chooser.
    if (entry < 0 || !OnExamine)
        return;
    const TLibEntry& e = library_[static_cast<std::size_t>(entry)];
    // A file entry is opened directly; a path entry first asks for a file inside that folder.
    if (e.LibType == ltFile) {
        OnExamine(e.Path);
        return;
    }
    FileDialogOptions o;
    o.title = "Open";
    o.folder = e.Path;
    o.filter = "tov Source|*.tov|Any File (*.*)|*.*";
    if (auto name = uiServices().chooseOpenFile(o))
        OnExamine(*name);
}

void TConfigDlg::editEntry(int entry)
{
    if (entry < 0)
        return;
    TLibEntry& e = library_[static_cast<std::size_t>(entry)];
    // The chooser matches the entry's type; a cancelled choice keeps the path, but the grid is
    // redrawn either way.
    if (e.LibType == ltFile) {
        FileDialogOptions o;
        o.title = "Edit Item";
        o.folder = FolderOf(e.Path);
        o.filter = "TOV files|*.tov|Any File|*";
        if (auto name = uiServices().chooseOpenFile(o))
            e.Path = cleanPath(*name);
    } else if (auto folder = uiServices().chooseFolder("Edit Item", e.Path)) {
        e.Path = cleanPath(*folder);
    }
    fillLibrary(entry);
}

void TConfigDlg::moveEntry(int entry, int by)
{
    const int to = entry + by;
    // A move past either end does nothing, e.g. Up on row 0 gives to = -1.
    if (entry < 0 || to < 0 || to >= static_cast<int>(library_.size()))
        return;
    std::swap(library_[static_cast<std::size_t>(entry)], library_[static_cast<std::size_t>(to)]);
    fillLibrary(to);
}

void TConfigDlg::deleteEntry(int entry)
{
    if (entry < 0)
        return;
    // Only the file name goes into the question, not the full path.
    const std::string name = std::filesystem::path(library_[static_cast<std::size_t>(entry)].Path).filename().string();
    if (uiServices().messageBox("Is it OK to delete: " + name, "Confirm", MsgKind::Confirmation, MsgButtons::YesNo) !=
        MsgAnswer::Yes)
        return;
    library_.erase(library_.begin() + entry);
    // Selects the entry that now sits in the same row, or the new last one: deleting row 2 of 3
    // selects row 1, and deleting the only entry passes -1 and selects nothing.
    fillLibrary(std::min(entry, static_cast<int>(library_.size()) - 1));
}

void TConfigDlg::keyPressEvent(QKeyEvent* e)
{
    // F1 with no modifiers goes to OnHelp only when it is set; every other key, Enter and Esc
    // included, keeps QDialog's handling.
    if (e->key() == Qt::Key_F1 && e->modifiers() == Qt::NoModifier && OnHelp) {
        OnHelp();
        return;
    }
    QDialog::keyPressEvent(e);
}

} // namespace atov::ide
