/*
 * Qt dialogs show what the compiler produced: dumps of symbols, listing and includes, an intrinsic
 * state table, a generator for intrinsic code declarations, the internal constants, a pick-list
 * popup for intrinsics, and an I2L disassembly with its code/data map. Compiler text arrives as
 * CP437 bytes with CR-LF line ends; fromBytes turns it into Qt text, and SaveClick turns edited
 * text back. The two dialogs built on a CodeMap reload from it in showEvent, so they follow the
 * latest compile. Help, insert and disassemble actions go through optional callbacks, each checked
 * before it is called.
 */
#include "compiler/qt/CompilerWindows.h"

#include "compiler/CodeMap.h"
#include "compiler/Disasm.h"
#include "compiler/Inspection.h"
#include "platform/CodePage.h"
#include "platform/Settings.h"
#include "platform/UiServices.h"
#include "runtime/I2LLoader.h"
#include "library/table/IntrinsicTable.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace atov {

namespace {

QString fromBytes(const std::string& bytes)
{
    // Example: "a\r\nb\rc" becomes "a\nb\nc": a CR before an LF is dropped, a lone CR becomes an
    // LF, and then the bytes are mapped from CP437 to UTF-8.
    std::string plain;
    plain.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
            plain.push_back('\n');
        } else {
            plain.push_back(bytes[i]);
        }
    }
    return QString::fromStdString(cp437ToUtf8(plain));
}

std::string joinLines(const std::vector<std::string>& lines)
{
    // Every line, including the last, ends in CR-LF, the form that fromBytes undoes.
    std::string s;
    for (const std::string& l : lines) {
        s += l;
        s += "\r\n";
    }
    return s;
}

// Adds a labelled button with the given role and returns it so it can be connected.
QPushButton* button(QDialogButtonBox* box, const QString& text, QDialogButtonBox::ButtonRole role)
{
    return box->addButton(text, role);
}

} // namespace

QPlainTextEdit* MakeTextPage(QWidget* parent, bool readOnly)
{
    auto* page = new QPlainTextEdit(parent);
    page->setReadOnly(readOnly);
    page->setLineWrapMode(QPlainTextEdit::NoWrap);
    page->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Tab stops fall every eight blanks of the fixed font.
    page->setTabStopDistance(8 * page->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    return page;
}

void SetPageText(QPlainTextEdit* page, const std::string& text) { page->setPlainText(fromBytes(text)); }

// ---------------------------------------------------------------------------

TDumpDlg::TDumpDlg(const CodeMap& Map, QWidget* parent) : QDialog(parent), map_(Map)
{
    setObjectName(Name);
    setWindowTitle("Compiler Dumps");
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(this);
    auto* row = new QHBoxLayout(box);
    group_ = new QButtonGroup(this);
    const char* items[] = {"Symbols", "Listing", "Includes"};
    // Button ids 0 to 2 follow the order of the labels and are cast to Item by Selected, so they
    // must match diSymbols, diListing and diIncludes.
    for (int i = 0; i < 3; ++i) {
        auto* r = new QRadioButton(items[i], box);
        group_->addButton(r, i);
        row->addWidget(r);
    }
    group_->button(diSymbols)->setChecked(true);
    // Any click on a radio button reloads the page from the map.
    connect(group_, &QButtonGroup::idClicked, this, [this](int) { Refresh(); });
    layout->addWidget(box);
    memo_ = MakeTextPage(this);
    layout->addWidget(memo_, 1);
    auto* buttons = new QDialogButtonBox(this);
    connect(button(buttons, "Close", QDialogButtonBox::RejectRole), &QPushButton::clicked, this, &QDialog::close);
    layout->addWidget(buttons);
    resize(520, 480);
}

void TDumpDlg::Select(Item item)
{
    group_->button(item)->setChecked(true);
    Refresh();
}

// checkedId is -1 when nothing is checked, and that is clamped to the first page.
TDumpDlg::Item TDumpDlg::Selected() const { return static_cast<Item>(std::max(0, group_->checkedId())); }

void TDumpDlg::Refresh()
{
    switch (Selected()) {
    case diSymbols: SetPageText(memo_, joinLines(SymbolDumpLines(map_))); break;
    case diListing: SetPageText(memo_, map_.ListText()); break;
    case diIncludes: SetPageText(memo_, joinLines(IncludeLines(map_))); break;
    }
}

void TDumpDlg::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Reloading on every show keeps the dumps in step with the latest compile.
    Refresh();
}

