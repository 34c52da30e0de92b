// The compiler's inspection windows, offscreen.
#include "compiler/Compilation.h"
#include "compiler/qt/CompilerWindows.h"
#include "platform/UiServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace atov;
namespace fs = std::filesystem;

namespace {

// The one application every test shares. Widgets need a QApplication before any is made, so each
// fixture's SetUp calls this first.
QApplication& app()
{
    // argc and argv are static because QApplication keeps a reference to them for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "compiler_windows_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own globals may be gone by the time statics are.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Compiles a text with a default request and keeps only the code map, which is all the dump and
// intrinsic windows read.
CodeMap compile(const std::string& source)
{
    CompileRequest request;
    request.Source = source;
    return Compile(std::move(request)).Map;
}

// Each test gets a fresh fake for the UI services, preloaded with answers and inspected
// afterwards. TearDown unhooks it before the fake is destroyed, so no later code reaches a dead
// object.
class CompilerWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        setUiServices(&ui);
    }
    void TearDown() override { setUiServices(nullptr); }
    FakeUiServices ui;
};

} // namespace

// The memo is filled when the window is shown, and Select refills it at once. Symbols list each
// procedure with its locals indented beneath it, and Add comes before Main.
TEST_F(CompilerWindows, DumpsFollowTheSelection)
{
    const CodeMap map = compile("int Total;\r\nproc Add;\r\nint Step;\r\nTotal:= Total + Step;\r\nbegin Add end");
    TDumpDlg dlg(map);
    dlg.show();
    EXPECT_EQ(dlg.Memo()->toPlainText(), "Add\n   Step\nMain\n   Total\n");
    dlg.Select(TDumpDlg::diIncludes);
    EXPECT_EQ(dlg.Memo()->toPlainText(), "   Main\n");
    dlg.Select(TDumpDlg::diListing);
    EXPECT_TRUE(dlg.Memo()->toPlainText().startsWith("int Total;\nproc Add;\n"));
    EXPECT_EQ(dlg.Memo()->lineWrapMode(), QPlainTextEdit::NoWrap);
}

// The grid has one row per intrinsic number, 0 to 255, so "code Put(...)=8" lands in row 8 with
// its argument types in column 4. The copy header is 41 characters: five tab-separated titles and
// a CR LF.
TEST_F(CompilerWindows, IntrinsicStateGridAndCopy)
{
    const CodeMap map = compile("code Put(void:int,int)=8;\r\nbegin end");
    TIntrinStateDlg dlg(map);
    EXPECT_EQ(dlg.Grid()->rowCount(), 256);
    EXPECT_EQ(dlg.Grid()->horizontalHeaderItem(2)->text(), "Type Check");
    EXPECT_EQ(dlg.Grid()->item(8, 1)->text(), "Put");
    EXPECT_EQ(dlg.Grid()->item(8, 4)->text(), "int,int");
    // The memory clipboard is installed only around the click, so no other test's copy reaches it.
    MemoryClipboard board;
    setClipboard(&board);
    dlg.CopyClick();
    setClipboard(nullptr);
    EXPECT_EQ(board.text().substr(0, 41), "#\tName\tType Check\tReturn Type\tArg Types\r\n");
}

TEST_F(CompilerWindows, CodeGeneratorSavesWhatItShows)
{
    // The process id in the name keeps two runs of the suite on one machine from writing the same
    // file.
    const fs::path file = fs::temp_directory_path() / ("atov-codes-" + std::to_string(::getpid()) + ".tov");
    TCodeDecDlg dlg;
    EXPECT_TRUE(dlg.IncludePrototype()->isChecked());
    dlg.GenerateClick();
    EXPECT_TRUE(dlg.Memo()->toPlainText().startsWith("code\n\tAbs(int:int)=0,"));
    // A nullopt answer makes the fake file dialog report a cancel. SaveClick then returns false
    // and writes nothing, yet the dialog has still recorded the suggested name, extension and
    // filter.
    ui.fileNames.push_back(std::nullopt);
    EXPECT_FALSE(dlg.SaveClick());
    EXPECT_FALSE(fs::exists(file));
    ASSERT_EQ(ui.dialogs.size(), 1u);
    EXPECT_EQ(ui.dialogs[0].fileName, "codes.tov");
    EXPECT_EQ(ui.dialogs[0].defaultExt, "tov");
    EXPECT_EQ(ui.dialogs[0].filter, "TOV Files|*.tov|All Files|*.*");

    // The memo's LF line ends reach the file as CR LF, with no line end added after the last line.
    dlg.Memo()->setPlainText("code A=1;\n\tB=2;");
    ui.fileNames.push_back(file.string());
    EXPECT_TRUE(dlg.SaveClick());
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "code A=1;\r\n\tB=2;");
    fs::remove(file);
}

