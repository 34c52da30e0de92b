// The "Configuration" dialog, driven in-process through the window's seam.
#include "WindowFixture.h"

#include "ide/main/qt/ConfigDialog.h"
#include "ide/main/qt/HelpService.h"
#include "ide/main/qt/DetailsDialog.h"
#include "ide/main/model/FileDetails.h"
#include <QLabel>
#include <clocale>
#include <fcntl.h>
#include <sys/stat.h>
#include "ide/main/qt/RuntimeDialog.h"
#include <QTableWidget>
#include "ide/editor/qt/CodeEditor.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

using namespace atov;
using namespace atov::ide;
using namespace atov::ide::testing;

namespace {
// Loads the ini file afresh from disk, so checks see what was saved rather than the form's
// in-memory copy.
IniFile stored(TForm1& f)
{
    IniFile ini(f.settings().Paths.ideIni);
    ini.load();
    return ini;
}
} // namespace

TEST_F(WindowTest, ConfigurationOkWithNoChangeStoresTheDefaults)
{
    // The script drives the dialog in-process while the trigger below runs; OK with nothing
    // changed still writes every default.
    form->settings().ConfigDialogScript = [](TConfigDlg& d) { d.OkBtn->click(); };
    form->action("Configuration1")->trigger();
    IniFile ini = stored(*form);
    // Fifteen warning entries are stored: warning 0 off, warnings 1 to 14 on.
    EXPECT_EQ(ini.readString("WarnMessage", "Count", ""), "15");
    EXPECT_EQ(ini.readString("WarnMessage", "Message0", ""), "0");
    for (int i = 1; i < 15; ++i)
        EXPECT_EQ(ini.readString("WarnMessage", "Message" + std::to_string(i), ""), "1") << i;
    EXPECT_EQ(ini.readString("General", "MaxErrors", ""), "4");
    EXPECT_EQ(ini.readString("General", "AutoIntrinsics", ""), "1");
    EXPECT_EQ(ini.readString("General", "PrototypeIntrinsics", ""), "1");
    EXPECT_EQ(ini.readString("General", "KeyMapping", ""), "Classic");
    EXPECT_EQ(ini.readString("Hinter", "FontSize", ""), "9");
    EXPECT_EQ(ini.readString("Library", "Count", ""), "0");
    // OK alone writes no window geometry and no cursor width.
    EXPECT_FALSE(ini.sectionExists("Form"));
    EXPECT_FALSE(ini.valueExists("Screen", "CursorWidth"));
}

TEST_F(WindowTest, ConfigurationCancelChangesNothingAndOkAppliesEverything)
{
    // The same edits, one per page, are applied twice: first cancelled, then confirmed, so both
    // paths see identical input.
    auto edit = [](TConfigDlg& d) {
        d.MaxErrorsSpin->setValue(2);
        d.AutoIntrinsicsChk->setChecked(false);
        d.HintSizeSpin->setValue(20);
        d.StandardKeysBtn->setChecked(true);
        // List rows start at 0 while warning numbers start at 1, so row 7 is warning 8 and is
        // stored as Message7.
        d.WarningList->item(7)->setCheckState(Qt::Unchecked); // warning 8
        d.EditorPathEdit->setText("/usr/bin/vi");
    };
    form->settings().ConfigDialogScript = [&](TConfigDlg& d) {
        edit(d);
        QTest::keyClick(&d, Qt::Key_Escape); // Esc cancels
    };
    form->action("Configuration1")->trigger();
    // After Esc the in-memory settings keep their defaults and the file has no General section at
    // all.
    EXPECT_EQ(form->settings().Settings.MaxErrors, 4);
    EXPECT_TRUE(form->settings().Settings.AutoIntrinsics);
    EXPECT_FALSE(stored(*form).sectionExists("General"));
    // The Classic key mapping binds Save to F12; after OK with Standard chosen it becomes Ctrl+S.
    EXPECT_EQ(form->action("Save1")->shortcut().toString().toStdString(), "F12");

    form->settings().ConfigDialogScript = [&](TConfigDlg& d) {
        edit(d);
        d.OkBtn->click();
    };
    form->action("Configuration1")->trigger();
    IniFile ini = stored(*form);
    EXPECT_EQ(ini.readString("General", "MaxErrors", ""), "2");
    EXPECT_EQ(ini.readString("General", "AutoIntrinsics", ""), "0");
    EXPECT_EQ(ini.readString("WarnMessage", "Message7", ""), "0");
    EXPECT_EQ(ini.readString("Hinter", "FontSize", ""), "20");
    EXPECT_EQ(ini.readString("Path", "EditorPath", ""), "/usr/bin/vi");
    EXPECT_EQ(ini.readString("General", "KeyMapping", ""), "Standard");
    EXPECT_EQ(form->action("Save1")->shortcut().toString().toStdString(), "Ctrl+S");
    // The hint font size is applied to the hinter at once, not only stored.
    EXPECT_EQ(form->help().hinter().font().pointSize(), 20);
    EXPECT_FALSE(form->settings().Settings.IsWarningEnabled(8));
}