// ---------------------------------------------------------------------------

TIntrinStateDlg::TIntrinStateDlg(const CodeMap& Map, QWidget* parent) : QDialog(parent), map_(Map)
{
    setObjectName(Name);
    setWindowTitle("Intrinsic State");
    auto* layout = new QVBoxLayout(this);
    grid_ = new QTableWidget(this);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();
    grid_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 4);
    layout->addWidget(grid_, 1);
    auto* buttons = new QDialogButtonBox(this);
    connect(button(buttons, "Copy", QDialogButtonBox::ActionRole), &QPushButton::clicked, this,
            [this] { CopyClick(); });
    connect(button(buttons, "Close", QDialogButtonBox::RejectRole), &QPushButton::clicked, this, &QDialog::close);
    layout->addWidget(buttons);
    resize(620, 520);
    Refresh();
}

void TIntrinStateDlg::Refresh()
{
    // The first row holds the five column headings, and the rest hold data.
    const std::vector<TIntrinsicStateRow> rows = IntrinsicStateRows(map_);
    grid_->clear();
    grid_->setColumnCount(5);
    // There is one table row for each data row; the heading row is not counted.
    grid_->setRowCount(static_cast<int>(rows.size()) - 1);
    QStringList header;
    for (const std::string& h : rows[0]) header << QString::fromStdString(h);
    grid_->setHorizontalHeaderLabels(header);
    for (std::size_t r = 1; r < rows.size(); ++r)
        for (int c = 0; c < 5; ++c)
            grid_->setItem(static_cast<int>(r) - 1, c, new QTableWidgetItem(fromBytes(rows[r][static_cast<std::size_t>(c)])));
    grid_->resizeColumnsToContents();
    grid_->horizontalHeader()->setStretchLastSection(true);
}

// The clipboard receives the whole state as one text, converted to UTF-8.
void TIntrinStateDlg::CopyClick() { clipboard().setText(cp437ToUtf8(IntrinsicStateText(map_))); }

void TIntrinStateDlg::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    Refresh();
}

// ---------------------------------------------------------------------------

TCodeDecDlg::TCodeDecDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(Name);
    setWindowTitle("Intrinsic Code Generator");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    proto_ = new QCheckBox("Include Prototype", this);
    proto_->setChecked(true);
    layout->addWidget(proto_);
    memo_ = MakeTextPage(this, false);
    // Tab is typed into the code instead of moving the focus.
    memo_->setTabChangesFocus(false);
    layout->addWidget(memo_, 1);
    auto* buttons = new QDialogButtonBox(this);
    connect(button(buttons, "Generate", QDialogButtonBox::ActionRole), &QPushButton::clicked, this,
            [this] { GenerateClick(); });
    connect(button(buttons, "Save To File", QDialogButtonBox::ActionRole), &QPushButton::clicked, this,
            [this] { SaveClick(); });
    connect(button(buttons, "Close", QDialogButtonBox::RejectRole), &QPushButton::clicked, this, &QDialog::reject);
    connect(button(buttons, "Help", QDialogButtonBox::HelpRole), &QPushButton::clicked, this, [this] {
        if (OnHelp) OnHelp();
    });
    layout->addWidget(buttons);
    resize(760, 520);
}

// Replaces the page with a freshly generated declaration, with or without the prototype as the
// check box says.
void TCodeDecDlg::GenerateClick() { SetPageText(memo_, GetCodeDeclaration(proto_->isChecked())); }