TEST_F(CompilerWindows, ConstantsList)
{
    TConstantsDlg dlg;
    const QStringList lines = dlg.List()->toPlainText().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 11);
    // Each line pairs a name with its value in hex and in decimal, as this fifth line shows.
    EXPECT_EQ(lines[4], "Max Int/16:\t$F0000000 -268435456");
    EXPECT_TRUE(dlg.List()->isReadOnly());
}

TEST_F(CompilerWindows, PickListInsertsTheSelectionOrTheTypedText)
{
    TIntrinsicDlg dlg;
    std::vector<std::string> inserted;
    dlg.OnInsert = [&](const std::string& t) { inserted.push_back(t); };

    // "abs" selects "Abs(value);" whatever its case, and Return inserts that entry's full text,
    // "int:=Abs(value);".
    dlg.Popup(QPoint(40, 50), "abs");
    EXPECT_EQ(dlg.List()->currentItem()->text(), "Abs(value);");
    QTest::keyClick(dlg.Edit(), Qt::Key_Return);

    dlg.Popup(QPoint(40, 50), "");
    // The edit takes neither "(" nor "&", so it holds "Qqx". That matches no entry, so Return
    // inserts the typed text as it stands.
    QTest::keyClicks(dlg.Edit(), "Qq(x&");
    EXPECT_EQ(dlg.Edit()->text(), "Qqx");
    EXPECT_TRUE(dlg.List()->selectedItems().isEmpty());
    QTest::keyClick(dlg.Edit(), Qt::Key_Return);

    dlg.Popup(QPoint(40, 50), "Text");
    // Escape closes without inserting, which is why only two texts are collected.
    QTest::keyClick(dlg.Edit(), Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(inserted, (std::vector<std::string>{"int:=Abs(value);", "Qqx"}));
}

TEST_F(CompilerWindows, DisassemblyPages)
{
    const std::string source = "begin\r\nIntOut(0, 1234567)\r\nend\r\n";
    CompileRequest request;
    request.Source = source;
    // IntOut is declared only through an internal include, so the plain listing shows its number
    // and not its name. The name appears only once source lines are asked for.
    request.InternalIncludes = {{"code IntOut(void:int,int)=11;\r\n", "ATOVCodes.tov"}};
    const Compilation c = Compile(std::move(request));
    ASSERT_EQ(c.Errors, 0);
    const ProgramImage& code = c.Image;
    TI2LDisasmDlg dlg;
    // Disassembly is on by default, while source lines and the map are off until checked.
    EXPECT_TRUE(dlg.DisassembleBox()->isChecked());
    dlg.ShowProgram(code, source, c.Map);
    const QString listing = dlg.DisassemblyPage()->toPlainText();
    EXPECT_TRUE(listing.startsWith("00000000: 00                  EXIT\n")) << listing.toStdString();
    // 1234567 is $0012D687. The code page holds opcode 11 ($0B) followed by the value in
    // little-endian order, 87 D6 12 00.
    EXPECT_TRUE(listing.contains("IMM ($0012D687)"));
    EXPECT_FALSE(listing.contains("IntOut"));
    EXPECT_TRUE(dlg.CodePage()->toPlainText().contains("0B87D61200"));
    EXPECT_TRUE(dlg.MapPage()->toPlainText().isEmpty());

    dlg.SourceBox()->setChecked(true);
    dlg.MapBox()->setChecked(true);
    dlg.ShowProgram(code, source, c.Map);
    EXPECT_TRUE(dlg.DisassemblyPage()->toPlainText().contains("\nIntOut(0, 1234567)\n\n"));
    // The map page is filled only while its box is checked.
    EXPECT_TRUE(dlg.MapPage()->toPlainText().startsWith("0000: 00=Code, "));

    // Code the loader refuses: its message stands in place of the listing.
    ProgramImage far;
    far.Origin(0x7FFFFFF0);
    far.Byte(0);
    far.End();
    dlg.ShowProgram(far, source, c.Map);
    EXPECT_EQ(dlg.DisassemblyPage()->toPlainText(), "Loader: Address Out Of Range: $7FFFFFF0");
}
