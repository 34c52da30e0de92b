#pragma once
// The windows of watches and variables: the Debug Console's "Watches" and
// "Variables" tabs, "Watch Properties", "Modify Variable", the "Watch
// Variables" / "Program Structure" tree, the "Expanded Variable Display",
// the "Structs" table and "Debugger Options". All texts come from the watch
// engine (debugger/Watches.h); these classes only show them.
#include "debugger/Watches.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QDoubleSpinBox;
class QTabWidget;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace atov {

class IniFile;
class TFindDialog;

// A table over rows of texts (the first row the header).
class TRowsGridModel : public QAbstractTableModel {
public:
    explicit TRowsGridModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void SetRows(TGridRow Header, std::vector<TGridRow> Rows, int MinRows = 0);
    const std::vector<TGridRow>& Rows() const { return rows_; }
    const TGridRow& Header() const { return header_; }
    int rowCount(const QModelIndex& = {}) const override { return std::max<int>(static_cast<int>(rows_.size()), minRows_); }
    int columnCount(const QModelIndex& = {}) const override { return static_cast<int>(header_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    TGridRow header_;
    std::vector<TGridRow> rows_;
    int minRows_ = 0;
};

// What the watch windows share: the watch context of the window's debugging
// session (its machine, the code map of the program's compile and the watch
// list; Map and Machine are set by the owner before the views are used), the
// expression history and the settings file it is kept in, and the mouse-over
// format.
struct TWatchContext : TDebugWatches {
    TExpressionHistory History;
    IniFile* Settings = nullptr; // the IDE settings file ("Expressions"); may be null
    int MouseDigits = 5;
    int MouseRealFormat = 0; // 0 fixed, 1 scientific, 2 engineering
    // The text under the visible view's cursor (its selection or the word
    // nearest the cursor), its file and the cursor's row; false when there
    // is no view.
    std::function<bool(std::string& Text, std::string& File, int& Row)> CursorText;
    // Shows a file's view with a row highlighted (the declaration).
    std::function<void(const std::string& File, int Row)> ShowDeclaration;
    // The bitmap viewer for a watch; not available without it.
    std::function<void(const TWatchInfo&)> ShowAsBitmap;
    // After a Modify: the bitmap display of the variable is refreshed.
    std::function<void(const TVariableInfo&)> AfterModify;
    void AddHistory(const std::string& Text);
};

class TExpandedDisDlg;
class TVariableDlg;

// The "Watches" tab: the watch grid, its buttons and pop-up.
class TWatchPanel : public QWidget {
public:
    TWatchPanel(TWatchContext& Context, QWidget* parent = nullptr);

    void Refresh(); // values afresh, and the expanded display
    void RefreshVariables(); // the tree's ticks of all watches, then Refresh
    int Selected() const; // the selected watch, -1 when none
    void Select(int Index);

    void SetWatchAtCursor();
    void EnterNewWatch();
    void WatchProperties();
    void ModifyValue();
    void ShowAsBitmap();
    void DeleteWatch();
    void ClearAllWatches();
    void MoveWatch(int Delta);
    void SelectVariables();
    void ShowExpanded();
    void CopyValues();
    // "Break on Change": the selected watch becomes a data breakpoint, or
    // stops being one (from the next Run or step).
    void ToggleBreakOnChange();
    // A data breakpoint stopped the program: the message line says which
    // watch changed, where, and its old and new value; the watch is selected.
    void ShowDataBreak(const TDataBreakHit& Hit);
    void SetMessage(const std::string& Text);
    QString Message() const;

    QTableView* Grid() const { return grid_; }
    TRowsGridModel* Model() const { return model_; }
    QPushButton* Button(const QString& Text) const;
    TVariableDlg* VariableDialog() const { return tree_; }
    TExpandedDisDlg* ExpandedDialog() const { return expanded_; }
    std::function<void()> OnShowWatchTab;
    std::function<void()> OnModified; // a value was written: the memory views follow

private:
    bool needSelection(int& Index);
    void showBreakOnChange(); // the button follows the selected watch
    TWatchContext& ctx_;
    QTableView* grid_ = nullptr;
    TRowsGridModel* model_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* breakOnChange_ = nullptr;
    bool reporting_ = false; // the message line shows data breakpoints' reports
    TVariableDlg* tree_ = nullptr;
    TExpandedDisDlg* expanded_ = nullptr;
};

// "Watch Properties" on one watch.
class TFormatDlg : public QDialog {
public:
    TFormatDlg(TWatchContext& Context, int Watch, QWidget* parent = nullptr);
    void Apply();      // writes the dialog into the watch, refreshes, adds the history
    void CloseClick(); // writes the dialog into the watch and closes
    void ShowLookup(); // the "Properties" page

    std::function<void()> OnApply; // the watch grid refreshes
    QComboBox* Expression = nullptr;
    QGroupBox* Custom = nullptr;
    QComboBox* DisplayAs = nullptr;
    QComboBox* IntegerFormat = nullptr;
    QComboBox* RealFormat = nullptr;
    QSpinBox* Digits = nullptr;
    QGroupBox* Force = nullptr;
    QSpinBox* Dims = nullptr;
    std::vector<QSpinBox*> DimSize;
    std::vector<QLabel*> Props; // Variable, Type, Procedure, Level, Offset, Address, Scope

private:
    void load();
    void write();
    void showDims();
    TWatchContext& ctx_;
    int watch_;
};
// Opens "Watch Properties" on a watch (non-modal); returns the dialog.
TFormatDlg* DoWatchFormat(TWatchContext& Context, int Watch, QWidget* parent, std::function<void()> OnApply);

// "Modify Variable" (modal).
class TModifyDlg : public QDialog {
public:
    TModifyDlg(const TVariableInfo& Info, const TModifyTarget& Target, QWidget* parent = nullptr);
    // OK: writes the new value; false when nothing could be written.
    bool WriteValue();

    QLineEdit* NewText = nullptr;      // char and string pages
    QSpinBox* NewValue = nullptr;      // integer and byte pages
    QLineEdit* NewChar = nullptr;      // coupled with NewValue
    QDoubleSpinBox* NewReal = nullptr; // real page
    QLabel* Status = nullptr;

private:
    TModifyTarget target_;
    double shownReal_ = 0;
};
// Refuses constants, variables out of scope and bad addresses with a warning;
// otherwise shows the dialog and writes on OK. True when a value was written.
bool DoModifyVariable(TWatchContext& Context, const TVariableInfo& Info, const TVarFormat& Format, QWidget* parent);

// "Watch Variables" (watch mode) and "Program Structure".
class TVariableDlg : public QDialog {
public:
    static constexpr const char* Name = "StructureDlg"; // the structure mode's object name
    TVariableDlg(TWatchContext& Context, bool WatchMode, QWidget* parent = nullptr);
    void LoadVariables();        // rebuilds the tree from the last compile
    void DoVariableDlg();        // builds the tree and shows the window
    void OkClick();              // watch mode: the ticked symbols become the watches
    void TickAll(bool On);
    void TickSelected(bool On);
    void Tick(const std::string& File, const std::string& Name, bool On); // a watch's node
    void RefreshTicks();         // ticks the nodes of all watches
    bool FindNode(const std::string& Text, bool Down, bool WholeWord);

    QTreeWidget* Tree = nullptr;
    QCheckBox* ShowVariables = nullptr;
    QLabel *Procs = nullptr, *Variables = nullptr;
    std::vector<QLabel*> Status; // Scope, Proc, File, Name, Type, Level, Offset
    std::function<void()> OnWatchesChanged;
    // Structure mode shows declarations in the main editor.
    std::function<void(const std::string& File, int Row)> ShowDeclaration;

private:
    void nodeClicked(QTreeWidgetItem* item);
    void fill(QTreeWidgetItem* parent, const TVarTreeNode& node);
    TWatchContext& ctx_;
    bool watchMode_;
    TFindDialog* find_ = nullptr;
    bool ticking_ = false;
};

// "Expanded Variable Display": the selected watch's whole value, pageable.
class TExpandedDisDlg : public QDialog {
public:
    explicit TExpandedDisDlg(TWatchContext& Context, QWidget* parent = nullptr);
    void UpdateVariableDisplay();
    std::function<int()> SelectedWatch; // the watch grid's selected row
    QLabel* Info = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QSpinBox* Offset = nullptr;

private:
    TWatchContext& ctx_;
};

// The "Structs" table of the compiler's user types.
class TStructsDlg : public QDialog {
public:
    static constexpr const char* Name = "StructsDlg";
    explicit TStructsDlg(QWidget* parent = nullptr);
    void Show(const TStructsTable& Table);
    TRowsGridModel* Model = nullptr;
};

// "Debugger Options": the mouse-over format.
class TDebugConfigDlg : public QDialog {
public:
    TDebugConfigDlg(int Digits, int RealFormat, QWidget* parent = nullptr);
    QSpinBox* Digits = nullptr;
    std::vector<QRadioButton*> Formats; // Fixed, Scientific, Engineering
    int RealFormat() const;
};

// The "Variables" tab: the symbols in scope at every stop.
class TVariablesPanel : public QWidget {
public:
    // Target: the session's machine and the code map of the program's
    // compile, owned by the caller.
    explicit TVariablesPanel(const TWatchTarget& Target, QWidget* parent = nullptr);
    void ShowVarsInScope(); // from the compile and the stopped program
    void Clear();
    void Copy();
    QTableView* Grid() const { return grid_; }
    TRowsGridModel* Model() const { return model_; }

private:
    const TWatchTarget& target_;
    QTableView* grid_ = nullptr;
    TRowsGridModel* model_ = nullptr;
};

} // namespace atov
