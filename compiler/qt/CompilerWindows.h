#pragma once
// The compiler's inspection windows: thin Qt shells over the text builders of
// compiler/Inspection.h and the disassembler. What they need from the IDE
// (compiling under its guards, inserting into an editor, help) comes in as
// callbacks, so they build and test without the main window.
#include "compiler/CodeMap.h"
#include "compiler/Disasm.h"
#include "program/ProgramImage.h"

#include <QDialog>

#include <functional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QTabWidget;
class QTableWidget;

namespace atov {

// A read-only monospaced text page without word wrap.
QPlainTextEdit* MakeTextPage(QWidget* parent, bool readOnly = true);
// Shows text with CR LF line ends as lines.
void SetPageText(QPlainTextEdit* page, const std::string& text);

// "Compiler Dumps": Symbols, Listing, Includes of a compile: Map, owned by
// the caller, is read whenever the window refreshes.
class TDumpDlg : public QDialog {
public:
    static constexpr const char* Name = "DumpDlg"; // its object name
    explicit TDumpDlg(const CodeMap& Map, QWidget* parent = nullptr);
    enum Item { diSymbols = 0, diListing = 1, diIncludes = 2 };
    void Select(Item item);
    Item Selected() const;
    // Fills the memo from the selected item.
    void Refresh();
    QPlainTextEdit* Memo() const { return memo_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    const CodeMap& map_;
    QButtonGroup* group_;
    QPlainTextEdit* memo_;
};

// "Intrinsic State": the compile-side intrinsic table of a compile (Map, as
// for TDumpDlg).
class TIntrinStateDlg : public QDialog {
public:
    static constexpr const char* Name = "IntrinStateDlg"; // its object name
    explicit TIntrinStateDlg(const CodeMap& Map, QWidget* parent = nullptr);
    void Refresh();
    // "Copy": the table as tab-separated text on the clipboard.
    void CopyClick();
    QTableWidget* Grid() const { return grid_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    const CodeMap& map_;
    QTableWidget* grid_;
};

// "Intrinsic Code Generator": the generated declaration text, saved on request.
class TCodeDecDlg : public QDialog {
public:
    static constexpr const char* Name = "CodeDecDlg"; // its object name
    explicit TCodeDecDlg(QWidget* parent = nullptr);
    void GenerateClick();
    // Asks for a file ("codes.tov") and writes the memo's text to it
    // atomically; false when cancelled or not written (the user is told).
    bool SaveClick();
    QCheckBox* IncludePrototype() const { return proto_; }
    QPlainTextEdit* Memo() const { return memo_; }
    std::function<void()> OnHelp;

private:
    QCheckBox* proto_;
    QPlainTextEdit* memo_;
};

// "Internal Constants".
class TConstantsDlg : public QDialog {
public:
    static constexpr const char* Name = "ConstantsDlg"; // its object name
    explicit TConstantsDlg(QWidget* parent = nullptr);
    QPlainTextEdit* List() const { return list_; }

private:
    QPlainTextEdit* list_;
};

// The intrinsic pick list: a borderless pop-up with an edit box over the
// sorted prototypes. Enter or a double click hands the text to insert to
// OnInsert and closes; Escape or the application losing focus closes it.
class TIntrinsicDlg : public QDialog {
public:
    static constexpr const char* Name = "IntrinsicDlg"; // its object name
    explicit TIntrinsicDlg(QWidget* parent = nullptr);
    // Opens at a global screen position with a starting text.
    void Popup(const QPoint& at, const std::string& start);
    // Selects the first entry beginning with the typed text (none when empty).
    void TypedChanged();
    // Inserts the selected entry (or exactly the typed text) and closes.
    void Accept();
    QLineEdit* Edit() const { return edit_; }
    QListWidget* List() const { return list_; }
    std::function<void(const std::string&)> OnInsert;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* edit_;
    QListWidget* list_;
};

// "I2L/Disassembly": the code text as compiled, its listing (with source
// lines on request) and the code/data map.
class TI2LDisasmDlg : public QDialog {
public:
    static constexpr const char* Name = "I2LDisasmDlg"; // its object name
    explicit TI2LDisasmDlg(QWidget* parent = nullptr);
    // The program of the last run: its code text on the "I2L" page.
    void SetProgram(const ProgramImage& image);
    // Shows a freshly compiled program (its image, main text and code map):
    // its code text on the "I2L" page and, as the boxes say, its listing and
    // map. The program is loaded into a scratch store.
    void ShowProgram(const ProgramImage& image, const std::string& source, const CodeMap& map);
    // "Disassemble": the IDE compiles the main text and calls ShowProgram.
    std::function<void()> OnDisassemble;
    std::function<void()> OnHelp;

    QTabWidget* Pages() const { return pages_; }
    QPlainTextEdit* DisassemblyPage() const { return disasm_; }
    QPlainTextEdit* CodePage() const { return code_; }
    QPlainTextEdit* MapPage() const { return map_; }
    QCheckBox* DisassembleBox() const { return doDisasm_; }
    QCheckBox* SourceBox() const { return withSource_; }
    QCheckBox* MapBox() const { return showMap_; }

private:
    QTabWidget* pages_;
    QPlainTextEdit *disasm_, *code_, *map_;
    QCheckBox *doDisasm_, *withSource_, *showMap_;
    TFlagArray flags_; // the code/data map of the last listing
};

// The window of type Dlg that is a direct child of parent, or nullptr. (The
// windows carry no meta-object of their own: they are found by object name.)
template <class Dlg>
Dlg* FindWindow(const QObject* parent)
{
    return static_cast<Dlg*>(parent->findChild<QDialog*>(QString::fromLatin1(Dlg::Name), Qt::FindDirectChildrenOnly));
}

} // namespace atov