// Each setting takes effect on the next compile.
TEST_F(WindowTest, ConfigurationSettingsReachTheNextCompile)
{
    // Each case pairs a setting with the dialog edit that sets it, a program that shows its
    // effect, and a check on the messages.
    const struct {
        const char* name;
        std::function<void(TConfigDlg&)> set;
        const char* source;
        std::function<void()> check;
    } cases[] = {
        {"max errors 2", [](TConfigDlg& d) { d.MaxErrorsSpin->setValue(2); },
         "begin\r\n A1 := 1;\r\n A2 := 1;\r\n A3 := 1;\r\n A4 := 1;\r\n A5 := 1;\r\nend\r\n",
         [&] {
             // Five undeclared names would give five errors; with MaxErrors at 2 the compile stops
             // after two.
             int errors = 0;
             for (const auto& t : texts())
                 errors += t.rfind("Error:", 0) == 0;
             EXPECT_EQ(errors, 2);
         }},
        {"no auto include", [](TConfigDlg& d) { d.AutoIntrinsicsChk->setChecked(false); },
         "begin\r\n Text(0, \"x\")\r\nend\r\n",
         [&] { EXPECT_TRUE(hasText("Error:")) << ::testing::PrintToString(texts()); }},
        {"warning 8 off", [](TConfigDlg& d) { d.WarningList->item(7)->setCheckState(Qt::Unchecked); },
         "int Unused;\r\nbegin\r\nend\r\n",
         [&] { EXPECT_FALSE(hasText("Warning:")) << ::testing::PrintToString(texts()); }},
    };
    // Each case sets its value, compiles, checks, then resets the settings through the dialog, so
    // every case starts from the defaults.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The script captures c by reference; it runs during the trigger below, while c is still
        // alive.
        form->settings().ConfigDialogScript = [&](TConfigDlg& d) {
            c.set(d);
            d.OkBtn->click();
        };
        form->action("Configuration1")->trigger();
        program(c.source);
        form->build().CompileBtnClick();
        c.check();
        form->settings().ConfigDialogScript = [](TConfigDlg& d) {
            // A dialog built from default IdeSettings supplies the default check state of every
            // warning row, copied back one row at a time.
            TConfigDlg fresh(nullptr, IdeSettings{});
            d.MaxErrorsSpin->setValue(4);
            d.AutoIntrinsicsChk->setChecked(true);
            for (int i = 0; i < d.WarningList->count(); ++i)
                d.WarningList->item(i)->setCheckState(fresh.WarningList->item(i)->checkState());
            d.OkBtn->click();
        };
        form->action("Configuration1")->trigger();
    }
}

TEST_F(WindowTest, ConfigurationUseCurrentSizeAndBrowse)
{
    // Use Current Size reads the form's size, so 700 by 560 is what should be stored.
    form->resize(700, 560);
    // Each queued name answers one file dialog, here the Browse button's.
    ui.fileNames.push_back("/opt/editors/ed");
    form->settings().ConfigDialogScript = [](TConfigDlg& d) {
        d.UseCurrentSizeBtn->click();
        // Page 2 holds the editor path field and its Browse button.
        d.Pages->setCurrentIndex(2);
        d.BrowseBtn->click();
        EXPECT_EQ(d.EditorPathEdit->text().toStdString(), "/opt/editors/ed");
        d.CancelBtn->click();
    };
    form->action("Configuration1")->trigger();
    IniFile ini = stored(*form);
    // Use Current Size writes the size immediately, so Cancel does not undo it, while the browsed
    // editor path is only applied on OK.
    EXPECT_EQ(ini.readString("Form", "FormWidth", ""), "700"); // written before Cancel
    EXPECT_EQ(ini.readString("Form", "FormHeight", ""), "560");
    EXPECT_TRUE(form->settings().Settings.EditorPath.empty()); // the path was cancelled
    ASSERT_EQ(ui.dialogs.size(), 1u);
    EXPECT_EQ(ui.dialogs[0].title, "Locate Editor");
    // The filter string must begin with the "All Files" entry.
    EXPECT_EQ(ui.dialogs[0].filter.rfind("All Files (*)|*", 0), 0u);
}