bool TCodeDecDlg::SaveClick()
{
    FileDialogOptions o;
    o.title = "Save As";
    o.fileName = "codes.tov";
    o.defaultExt = "tov";
    o.filter = "TOV Files|*.tov|All Files|*.*";
    // A cancelled file choice returns false without writing anything.
    const std::optional<std::string> path = uiServices().chooseSaveFile(o);
    if (!path) return false;
    std::string text;
    // Edited text is turned back into CP437 with CR-LF line ends, the reverse of fromBytes.
    for (char c : utf8ToCp437(memo_->toPlainText().toStdString())) {
        if (c == '\n') text += "\r\n";
        else text.push_back(c);
    }
    std::string error;
    // A failed write is reported in a message box, with the error text when there is one, and
    // returns false.
    if (!writeFileAtomic(*path, text, &error)) {
        uiServices().messageBox("Cannot write " + *path + (error.empty() ? "" : ": " + error), "Error", MsgKind::Error,
                                MsgButtons::Ok);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------

TConstantsDlg::TConstantsDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(Name);
    setWindowTitle("Internal Constants");
    auto* layout = new QVBoxLayout(this);
    list_ = MakeTextPage(this);
    // The constants are filled once here, not on show.
    SetPageText(list_, joinLines(InternalConstantLines()));
    layout->addWidget(list_, 1);
    auto* buttons = new QDialogButtonBox(this);
    connect(button(buttons, "Close", QDialogButtonBox::RejectRole), &QPushButton::clicked, this, &QDialog::close);
    layout->addWidget(buttons);
    resize(420, 300);
}

// ---------------------------------------------------------------------------

TIntrinsicDlg::TIntrinsicDlg(QWidget* parent) : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setObjectName(Name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    edit_ = new QLineEdit(this);
    list_ = new QListWidget(this);
    list_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const TIntrinsicPickList picks;
    for (const auto& e : picks.Entries()) {
        auto* item = new QListWidgetItem(QString::fromStdString(e.Text), list_);
        // Each item carries its entry's Inx in UserRole, which Accept passes to GetProtoType.
        item->setData(Qt::UserRole, e.Inx);
    }
    layout->addWidget(edit_);
    layout->addWidget(list_, 1);
    connect(edit_, &QLineEdit::textEdited, this, [this] { TypedChanged(); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { Accept(); });
    edit_->installEventFilter(this);
    list_->installEventFilter(this);
    // The popup closes as soon as the application stops being active.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive) close();
    });
    resize(440, 300);
}

void TIntrinsicDlg::Popup(const QPoint& at, const std::string& start)
{
    edit_->setText(QString::fromStdString(cp437ToUtf8(start)));
    // Selecting the match for the starting text before the popup is shown puts the list at the
    // right row.
    TypedChanged();
    QPoint p = at;
    if (const QScreen* s = QGuiApplication::screenAt(at)) {
        const QRect r = s->availableGeometry();
        // The position is clamped so the popup fits the screen's free area; std::max keeps the
        // upper bound from falling below the lower one when the popup is larger than that area.
        p.setX(std::clamp(p.x(), r.left(), std::max(r.left(), r.right() - width())));
        p.setY(std::clamp(p.y(), r.top(), std::max(r.top(), r.bottom() - height())));
    }
    move(p);
    setWindowTitle(QString("%1, %2").arg(p.x()).arg(p.y()));
    show();
    edit_->setFocus();
}

void TIntrinsicDlg::TypedChanged()
{
    // The pick list is built once for all calls, and its order must match the rows filled in the
    // constructor.
    static const TIntrinsicPickList picks;
    const int i = picks.FindPrefix(utf8ToCp437(edit_->text().toStdString()));
    list_->setCurrentRow(i);
    // With no match, no row is selected, so Accept inserts the typed text.
    if (i < 0) list_->clearSelection();
    else list_->scrollToItem(list_->item(i), QAbstractItemView::PositionAtTop);
}

void TIntrinsicDlg::Accept()
{
    // Only a current row that is also selected counts as a choice.
    const int row = list_->currentItem() && list_->currentItem()->isSelected() ? list_->currentRow() : -1;
    std::string text = utf8ToCp437(edit_->text().toStdString());
    if (row >= 0) text = GetProtoType(list_->item(row)->data(Qt::UserRole).toInt(), true);
    // The popup is closed before OnInsert runs.
    close();
    if (OnInsert) OnInsert(text);
}

