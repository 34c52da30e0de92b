// The watch windows of the Debug Console and the main window's structure windows.
#include "WindowFixture.h"

#include "compiler/qt/CompilerWindows.h"
#include "debugger/qt/DebugConsole.h"
#include "debugger/qt/HeapPanel.h"
#include "debugger/qt/WatchViews.h"
#include "ide/editor/qt/ScrollEditor.h"
#include "platform/Ini.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

namespace atov::ide::testing {
namespace {

// Rows count from 0: row 4 is "Total:= Total + N;" inside Add and row 7 is "Total:= 0;". Add is
// called twice, so Total goes 0, 3, 7.
const char* const kAdd = "int Total;\r\nproc Add(N);\r\nint N;\r\nbegin\r\nTotal:= Total + N;\r\nend;\r\n"
                         "begin\r\nTotal:= 0;\r\nAdd(3);\r\nAdd(4);\r\nIntOut(0, Total);\r\nend\r\n";

// An out-of-range row or column gives an invalid index, whose data converts to an empty string.
std::string cell(QTableView* grid, int row, int column)
{
    return grid->model()->index(row, column).data().toString().toStdString();
}

// Searches every level of the tree for an exact text match and returns the first hit, or nullptr
// if there is none.
QTreeWidgetItem* node(QTreeWidget* tree, const QString& text)
{
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

class WatchWindow : public WindowTest {
protected:
    // Opens the Debug Console on `text` and, for a row >= 0, runs to a
    // breakpoint there.
    TDebugDlg* open(const char* text = kAdd, int row = 4)
    {
        program(text);
        form->action("DebugConsole1")->trigger();
        TDebugDlg* dbg = FindWindow<TDebugDlg>(form.get());
        EXPECT_NE(dbg, nullptr);
        if (dbg && row >= 0) {
            dbg->Session().Breaks().AddAtRow("Main", row);
            dbg->RunClick();
            EXPECT_EQ(dbg->Session().SourceInfo.Line, row);
        }
        return dbg;
    }
};

TEST_F(WatchWindow, WatchButtonsPropertiesAndModify)
{
    TDebugDlg* dbg = open();
    TWatchPanel* panel = dbg->WatchPanel();
    QTableView* grid = panel->Grid();
    // With no watches the grid still shows 31 empty rows, and the first row's number cell is
    // blank.
    EXPECT_EQ(grid->model()->rowCount(), 31);
    EXPECT_EQ(cell(grid, 0, 0), "");

    // The word at the cursor of the visible view, bound to the cursor row + 1.
    dbg->WatchTabs()->setCurrentIndex(1);
    dbg->VisibleEditor()->Engine().SetCursorPosition({16, 4}); // the N of "Total:= Total + N;"
    panel->Button("Set Watch At Cursor")->click();
    EXPECT_EQ(dbg->WatchTabs()->currentWidget(), panel);
    ASSERT_EQ(dbg->WatchContext().Watches.size(), 1u);
    EXPECT_EQ((dbg->WatchContext().Watches)[0].Line, 5);
    EXPECT_EQ(cell(grid, 0, 0), "1");
    EXPECT_EQ(cell(grid, 0, 1), "N");
    EXPECT_EQ(cell(grid, 0, 2), "N=3");
    EXPECT_EQ(panel->Selected(), 0);
    // MouseOverHint takes the row, then the column. Column 14 is the "+", which names no symbol,
    // so the hint is empty.
    EXPECT_EQ(dbg->MouseOverHint(dbg->VisibleEditor(), 4, 16), "N=3");
    EXPECT_EQ(dbg->MouseOverHint(dbg->VisibleEditor(), 4, 14), ""); // the "+"

    // "Debugger Options": OK keeps the digits and real format of the hints, Cancel does not.
    after(0, [&] {
        // Queued before the click so it runs inside the dialog's own event loop; the click returns
        // only after accept or reject.
        auto* d = static_cast<TDebugConfigDlg*>(dbg->findChild<QDialog*>("DebugConfigDlg"));
        ASSERT_NE(d, nullptr);
        d->Digits->setValue(2);
        // Formats[2] is the button that the check below reads back as MouseRealFormat 2.
        d->Formats[2]->setChecked(true);
        d->accept();
    });
    dbg->Button("Debugger Options")->click();
    EXPECT_EQ(dbg->WatchContext().MouseDigits, 2);
    EXPECT_EQ(dbg->WatchContext().MouseRealFormat, 2);
    after(0, [&] {
        auto* d = static_cast<TDebugConfigDlg*>(dbg->findChild<QDialog*>("DebugConfigDlg"));
        ASSERT_NE(d, nullptr);
        d->Digits->setValue(9);
        d->reject();
    });
    dbg->Button("Debugger Options")->click();
    EXPECT_EQ(dbg->WatchContext().MouseDigits, 2);

    // Properties and Modify need a selected watch.
    grid->setCurrentIndex({});
    panel->Button("Watch Properties")->click();
    EXPECT_EQ(ui.lastText(), "No Watch Selected.");
    panel->Select(0);
    panel->Button("Watch Properties")->click();
    auto* props = static_cast<TFormatDlg*>(panel->findChild<QDialog*>("FormatDlg"));
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->windowTitle(), "Watch Properties");
    // Props[2] shows Add because the watch was set on a line inside Add.
    EXPECT_EQ(props->Props[2]->text(), "Add");
    // "Force Array" belongs to the custom format: closed until it is ticked.
    EXPECT_FALSE(props->Force->isEnabled());
    props->Custom->setChecked(true);
    EXPECT_TRUE(props->Force->isEnabled());
    props->IntegerFormat->setCurrentIndex(1); // Hex
    // Apply takes effect at once: hex shows 3 as $00000003, and the expression is stored as
    // String0 in the Expressions section.
    props->Apply();
    EXPECT_EQ(cell(grid, 0, 2), "N=$00000003");
    EXPECT_EQ(form->settings().IdeIni.readString("Expressions", "String0"), "N");
    // Binary and a lower-case expression are applied on Close: n finds N, and 3 shows as %11. The
    // history then holds two entries, with the newest at String0.
    props->IntegerFormat->setCurrentIndex(3); // Binary
    props->Expression->setEditText("n");
    props->CloseClick();
    QApplication::processEvents();
    EXPECT_EQ(cell(grid, 0, 1), "n");
    EXPECT_EQ(cell(grid, 0, 2), "n=%11"); // names are found whatever their case
    EXPECT_EQ(form->settings().IdeIni.readString("Expressions", "String0"), "n");
    EXPECT_EQ(form->settings().IdeIni.readString("Expressions", "Count"), "2");

    // Modify Value writes the new integer on OK.
    after(0, [&] {
        auto* m = static_cast<TModifyDlg*>(dbg->findChild<QDialog*>("ModifyDlg"));
        ASSERT_NE(m, nullptr);
        // 10 is written into N and shows in binary as %1010. The rejected 99 below leaves it
        // unchanged.
        m->NewValue->setValue(10);
        m->accept();
    });
    panel->Button("Modify Value")->click();
    EXPECT_EQ(cell(grid, 0, 2), "n=%1010");
    after(0, [&] {
        auto* m = static_cast<TModifyDlg*>(dbg->findChild<QDialog*>("ModifyDlg"));
        ASSERT_NE(m, nullptr);
        m->NewValue->setValue(99);
        m->reject();
    });
    panel->Button("Modify Value")->click();
    EXPECT_EQ(cell(grid, 0, 2), "n=%1010");

    panel->Button("Copy Values")->click();
    // Each watch is copied as its expression, a tab, its value text and CRLF.
    EXPECT_EQ(board.text(), "n\tn=%1010\r\n");
    // Scripted answers are consumed in order. No keeps the single watch, and the Yes queued next
    // removes it.
    ui.answers.push_back(MsgAnswer::No);
    panel->Button("Clear All Watches")->click();
    EXPECT_EQ(ui.shown.back().text, "About to delete all watches.\r\nAre you sure?");
    EXPECT_EQ(dbg->WatchContext().Watches.size(), 1u);
    ui.answers.push_back(MsgAnswer::Yes);
    panel->Button("Clear All Watches")->click();
    EXPECT_TRUE(dbg->WatchContext().Watches.empty());

    // The Variables tab: the globals, then the symbols in scope.
    QTableView* vars = dbg->VariablesPanel()->Grid();
    // The two Global rows come first, then the symbols in scope. Column 2 is Variable and column 4
    // is Value Dec, so N shows the 10 written above.
    EXPECT_EQ(cell(vars, 0, 2), "Global(0)");
    EXPECT_EQ(cell(vars, 1, 2), "Global(1)");
    std::vector<std::string> names;
    for (int r = 2; r < 4; ++r) names.push_back(cell(vars, r, 2));
    EXPECT_EQ(names, (std::vector<std::string>{"N", "Total"}));
    EXPECT_EQ(cell(vars, 2, 4), "10");
    // The total row count is the 2 global rows, the 2 symbols and 1024 further rows.
    EXPECT_EQ(vars->model()->rowCount(), 2 + 2 + 1024);
    dbg->VariablesPanel()->Copy();
    // rfind at position 0 is a prefix test: the copy starts with the header line, then row number
    // 1.
    EXPECT_EQ(board.text().rfind("#\tAddress\tVariable\tValue Hex\tValue Dec\tLevel\tOffset\r\n1\t", 0), 0u);
}

TEST_F(WatchWindow, BreakOnChangeStopsWhereTheValueChanges)
{
    // Row -1 sets no breakpoint and does not run, so the program is still at its start.
    TDebugDlg* dbg = open(kAdd, -1);
    TWatchPanel* panel = dbg->WatchPanel();
    QTableView* grid = panel->Grid();
    // Column 0 of row 7 is the start of "Total:= 0;", so the watch is on Total.
    dbg->VisibleEditor()->Engine().SetCursorPosition({0, 7}); // "Total:= 0;"
    panel->Button("Set Watch At Cursor")->click();
    QPushButton* toggle = panel->Button("Break on Change");
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isCheckable());
    EXPECT_FALSE(toggle->isChecked());
    panel->Select(0);
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(dbg->WatchContext().Watches[0].BreakOnChange);
    // A watch that breaks on change shows " *" after its number.
    EXPECT_EQ(cell(grid, 0, 0), "1 *");