TEST_F(WindowTest, ScreenSettingsReachTheMainAndEveryAuxiliaryEditor)
{
    // The values go straight into the form's ini; resetting the form stores them, and the new form
    // reads them at start-up.
    form->settings().IdeIni.writeInteger("Screen", "FontColor", 255);
    form->settings().IdeIni.writeInteger("Screen", "FontSize", 14);
    form->settings().IdeIni.writeString("Screen", "FontName", "DejaVu Sans Mono");
    form->settings().IdeIni.writeInteger("Screen", "SpacesPerTab", 4);
    form.reset(); // stores the file
    form = std::make_unique<TForm1>(createIdeEngine(), createConsoleHost());
    // An include editor opened after start-up must pick up the same screen settings as the main
    // editor.
    IdeEditor* aux = form->docs().AddIncludeEditor(true, false, "New");
    for (IdeEditor* e : {form->docs().SourceEdit, aux}) {
        auto* ed = dynamic_cast<TCodeEditor*>(e->widget());
        ASSERT_NE(ed, nullptr);
        EXPECT_EQ(ed->Editor()->FontColor, 255u);
        EXPECT_EQ(ed->Editor()->EditorFont().pointSize(), 14);
        EXPECT_EQ(ed->Editor()->EditorFont().family().toStdString(), "DejaVu Sans Mono");
        EXPECT_EQ(ed->Engine().SpacesPerTab, 4);
    }
}

TEST_F(WindowTest, RuntimeParametersReachTheProgramAndAreKeptHexEncoded)
{
    // The program prints each command-line entry in brackets, one per line, until CommandLine
    // returns false.
    program("char S(80);\r\nint I;\r\nbegin\r\nI := 0;\r\n"
            "while CommandLine(I, S, 80) do [Text(0, \"[\"); Text(0, S); Text(0, \"]\"); CrLf(0); I := I + 1]\r\n"
            "end\r\n");
    // Entry 0 is the IDE's own executable path.
    const std::string ide = QCoreApplication::applicationFilePath().toStdString();
    // Not ticked: the IDE's own command line (no arguments in tests).
    form->build().RunBtnClick();
    // The extra four characters are the two brackets and the CRLF.
    EXPECT_EQ(screen().substr(0, ide.size() + 4), "[" + ide + "]\r\n") << screen();
    EXPECT_EQ(screen().find("[", 1), std::string::npos);

    form->build().RuntimeDialogScript = [](TRuntimeDlg& d) {
        // Row 1 is left empty; empty rows are dropped, so the program sees three entries in all.
        d.Grid->item(0, 1)->setText("a b");
        d.Grid->item(2, 1)->setText("x;\"y\"=z");
        d.UseChk->setChecked(true);
        d.CloseBtn->click();
    };
    form->action("RuntimeParams1")->trigger();
    form->build().RunBtnClick();
    const std::string want = "[" + ide + "]\r\n[a b]\r\n[x;\"y\"=z]\r\n";
    // rfind at position 0 checks that the screen starts with want.
    EXPECT_EQ(screen().rfind(want, 0), 0u) << screen();
    EXPECT_EQ(screen().find("[", want.size()), std::string::npos); // no more entries

    IniFile ini(form->settings().Paths.ideIni);
    ini.load();
    // All ten rows are stored, empty ones included; each cell is stored as two uppercase hex
    // digits per byte, so "a b" becomes 612062, and the "?" default shows that empty rows exist
    // with an empty value.
    EXPECT_EQ(ini.readString("CommandLine", "Count", ""), "10");
    EXPECT_EQ(ini.readString("CommandLine", "Arg0", ""), "612062");
    EXPECT_EQ(ini.readString("CommandLine", "Arg1", "?"), "");
    EXPECT_EQ(ini.readString("CommandLine", "Arg2", ""), "783B2279223D7A");
    EXPECT_EQ(ini.readString("CommandLine", "Arg9", "?"), "");

    // Unticked (Esc closes): the IDE's own command line again; the rows stay.
    form->build().RuntimeDialogScript = [](TRuntimeDlg& d) {
        d.UseChk->setChecked(false);
        QTest::keyClick(&d, Qt::Key_Escape);
    };
    form->action("RuntimeParams1")->trigger();
    form->build().RunBtnClick();
    EXPECT_EQ(screen().find("[a b]"), std::string::npos);
    // Unticking only stops the rows being passed; RunArgs still holds them.
    EXPECT_EQ(form->build().RunArgs[0], "a b");
}