bool TIntrinsicDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            Accept();
            return true;
        }
        if (k->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        // "(" and "&" belong to the list, not to the typed name.
        if (watched == edit_ && (k->text() == "(" || k->text() == "&")) return true;
        // Navigation keys pressed in the edit are passed to the list, so the choice moves while
        // the focus stays on the typed name.
        if (watched == edit_ && (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down || k->key() == Qt::Key_PageUp ||
                                 k->key() == Qt::Key_PageDown)) {
            QApplication::sendEvent(list_, event);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------

TI2LDisasmDlg::TI2LDisasmDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(Name);
    setWindowTitle("I2L/Disassembly");
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    disasm_ = MakeTextPage(pages_);
    code_ = MakeTextPage(pages_);
    map_ = MakeTextPage(pages_);
    pages_->addTab(disasm_, "Disassembly");
    pages_->addTab(code_, "I2L");
    pages_->addTab(map_, "Code/Data Map");
    layout->addWidget(pages_, 1);
    auto* row = new QHBoxLayout;
    doDisasm_ = new QCheckBox("Disassemble", this);
    doDisasm_->setChecked(true);
    withSource_ = new QCheckBox("Show Source w/ I2L", this);
    showMap_ = new QCheckBox("Show Code-Data Map", this);
    row->addWidget(doDisasm_);
    row->addWidget(withSource_);
    row->addWidget(showMap_);
    row->addStretch(1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* go = button(buttons, "Disassemble", QDialogButtonBox::ActionRole);
    go->setDefault(true);
    connect(go, &QPushButton::clicked, this, [this] {
        if (OnDisassemble) OnDisassemble();
    });
    connect(button(buttons, "Close", QDialogButtonBox::RejectRole), &QPushButton::clicked, this, &QDialog::close);
    connect(button(buttons, "Help", QDialogButtonBox::HelpRole), &QPushButton::clicked, this, [this] {
        if (OnHelp) OnHelp();
    });
    row->addWidget(buttons);
    layout->addLayout(row);
    resize(760, 560);
}

void TI2LDisasmDlg::SetProgram(const ProgramImage& image) { SetPageText(code_, ToI2LText(image)); }

void TI2LDisasmDlg::ShowProgram(const ProgramImage& image, const std::string& source, const CodeMap& map)
{
    // The I2L text is shown even when loading fails below.
    SetProgram(image);
    TI2LProgram scratch;
    try {
        Machine loader; // only to lay out the code
        LoadImage(loader, image, scratch);
    } catch (const std::exception& e) {
        // A load failure shows its message on the disassembly page, clears the map page and brings
        // the disassembly page to the front.
        SetPageText(disasm_, e.what());
        map_->clear();
        pages_->setCurrentWidget(disasm_);
        return;
    }
    // Code longer than MaxDisasmImage gets only a notice, and the map page is cleared.
    if (scratch.Code.size() > MaxDisasmImage) {
        SetPageText(disasm_, DisasmTooLargeText(scratch.Code.size()));
        map_->clear();
        return;
    }
    if (doDisasm_->isChecked()) {
        std::string text;
        TDisassembly listing;
        if (withSource_->isChecked()) {
            DisAsmI2LWithSource(scratch.Code, source, map, text, &listing);
        } else {
            DisAssembleI2L(scratch.Code, &map.Dump, listing);
            text = listing.Text();
        }
        // The flags of the last disassembly are kept; with disassembly unchecked, the map below
        // uses the flags of an earlier run.
        flags_ = std::move(listing.Flags);
        SetPageText(disasm_, text);
    }
    if (showMap_->isChecked()) {
        std::string text;
        GetDataDump(scratch.Code, flags_, !doDisasm_->isChecked(), text, &map.Dump);
        SetPageText(map_, text);
    }
}

} // namespace atov