    // "Total:= 0" stores the value already there; Add(3) changes it. The run
    // stops after the store, with the report under the grid.
    dbg->RunClick();
    EXPECT_EQ(dbg->StateText(), "Stopped");
    EXPECT_EQ(panel->Message().toStdString(), " Total changed at Main line 5: 0 -> 3");
    // SourceInfo.Line counts from 0 and the status line counts from 1, so the same point reads 5
    // here and Line: 6 in the status text.
    EXPECT_EQ(dbg->Session().SourceInfo.Line, 5); // the execution point: after the store
    EXPECT_NE(dbg->StatusText().toStdString().find(" Line: 6"), std::string::npos);
    EXPECT_EQ(cell(grid, 0, 2), "Total=3");
    dbg->RunClick();
    // The second Add(4) changes 3 to 7 and stops again.
    EXPECT_EQ(panel->Message().toStdString(), " Total changed at Main line 5: 3 -> 7");

    // Off again: the program runs to its end, and the report goes.
    panel->Select(0);
    toggle->click();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(cell(grid, 0, 0), "1");
    dbg->RunClick();
    // With break on change off, nothing stops the run, it finishes, and the message under the grid
    // is cleared.
    EXPECT_EQ(dbg->StateText(), "Finished");
    EXPECT_EQ(panel->Message().toStdString(), "");
}

TEST_F(WatchWindow, TreeTicksBecomeWatches)
{
    TDebugDlg* dbg = open();
    TWatchPanel* panel = dbg->WatchPanel();
    WatchArray& watches = dbg->WatchContext().Watches;
    // N is the watch to be unticked below. N(0) is an element, which has no node in the tree, so
    // it survives OK.
    SetWatchItem(dbg->WatchContext(), watches, "N", "Main", 5);
    SetWatchItem(dbg->WatchContext(), watches, "N(0)", "Main", 5); // an element's watch stays
    panel->Refresh();
    panel->Button("Select Variables")->click();
    TVariableDlg* tree = panel->VariableDialog();
    ASSERT_TRUE(tree->isVisible());
    EXPECT_EQ(tree->windowTitle(), "Watch Variables");
    // The Show Variables box is hidden in the watch dialog but shown in Program Structure.
    EXPECT_FALSE(tree->ShowVariables->isVisible());
    QTreeWidgetItem* n = node(tree->Tree, "N= int");
    QTreeWidgetItem* total = node(tree->Tree, "Total= int");
    ASSERT_TRUE(n && total);
    // Variables that are already watched open ticked.
    EXPECT_EQ(n->checkState(0), Qt::Checked);
    EXPECT_EQ(total->checkState(0), Qt::Unchecked);
    EXPECT_EQ(tree->Procs->text(), "2");

    // Ticking a procedure ticks its symbols; the buttons never tick procedures.
    QTreeWidgetItem* add = node(tree->Tree, "Add ($0006)");
    ASSERT_NE(add, nullptr);
    // Ticking and then unticking Add unticks N as well, so a procedure's tick cascades to its
    // symbols.
    add->setCheckState(0, Qt::Checked);
    add->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(n->checkState(0), Qt::Unchecked);
    // TickAll ticks variables such as Total but leaves the procedure node Add unticked.
    tree->TickAll(true);
    EXPECT_EQ(add->checkState(0), Qt::Unchecked);
    EXPECT_EQ(total->checkState(0), Qt::Checked);
    tree->Tree->clearSelection();
    n->setSelected(true);
    // TickSelected acts only on the selected items, here N.
    tree->TickSelected(false);
    EXPECT_EQ(n->checkState(0), Qt::Unchecked);

    // A click fills the status labels: Status[1] shows the scope (Main) and Status[4] the type
    // (int).
    emit tree->Tree->itemClicked(total, 0);
    EXPECT_EQ(tree->Status[1]->text(), "Main");
    EXPECT_EQ(tree->Status[4]->text(), "int");

    tree->findChild<QPushButton*>("OK")->click();
    EXPECT_FALSE(tree->isVisible());
    std::vector<std::string> texts;
    for (const TWatchInfo& w : watches) texts.push_back(w.VarText);
    // OK turns the ticks into the watch list: the unticked N is removed, N(0) stays and Total is
    // added.
    EXPECT_EQ(texts, (std::vector<std::string>{"N(0)", "Total"}));
    // At the stop in the first Add, Total is still 0.
    EXPECT_EQ(cell(panel->Grid(), 1, 2), "Total=0");
}

// A type definition shows in the tree but is never a watch: "Tick All" and a
// ticked procedure leave it alone, so OK adds only variables.
TEST_F(WatchWindow, TypeDefinitionsAreNeverTicked)
{
    // Row 5 is "Total:= 2;", so the stop comes after Total:= 1.
    TDebugDlg* dbg = open("type Pt = record int X; int Y; end;\r\nint Total;\r\nPt Here;\r\n"
                          "begin\r\nTotal:= 1;\r\nTotal:= 2;\r\nend\r\n",
                          5);
    ASSERT_NE(dbg, nullptr);
    TWatchPanel* panel = dbg->WatchPanel();
    panel->Button("Select Variables")->click();
    TVariableDlg* tree = panel->VariableDialog();
    QTreeWidgetItem* type = node(tree->Tree, "Pt= Type Def");
    ASSERT_NE(type, nullptr);
    // A node without any CheckStateRole data has no checkbox, and TickAll does not give it one.
    EXPECT_FALSE(type->data(0, Qt::CheckStateRole).isValid());
    tree->TickAll(true);
    EXPECT_FALSE(type->data(0, Qt::CheckStateRole).isValid());
    tree->findChild<QPushButton*>("OK")->click();
    for (const TWatchInfo& w : dbg->WatchContext().Watches) EXPECT_NE(w.VarText, "Pt");
    EXPECT_NE(cell(panel->Grid(), 0, 2).find("Total="), std::string::npos);
}

// After a run-time error has ended the program, Run and the steps say so and
// run nothing until Reset.
TEST_F(WatchWindow, RunAfterARunTimeErrorSaysTheProgramHasEnded)
{
    // Z is 0 when I:= 10 / Z runs, so the first run ends with a division error.
    TDebugDlg* dbg = open("int Z, I;\r\nbegin\r\nZ:= 0;\r\nI:= 10 / Z;\r\nIntOut(0, I);\r\nend\r\n", -1);
    ASSERT_NE(dbg, nullptr);
    // The heap analysis opens at the start of the heap.
    EXPECT_EQ(dbg->HeapPanel()->DecSpin()->value(), dbg->Machine().HeapLow());
    EXPECT_GT(dbg->HeapPanel()->DecSpin()->value(), 0);
    dbg->RunClick();
    EXPECT_EQ(ui.lastText(), "Integer Div by Zero");
    const std::int32_t pc = dbg->Session().CurrentPC();
    dbg->RunClick();
    EXPECT_EQ(ui.lastText(), "The program has ended. Reset starts it again.");
    // The second Run only shows the message; the program counter stays where the error left it.
    EXPECT_EQ(dbg->Session().CurrentPC(), pc);
}

TEST_F(WatchWindow, ProgramStructureAndStructs)
{
    program("type Pt = record int X; real Y; end;\r\nint Total;\r\nPt Here;\r\nproc Add(N);\r\nint N;\r\n"
            "Total:= Total + N;\r\nbegin Add(1) end\r\n");
    form->action("ProgramStructure1")->trigger();
    auto* tree = FindWindow<TVariableDlg>(form.get());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->windowTitle(), "Program Structure");
    EXPECT_TRUE(tree->ShowVariables->isVisible());
    EXPECT_NE(node(tree->Tree, "Pt= Type Def"), nullptr);
    // An empty QVariant means the type node has no checkbox in this mode either.
    EXPECT_EQ(node(tree->Tree, "Pt= Type Def")->data(0, Qt::CheckStateRole), QVariant());
    // Turning Show Variables off removes variable nodes such as Total but keeps procedures such as
    // Add.
    tree->ShowVariables->setChecked(false);
    EXPECT_EQ(node(tree->Tree, "Total= int"), nullptr);
    EXPECT_NE(node(tree->Tree, "Add ($0006)"), nullptr);
    // The lower-case "add" finds the node "Add ($0006)" and makes it the current item.
    EXPECT_TRUE(tree->FindNode("add", true, true));
    EXPECT_EQ(tree->Tree->currentItem()->text(0), "Add ($0006)");

    form->action("Structs1")->trigger();
    auto* structs = FindWindow<TStructsDlg>(form.get());
    ASSERT_NE(structs, nullptr);
    ASSERT_TRUE(structs->isVisible());
    // Row 0 column 2 holds the record name Pt, and row 1 column 6 holds its field Y.
    EXPECT_EQ(structs->Model->index(0, 2).data().toString(), "Pt");
    EXPECT_EQ(structs->Model->index(1, 6).data().toString(), "Y");
    EXPECT_GE(structs->Model->rowCount(), 24);
}

} // namespace
} // namespace atov::ide::testing