TEST(RunCommandLine, RowsBecomeArgumentsAndRedirectionsLoseTheirBlank)
{
    // Ten rows, as the grid stores them, mixing plain words, redirections and empty rows.
    const std::vector<std::string> rows = {"one", "", "> out.txt", ">>  log", "<in", "two words", "", "", "", ""};
    // Ticked, the IDE path is followed by the non-empty rows, with the blanks after a redirection
    // dropped ("> out.txt" gives ">out.txt", ">>  log" gives ">>log") and the blank inside "two
    // words" kept; unticked, the IDE path is followed by the given file list.
    EXPECT_EQ(RunCommandLine("/ide", {"f.tov"}, rows, true),
              (std::vector<std::string>{"/ide", "one", ">out.txt", ">>log", "<in", "two words"}));
    EXPECT_EQ(RunCommandLine("/ide", {"f.tov"}, rows, false), (std::vector<std::string>{"/ide", "f.tov"}));
}

TEST_F(WindowTest, FileDetailsShowDatesInUtcAndSizeWithCommas)
{
    // 1234567 bytes are enough for two thousands separators.
    const std::string big = write("big.tov", std::string(1234567, 'x'));
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = 981173106; // 2001-02-03 04:05:06 UTC
    times[0].tv_nsec = times[1].tv_nsec = 0;
    // Both the access and the modification time are set to the same second.
    ASSERT_EQ(::utimensat(AT_FDCWD, big.c_str(), times, 0), 0);
    ASSERT_TRUE(form->docs().OpenMainSource(big));
    // A comma locale changes nothing (when the system has one).
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The returned name is copied because the next setlocale call may overwrite the string it
    // points to.
    const std::string keep = old ? old : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    form->action("FileProps1")->trigger();
    std::setlocale(LC_ALL, keep.c_str());
    TDetailsDlg* d = form->services().FileDetails();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(d->NameLabel->text().toStdString(), big);
    EXPECT_EQ(d->SizeLabel->text().toStdString(), " File Size 1,234,567");
    // The write date is shown as month/day/year in UTC.
    EXPECT_EQ(d->WriteLabel->text().toStdString(), " Write Date: 02/03/2001 04:05:06");
    // " Access Date: " is 14 characters and a date like "02/03/2001 04:05:06" is 19; only the
    // length is checked because opening the file changed its access time.
    EXPECT_EQ(d->AccessLabel->text().size(), 14 + 19); // opening the file read it: some date today

    // A file that is gone next: its name and empty fields, never the previous values.
    IdeEditor* aux = form->docs().AddIncludeEditor(true, false, "New");
    aux->setText("x");
    ui.fileNames.push_back((dir / "gone.tov").string());
    ASSERT_TRUE(aux->saveAsCommand());
    fs::remove(dir / "gone.tov");
    form->services().DisplayFileProperties(aux);
    EXPECT_EQ(d->NameLabel->text().toStdString(), (dir / "gone.tov").string());
    // The labels keep their captions with nothing after them.
    EXPECT_EQ(d->SizeLabel->text().toStdString(), " File Size ");
    EXPECT_EQ(d->WriteLabel->text().toStdString(), " Write Date: ");
    EXPECT_EQ(d->CreateLabel->text().toStdString(), " Create Date: ");
    d->CloseBtn->click();
    EXPECT_FALSE(d->isVisible());
}

TEST(FileDetailsText, ThousandsAndDates)
{
    // ThousandsSeparated groups digits in threes from the right; the largest 64-bit value, twenty
    // digits, gets six commas.
    EXPECT_EQ(ThousandsSeparated(0), "0");
    EXPECT_EQ(ThousandsSeparated(999), "999");
    EXPECT_EQ(ThousandsSeparated(1000), "1,000");
    EXPECT_EQ(ThousandsSeparated(18446744073709551615ull), "18,446,744,073,709,551,615");
    // DetailsDate takes seconds since the epoch, so 0 is midnight on 1 January 1970 in UTC.
    EXPECT_EQ(DetailsDate(0), "01/01/1970 00:00:00");
}

TEST_F(WindowTest, LibraryPageEditsTheListAndTheCompileFollowsIt)
{
    // a.tov supplies Twice, b.tov only an unused global, inc/foo.tov the procedure Foo.
    const std::string a = write("lib/a.tov", "proc Twice(N); int N; return N * 2;\r\n");
    const std::string b = write("lib/b.tov", "int Unused2;\r\n");
    write("inc/foo.tov", "proc Foo; [];\r\n");
    // Both files come from one multi-select; the first name is not yet clean.
    ui.fileLists = {{(dir / "lib" / ".." / "lib" / "a.tov").string(), b}};
    ui.fileNames = {(dir / "inc").string()};
    form->settings().ConfigDialogScript = [&](TConfigDlg& d) {
        d.AddFileBtn->click();
        d.AddPathBtn->click();
        // The grid is padded to MinLibraryRows even though only three entries are filled.
        EXPECT_EQ(d.LibraryGrid->rowCount(), TConfigDlg::MinLibraryRows);
        // Column 2 holds the entry type and column 3 the name without its folder.
        auto row = [&](int r) {
            return d.LibraryGrid->item(r, 2)->text().toStdString() + " " +
                   d.LibraryGrid->item(r, 3)->text().toStdString();
        };
        EXPECT_EQ(row(0) + ", " + row(1) + ", " + row(2), "File a.tov, File b.tov, Path inc");
        d.LibraryGrid->selectRow(1);
        d.UpBtn->click();
        EXPECT_EQ(row(0) + ", " + row(1), "File b.tov, File a.tov");
        // The confirmation boxes take the queued answers in order: No first, then Yes.
        ui.answers = {MsgAnswer::No, MsgAnswer::Yes};
        d.DeleteBtn->click(); // No: b stays
        EXPECT_EQ(row(0), "File b.tov");
        d.LibraryGrid->selectRow(0);
        d.DeleteBtn->click(); // Yes: b goes
        EXPECT_EQ(row(0) + ", " + row(1), "File a.tov, Path inc");
        d.OkBtn->click();
    };
    form->action("Configuration1")->trigger();
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.shown[0].text, "Is it OK to delete: b.tov");
    EXPECT_EQ(ui.shown[1].text, "Is it OK to delete: b.tov");
    IniFile ini(form->settings().Paths.ideIni);
    ini.load();
    // Only filled rows are counted; LibType 0 is a file and 1 a folder.
    EXPECT_EQ(ini.readString("Library", "Count", ""), "2");
    EXPECT_TRUE(std::filesystem::path(ini.readString("Library", "File0", "")).is_absolute());
    EXPECT_EQ(ini.readString("Library", "File0", ""), a);
    EXPECT_EQ(ini.readString("Library", "Enabled0", ""), "1");
    EXPECT_EQ(ini.readString("Library", "LibType0", ""), "0");
    EXPECT_EQ(ini.readString("Library", "File1", ""), (dir / "inc").string());
    EXPECT_EQ(ini.readString("Library", "Enabled1", ""), "1");
    EXPECT_EQ(ini.readString("Library", "LibType1", ""), "1");

    // Ticked: the file's procedure and the folder's include are there; unticked: not.
    program("inc foo.tov;\r\nbegin\r\n IntOut(0, Twice(21)); Foo\r\nend\r\n");
    form->build().CompileBtnClick();
    EXPECT_FALSE(hasText("Error:")) << ::testing::PrintToString(texts());
    form->settings().ConfigDialogScript = [](TConfigDlg& d) {
        // Column 1 is the enabled tick; unticking keeps the entries but leaves them out of the
        // compile, so Twice and foo.tov are no longer found.
        for (int row : {0, 1})
            d.LibraryGrid->item(row, 1)->setCheckState(Qt::Unchecked);
        d.OkBtn->click();
    };
    form->action("Configuration1")->trigger();
    ASSERT_EQ(form->settings().Settings.Library.size(), 2u); // the entries stay
    form->build().CompileBtnClick();
    EXPECT_TRUE(hasText("Error:")) << ::testing::PrintToString(texts());
}

TEST_F(WindowTest, ColoursAndFontApplyToEveryEditorOnOkOnly)
{
    IdeEditor* aux = form->docs().AddIncludeEditor(true, false, "New");
    // The code view inside each editor, where colour and font are applied.
    auto view = [](IdeEditor* e) { return dynamic_cast<TCodeEditor*>(e->widget())->Editor(); };
    const std::uint32_t before = view(form->docs().SourceEdit)->FontColor;
    auto choose = [&](TConfigDlg& d) {
        // Page 3 holds the colours and font; list row 0 is the "Text" colour.
        d.Pages->setCurrentIndex(3);
        d.ColorList->setCurrentRow(0); // "Text"
        // The chosen colour 0x0000FF shows as QColor(255, 0, 0) in the preview, so its low byte is
        // red, and it is stored as the decimal 255.
        ui.colors.push_back(0x0000FFu);
        d.EditColorBtn->click();
        // A FontChoice with no colour leaves the text colour to the colour button.
        ui.fonts.push_back(FontChoice{"DejaVu Sans Mono", 14, 0, std::nullopt});
        d.SetFontBtn->click();
        EXPECT_EQ(d.PreviewLines[0]->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    };
    form->settings().ConfigDialogScript = [&](TConfigDlg& d) {
        choose(d);
        d.CancelBtn->click();
    };
    form->action("Configuration1")->trigger();
    for (IdeEditor* e : {form->docs().SourceEdit, aux})
        EXPECT_EQ(view(e)->FontColor, before);
    // Cancel writes no FontColor to the file.
    EXPECT_FALSE(stored(*form).valueExists("Screen", "FontColor"));

    form->settings().ConfigDialogScript = [&](TConfigDlg& d) {
        choose(d);
        d.OkBtn->click();
    };
    form->action("Configuration1")->trigger();
    // An editor created after OK must also get the new colour and font.
    IdeEditor* later = form->docs().AddIncludeEditor(true, false, "New");
    for (IdeEditor* e : {form->docs().SourceEdit, aux, later}) {
        EXPECT_EQ(view(e)->FontColor, 0x0000FFu);
        EXPECT_EQ(view(e)->EditorFont().pointSize(), 14);
    }
    IniFile ini(form->settings().Paths.ideIni);
    ini.load();
    EXPECT_EQ(ini.readString("Screen", "FontColor", ""), "255");
    EXPECT_EQ(ini.readString("Screen", "FontSize", ""), "14");
    EXPECT_EQ(ini.readString("Screen", "FontName", ""), "DejaVu Sans Mono");
}

TEST_F(WindowTest, SetFontColourBecomesTheTextColour)
{
    form->settings().ConfigDialogScript = [&](TConfigDlg& d) {
        d.Pages->setCurrentIndex(3);
        // The font dialog's colour 0x008000 replaces the text colour: the preview shows QColor(0,
        // 128, 0) and the file stores the decimal 32768.
        ui.fonts.push_back(FontChoice{"DejaVu Sans Mono", 12, 1, 0x008000u});
        d.SetFontBtn->click();
        EXPECT_EQ(d.PreviewLines[0]->palette().color(QPalette::WindowText), QColor(0, 128, 0));
        d.OkBtn->click();
    };
    form->action("Configuration1")->trigger();
    const IniFile ini = stored(*form);
    EXPECT_EQ(ini.readString("Screen", "FontColor", ""), "32768");
    EXPECT_EQ(ini.readString("Screen", "FontStyle", ""), "1");
    EXPECT_EQ(ini.readString("Screen", "FontSize", ""), "12");
}
