/*
 * Drives the IDE's main window end to end through its actions, buttons, keys, mouse and wheel
 * events, then checks what a user would see: console text, message list entries, editor carets,
 * dialogs and the settings file. A run blocks the test until the program ends, so anything done
 * during a run is scheduled as a timed callback that fires inside that wait, and several tests add
 * a later stop as a fallback. The fake UI services take answers queued before the action that
 * asks, and record every notice shown and every file dialog opened. Most tests share the fixture's
 * window, temporary folder and clipboard. A few build their own windows in a private config folder
 * to check start-up and saved geometry, and one compares the README's key tables with the help
 * page.
 */
#include "WindowFixture.h"
#include "ide/editor/tests/DoubleClick.h"

#include "ide/main/model/IdeText.h"
#include "ide/main/qt/EditorTabs.h"
#include "ide/main/qt/FindAllDialog.h"
#include "ide/main/qt/HelpService.h"
#include "ide/main/qt/MessageView.h"
#include "ide/main/qt/VgaPalDialog.h"
#include "ide/editor/qt/CodeEditor.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include "console/ConsoleWindow.h"
#include "ide/editor/qt/CodeEditor.h"
#include "platform/qt/QtUiServices.h"
#include <QElapsedTimer>
#include <QListWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTextBrowser>
#include <QGroupBox>
#include <QRadioButton>
#include <QWheelEvent>

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTabBar>
#include <QToolButton>
#include <QTest>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

using namespace atov;
using namespace atov::ide;
using namespace atov::ide::testing;

TEST_F(WindowTest, CompileRunHelloShowsOutputStoppedAndInfo)
{
    // Prints Hello followed by a line break; the program has no waits, so the run ends by itself.
    program("begin\r\n  Text(0, \"Hello\");\r\n  CrLf(0)\r\nend\r\n");
    // The title shows the main file's name after a dash.
    EXPECT_EQ(form->windowTitle().toStdString(), "A-TOV32 - prog.tov");
    // Clicking Run compiles and then runs. The call returns after the short program ends, leaving
    // the status at Stopped and the console page in front.
    form->build().RunBtn->click();
    EXPECT_NE(screen().find("Hello"), std::string::npos) << screen();
    EXPECT_EQ(form->build().RunOnOff->text().toStdString(), "Stopped");
    // The compile summary is matched by its prefix only, so the program length that follows is not
    // fixed by the test.
    EXPECT_TRUE(hasText("Info: Sucessful Compile - Program Length:  ")) << ::testing::PrintToString(texts());
    EXPECT_FALSE(hasText("Runtime"));
    EXPECT_EQ(form->IDEPageControl->currentWidget(), form->ConsolePage);
    // Copy Text copies the console screen. The printed line comes first, ended by the CRLF that
    // CrLf produced.
    form->action("CopyText1")->trigger();
    EXPECT_EQ(board.text().rfind("Hello\r\n", 0), 0u) << board.text();
}

TEST_F(WindowTest, RuntimeErrorIsSelectedAtItsLine)
{
    program("int A, B;\r\nbegin\r\nA := 0;\r\nB := 10 / A;\r\nend\r\n");
    form->build().RunBtnClick();
    int sel = form->messages().Messages.selected();
    ASSERT_GE(sel, 0) << ::testing::PrintToString(texts());
    EXPECT_EQ(form->messages().Messages.at(sel).Text, "Runtime: Main(Ln:3) Integer Div by Zero");
    EXPECT_EQ(form->docs().SourceEdit->cursorRow(), 3);
    EXPECT_EQ(form->IDEPageControl->currentWidget(), form->IDEPage);
}

TEST_F(WindowTest, FailedCompileListsSummaryAndSelectsTheError)
{
    // Nowhere is never declared, which gives exactly one error.
    program("begin\r\n  Nowhere := 1\r\nend\r\n");
    form->build().RunBtnClick();
    auto t = texts();
    EXPECT_TRUE(hasText("Info: Fatal Error(s) - No Code Generated")) << ::testing::PrintToString(t);
    EXPECT_TRUE(hasText("Info: Errors Detected: 1"));
    int sel = form->messages().Messages.selected();
    ASSERT_GE(sel, 0);
    EXPECT_EQ(form->messages().Messages.at(sel).Info.MessageType, xmError);
    const TMessageItem& m = form->messages().Messages.at(sel);
    // The expected text is built from the message's own line and description. Only the format is
    // fixed here, not the compiler's wording.
    EXPECT_EQ(m.Text, "Error: Main(Ln:" + std::to_string(m.Info.Info.Line) + ") " + m.Info.Description);
    EXPECT_EQ(form->docs().SourceEdit->cursorRow(), m.Info.Info.Line);
    EXPECT_EQ(form->build().RunOnOff->text().toStdString(), "Stopped");
}

TEST_F(WindowTest, StopEndsAKeyWaitQuicklyWithoutRuntimeMessage)
{
    // ChIn waits for a key, so nothing after it runs unless a key arrives.
    program("int K;\r\nbegin K := ChIn(1); Text(0, \"after\") end\r\n");
    QElapsedTimer t;
    // During the wait the status reads Running and the title includes [Running]. The timer starts
    // just before Stop is clicked.
    after(200, [&] {
        EXPECT_EQ(form->build().RunOnOff->text().toStdString(), "Running");
        EXPECT_NE(form->windowTitle().indexOf("[Running]"), -1);
        t.start();
        form->build().StopBtn->click();
    });
    form->build().RunBtnClick();
    // Stop must end the key wait within a second, as a plain stop rather than a run-time error,
    // and the text after the wait must never print.
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_FALSE(hasText("Runtime")) << ::testing::PrintToString(texts());
    EXPECT_EQ(screen().find("after"), std::string::npos);
    EXPECT_EQ(form->build().RunOnOff->text().toStdString(), "Stopped");
}

TEST_F(WindowTest, SecondRunAsksAndStartsAfterTheFirstHasUnwound)
{
    program("int K;\r\nbegin K := ChIn(1); Text(0, \"first\") end\r\n");
    int depthSeen = -1;
    // This runs inside the first run's wait. No to the "already running" question changes nothing;
    // Yes, with the editor text replaced, asks for a second run.
    after(200, [&] {
        ui.answers.push_back(MsgAnswer::No);
        form->build().RunBtnClick(); // No: nothing changes
        EXPECT_TRUE(form->build().running());
        ui.answers.push_back(MsgAnswer::Yes);
        form->docs().SourceEdit->setText("begin Text(0, \"second\") end\r\n");
        form->build().RunBtnClick();
    });
    form->build().RunBtnClick();
    // The two questions read the same. The Yes ended the first program inside its wait, so first
    // never printed.
    ASSERT_GE(ui.shown.size(), 2u);
    EXPECT_EQ(ui.shown[0].text, "A Program is already running.\r\nWould you like to Terminate?.");
    EXPECT_EQ(ui.shown[1].text, ui.shown[0].text);
    EXPECT_EQ(screen().find("first"), std::string::npos);
    // The second run starts from the event loop, never inside the first.
    ASSERT_TRUE(waitFor([&] { return screen().find("second") != std::string::npos; })) << screen();
    // depthSeen records whether any run is still active once the second run's output has appeared;
    // 0 means none is.
    depthSeen = form->build().running() ? 1 : 0;
    EXPECT_EQ(depthSeen, 0);
    EXPECT_EQ(form->build().RunOnOff->text().toStdString(), "Stopped");
}

TEST_F(WindowTest, PauseFreezesTheInstructionCountUntilReleased)
{
    program("int I;\r\nbegin I := 0; loop [I := I + 1; if I = 0 then quit] end\r\n");
    // Timeline in milliseconds: the pause starts at 100, the samples at 300 and 600 must match,
    // the release comes at 600, and by 900 the count must have moved on before Stop.
    std::uint32_t atPause = 0, later = 0, resumed = 0;
    after(100, [&] { form->build().PauseBtn->setChecked(true); });
    after(300, [&] { atPause = form->engine().instructionCount(); });
    after(600, [&] {
        later = form->engine().instructionCount();
        form->build().PauseBtn->setChecked(false);
    });
    after(900, [&] {
        resumed = form->engine().instructionCount();
        form->build().StopBtnClick();
    });
    form->build().RunBtnClick();
    EXPECT_EQ(atPause, later);
    EXPECT_NE(resumed, later);
    // Stopping leaves the Pause button released.
    EXPECT_FALSE(form->build().PauseBtn->isChecked());
    EXPECT_FALSE(hasText("Runtime"));
}

TEST_F(WindowTest, CtrlCInTheConsoleEndsAKeyWaitUnlessTrapped)
{
    // Each case pairs a program with whether Ctrl+C should end it. The second case calls TrapC(1)
    // before the wait.
    struct Case {
        const char* source;
        bool ends;
    } cases[] = {
        {"int K;\r\nbegin K := ChIn(1); Text(0, \"got\") end\r\n", true},
        {"int K;\r\nbegin TrapC(1); K := ChIn(1); Text(0, \"got\") end\r\n", false},
    };
    for (const auto& c : cases) {
        program(c.source);
        after(200, [&] {
            QTest::keyClick(form->console().widget(), Qt::Key_C, Qt::ControlModifier);
        });
        after(1500, [&] { form->build().StopBtnClick(); }); // safety net
        form->build().RunBtnClick();
        // A missing got means Ctrl+C ended the run. In the trapped case the wait takes the key and
        // the program goes on to print.
        EXPECT_EQ(screen().find("got") == std::string::npos, c.ends) << c.source << screen();
        EXPECT_FALSE(hasText("Runtime"));
        // Clearing the screen makes the next case's check see only its own output.
        form->console().clearScreen();
    }
}

TEST_F(WindowTest, MenusOpenFromTheConsolePageUnlessAProgramRuns)
{
    form->IDEPageControl->setCurrentWidget(form->ConsolePage);
    QWidget* con = form->console().widget();
    con->setFocus();
    QApplication::processEvents();
    // Presses Alt plus a key on the console and returns the title of the menu that popped up, or
    // an empty string if none did. It closes the popup so the next press starts clean.
    auto altKey = [&](Qt::Key key) {
        QTest::keyClick(con, key, Qt::AltModifier);
        QWidget* popup = QApplication::activePopupWidget();
        auto* menu = qobject_cast<QMenu*>(popup);
        const QString title = menu ? menu->title() : QString();
        if (popup)
            popup->close();
        return title;
    };
    EXPECT_EQ(altKey(Qt::Key_O), "&Options");
    EXPECT_EQ(altKey(Qt::Key_F), "&File");
    // The window's shortcuts work there too (global search).
    bool searched = false;
    QAction* search = form->action("GlobalSearch1");
    ASSERT_NE(search, nullptr);
    // The action's own handlers are removed, so the shortcut only sets the flag instead of opening
    // the search dialog.
    QObject::disconnect(search, &QAction::triggered, nullptr, nullptr);
    QObject::connect(search, &QAction::triggered, [&] { searched = true; });
    // Ctrl+Shift+F is sent to the console widget, not to the editor.
    QTest::keyClick(con, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(searched);

    // While a program runs, Alt+O is the program's.
    program("int K;\r\nbegin K := ChIn(1) end\r\n");
    QString during = "none yet";
    after(200, [&] {
        con->setFocus();
        // During the run the console keeps Alt+O for the program. No menu opens, so the empty
        // title replaces the "none yet" marker.
        during = altKey(Qt::Key_O);
        form->build().StopBtnClick();
    });
    form->build().RunBtnClick();
    EXPECT_EQ(during, QString());
}

TEST_F(WindowTest, ClosingDuringARunStopsItClosesAndKeepsTheHistory)
{
    program("int K;\r\nbegin K := ChIn(1) end\r\n");
    std::string path = form->docs().SourceEdit->fileName();
    // Closing during the run stops it first. RunBtnClick returns once the run has unwound, and the
    // window then closes.
    after(200, [&] { form->close(); });
    form->build().RunBtnClick();
    EXPECT_TRUE(waitFor([&] { return !form->isVisible(); }));
    // After shutdown the settings file lists the program as its one history entry.
    form->shutdown();
    IniFile ini(form->settings().Paths.ideIni);
    EXPECT_EQ(ini.readString("FileHistory", "Count"), "1");
    EXPECT_EQ(ini.readString("FileHistory", "Path0"), path);
}

TEST_F(WindowTest, CompileOnlyWithAModifiedAuxiliaryFileCanBeCancelled)
{
    program("begin end\r\n");
    // An auxiliary file with an unsaved change makes Run ask to save it first. Cancel ends the
    // compile before any message is listed.
    std::string aux = write("a.tov", "\\lib\\\r\n");
    IdeEditor* e = form->docs().FindOrCreateEditor(aux);
    ASSERT_NE(e, nullptr);
    e->insertText("x");
    ui.answers.push_back(MsgAnswer::Cancel);
    form->build().RunBtnClick();
    EXPECT_EQ(ui.lastText(), "a.tov has Changed\r\nSave changes?");
    EXPECT_TRUE(form->messages().Messages.items().empty());
    EXPECT_EQ(form->build().RunOnOff->text().toStdString(), "Stopped");
}

TEST_F(WindowTest, ZoomButtonsStepThroughTheTable)
{
    // Starting from a reset: one step in gives 1.1, thirty more steps in stop at 5, and one step
    // out from a reset gives 0.95.
    form->consolePage().ResetZoomClick();
    form->consolePage().ZoomInClick();
    EXPECT_EQ(form->consolePage().ZoomPanel->text().toStdString(), "1.1");
    for (int i = 0; i < 30; ++i)
        form->consolePage().ZoomInClick();
    EXPECT_EQ(form->consolePage().ZoomPanel->text().toStdString(), "5");
    form->consolePage().ResetZoomClick();
    form->consolePage().ZoomOutClick();
    EXPECT_EQ(form->consolePage().ZoomPanel->text().toStdString(), "0.95");
}

TEST_F(WindowTest, EditorTabsFindOrCreateAndClose)
{
    program("begin end\r\n");
    std::string main = form->docs().SourceEdit->fileName();
    // A symlink to the main file, and a relative path through the current folder, both resolve to
    // the main editor, so neither opens a tab.
    fs::create_symlink(main, dir / "link.tov");
    EXPECT_EQ(form->docs().FindOrCreateEditor((dir / "link.tov").string()), form->docs().SourceEdit);
    uiServices().setCurrentFolder(dir.string());
    EXPECT_EQ(form->docs().FindOrCreateEditor("./prog.tov"), form->docs().SourceEdit);
    EXPECT_EQ(form->docs().GetIncludeCount(), 0);

    std::string a = write("a.tov", "x\r\n");
    IdeEditor* e1 = form->docs().FindOrCreateEditor(a);
    // a.tov reached through "." is the same file. There is one tab, labelled a.tov, and it is
    // active.
    IdeEditor* e2 = form->docs().FindOrCreateEditor((dir / "." / "a.tov").string());
    EXPECT_EQ(e1, e2);
    EXPECT_EQ(form->docs().GetIncludeCount(), 1);
    EXPECT_EQ(form->docs().EditorPageControl->tabText(1).toStdString(), "a.tov");
    EXPECT_EQ(form->docs().GetActiveEditor(), e1);

    EXPECT_EQ(form->docs().FindOrCreateEditor((dir / "missing.tov").string()), nullptr);
    EXPECT_EQ(form->docs().GetIncludeCount(), 1); // no empty tab for a missing file

    e1->insertText("y");
    // Closing a changed tab asks to save it. Cancel keeps the tab open; No closes it without
    // saving.
    ui.answers.push_back(MsgAnswer::Cancel);
    form->docs().CloseTab(1);
    EXPECT_EQ(ui.lastText(), "a.tov has Changed\r\nSave changes?");
    EXPECT_EQ(form->docs().GetIncludeCount(), 1);
    ui.answers.push_back(MsgAnswer::No);
    form->docs().CloseTab(1);
    EXPECT_EQ(form->docs().GetIncludeCount(), 0);
}

TEST_F(WindowTest, SearchHitsJumpToTheirEditorAndGeneratedIncludesOpenNothing)
{
    program("begin\r\n  Count := Count + 1;\r\nend\r\n");
    // An include editor with no file. The hit below reaches it only through the editor id passed
    // to SetEditorPosition.
    IdeEditor* unnamed = form->docs().AddIncludeEditor(true, false, "New");
    unnamed->setText("\r\nx\r\nCount\r\n");
    TMessageInfo hit;
    hit.Info.SourceType = stInclude;
    hit.Info.Line = 2;
    // The hit's line, 2, is where the caret lands, and that editor becomes the active one.
    form->docs().SetEditorPosition(hit.Info, unnamed->EditorId);
    EXPECT_EQ(form->docs().GetActiveEditor(), unnamed);
    EXPECT_EQ(unnamed->cursorRow(), 2);

    TSourceInfo gen;
    gen.Filename = "ATOVCodes.tov";
    gen.SourceType = stInclude;
    int tabs = form->docs().GetIncludeCount();
    // A position in ATOVCodes.tov opens no tab and shows no notice.
    form->docs().SetEditorPosition(gen);
    EXPECT_EQ(form->docs().GetIncludeCount(), tabs);
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(WindowTest, NewProgramTextAndMenusThatAreNotBuiltSaySo)
{
    // NewProgram fills the main editor with an include line, a blank line and an empty begin/end
    // block. The caret is at the top and the text counts as unmodified.
    form->docs().NewProgram();
    IdeEditor* e = form->docs().SourceEdit;
    ASSERT_GE(e->lineCount(), 4);
    EXPECT_EQ(e->line(0), "inc\tC:\\CTOV\\ATOVCodes.tov;\t\\intrinsic declarations");
    EXPECT_EQ(e->line(1), "");
    EXPECT_EQ(e->line(2), "begin");
    EXPECT_EQ(e->line(3), "end;");
    EXPECT_EQ(e->cursorRow(), 0);
    EXPECT_FALSE(form->docs().SourceEdit->modified());
    form->action("Structs1")->trigger(); // asks to save the new program first
    EXPECT_EQ(ui.lastText(), "Save Changes?");
}

TEST_F(WindowTest, KeysTypedIntoTheRunningConsoleBelongToTheProgram)
{
    program("int K;\r\nbegin K := ChIn(1); IntOut(0, K) end\r\n");
    // The window must be active so that the key reaches the focused console widget.
    QApplication::setActiveWindow(form.get());
    after(200, [&] {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        // Ctrl+N is "New" in the menu; here it is the program's key 14.
        QTest::keyClick(target, Qt::Key_N, Qt::ControlModifier);
    });
    after(1500, [&] { form->build().StopBtnClick(); });
    form->build().RunBtnClick();
    // The printed 14, together with the unchanged source on row 1, shows the key went only to the
    // program.
    EXPECT_NE(screen().find("14"), std::string::npos) << screen();
    EXPECT_EQ(form->docs().SourceEdit->line(1), "begin K := ChIn(1); IntOut(0, K) end");
}

TEST_F(WindowTest, MainHistoryKeepsTwelveNewestFirstInTheSettingsFile)
{
    std::vector<std::string> files;
    // Thirteen files are opened in turn, then the fourth one again. The history keeps 12: h3 moves
    // to the front instead of appearing twice, h12 comes next, and h0, the oldest, is dropped.
    for (int i = 0; i < 13; ++i) {
        files.push_back(write("h" + std::to_string(i) + ".tov", "begin end\r\n"));
        ASSERT_TRUE(form->docs().OpenMainSource(files.back()));
    }
    ASSERT_TRUE(form->docs().OpenMainSource(files[3]));
    IniFile ini(form->settings().Paths.ideIni);
    EXPECT_EQ(ini.readString("FileHistory", "Count"), "12");
    EXPECT_EQ(ini.readString("FileHistory", "Path0"), files[3]);
    EXPECT_EQ(ini.readString("FileHistory", "Path1"), files[12]);
    auto list = ini.readList("FileHistory", "Path");
    EXPECT_EQ(std::count(list.begin(), list.end(), files[3]), 1);
    EXPECT_EQ(std::find(list.begin(), list.end(), files[0]), list.end()); // the oldest dropped
}

TEST_F(WindowTest, OpenFileAtCursorOpensTheIncludeInATab)
{
    write("mylib.tov", "\\ library\r\n");
    program("inc mylib;\r\nbegin end\r\n");
    // Column 6 of row 0 falls inside mylib in inc mylib;. The file opened is mylib.tov from the
    // program's folder, and it also goes to the top of the auxiliary reopen list.
    form->docs().SourceEdit->setCursor(0, 6);
    form->docs().OpenFileAtCursor(form->docs().SourceEdit);
    ASSERT_EQ(form->docs().GetIncludeCount(), 1);
    EXPECT_EQ(form->docs().GetActiveEditor()->fileName(), (dir / "mylib.tov").string());
    EXPECT_EQ(form->settings().ReopenMenu2.paths().front(), (dir / "mylib.tov").string());
}

TEST_F(WindowTest, HintsForIntrinsicsVariablesAndProceduresButNotInComments)
{
    program("int G;\r\n"
            "proc Outer;\r\n"
            "int A;\r\n"
            "  proc Inner;\r\n"
            "  int B;\r\n"
            "  begin B := Abs(1);\r\n"
            "  B := A + G end;\r\n"
            "begin\r\n"
            "Inner; A := 1 \\ Inner\r\n"
            "end;\r\n"
            "begin Outer; G := 2 end\r\n");
    IdeEditor* e = form->docs().SourceEdit;
    // Columns count from 0. Row 5 column 14 is inside Abs, and column 9 is just after B. Row 6
    // column 2 is B and column 7 is A. Row 8 column 1 is Inner, and column 17 is Inner again after
    // the comment sign.
    QPoint at(10, 10);
    // Hints for intrinsics work before any compile; variable hints need the compile below.
    EXPECT_EQ(form->services().EditorHint(e, 5, 14, at), "Intrinsic: #0 int:=Abs(value);");
    EXPECT_EQ(form->services().EditorHint(e, 5, 9, at), ""); // no compile yet: no variable hints
    form->build().CompileBtnClick();
    ASSERT_EQ(form->messages().Messages.ErrorCount, 0) << ::testing::PrintToString(texts());
    // Still on the same word: the hint is not shown again.
    EXPECT_EQ(form->services().EditorHint(e, 5, 9, at), "");
    EXPECT_EQ(form->services().EditorHint(e, 5, 0, at), ""); // a blank forgets the last word
    // The first and the last line of the nested procedure see its variable.
    std::string first = form->services().EditorHint(e, 5, 9, at);
    EXPECT_EQ(first.rfind("var B: int Main(", 0), 0u) << first;
    EXPECT_EQ(form->services().EditorHint(e, 5, 0, at), ""); // a blank forgets the last word
    // The hint for B is the same on rows 5 and 6.
    EXPECT_EQ(form->services().EditorHint(e, 6, 2, at), first);
    EXPECT_EQ(form->services().EditorHint(e, 6, 7, at).rfind("var A: int Main(", 0), 0u);
    EXPECT_EQ(form->services().EditorHint(e, 8, 1, at).rfind("proc Inner Main(", 0), 0u);
    EXPECT_EQ(form->services().EditorHint(e, 8, 17, at), ""); // inside the comment
}

TEST_F(WindowTest, FindDeclarationOpensTheIncludeFileAtTheDeclaration)
{
    write("mylib.tov", "\\ library\r\nint LibVar;\r\n");
    program("inc mylib;\r\nbegin LibVar := 1 end\r\n");
    form->build().CompileBtnClick();
    ASSERT_EQ(form->messages().Messages.ErrorCount, 0) << ::testing::PrintToString(texts());
    // Row 1 column 8 falls inside LibVar of begin LibVar := 1 end. Its declaration is row 1 of
    // mylib.tov, after the comment line.
    form->docs().SourceEdit->setCursor(1, 8);
    form->services().FindDeclaration(form->docs().SourceEdit);
    ASSERT_EQ(form->docs().GetIncludeCount(), 1);
    IdeEditor* lib = form->docs().GetActiveEditor();
    EXPECT_EQ(lib->fileName(), (dir / "mylib.tov").string());
    EXPECT_EQ(lib->cursorRow(), 1);
}

TEST_F(WindowTest, ExternalEditorRoundTrip)
{
    program("begin\r\nend\r\n");
    // Without a configured editor.
    form->services().ExternalEditorClick();
    // With no editor configured, the click stops at this notice.
    EXPECT_EQ(ui.lastText(), "Editor Not Configured.");
    // A modified text is offered for saving first; Cancel ends there.
    form->docs().SourceEdit->insertText("x");
    ASSERT_TRUE(form->docs().SourceEdit->modified()) << form->docs().SourceEdit->text();
    ui.answers.push_back(MsgAnswer::Cancel);
    form->services().ExternalEditorClick();
    EXPECT_EQ(ui.lastText(), "Save Source Changes?");
    form->docs().SourceEdit->setText("begin\r\nend\r\n");
    // Saving clears the modified flag, so the next start does not ask about saving.
    form->docs().SourceEdit->saveCommand();

    // A fake editor: records its arguments, checks the IDE waits, rewrites the file.
    std::string script = write("fake-editor.sh",
                               "#!/bin/sh\n"
                               "printf '%s\\n' \"$@\" > \"" + (dir / "args.txt").string() + "\"\n"
                               "sleep 0.3\n"
                               "printf 'begin\\r\\n  Text(0, \"new\")\\r\\nend\\r\\n' > \"$2\"\n");
    // The script writes each of its arguments on a line of its own, waits 0.3 s, then rewrites the
    // file named by its second argument.
    fs::permissions(script, fs::perms::owner_all);
    // EditorPath is a command template: %l takes the caret's line and %f the file. With the caret
    // on row 1 the script receives +2 and the path, as read back below.
    form->settings().Settings.EditorPath = "'" + script + "' +%l %f";
    form->docs().SourceEdit->setCursor(1, 3);
    bool readOnlyWhileWaiting = false;
    // During the wait the IDE reports that it is waiting. A second click is refused with the
    // "still open" notice, which uses up the queued Ok.
    after(100, [&] {
        readOnlyWhileWaiting = form->services().waitingForExternalEditor();
        form->services().ExternalEditorClick(); // a second start is refused
    });
    ui.answers.push_back(MsgAnswer::Ok);  // "still open"
    ui.answers.push_back(MsgAnswer::Yes); // reload
    form->services().ExternalEditorClick();
    EXPECT_TRUE(readOnlyWhileWaiting);
    // The script's record of its arguments: first the line option, then the main file's path.
    std::ifstream in(dir / "args.txt");
    std::string a1, a2;
    std::getline(in, a1);
    std::getline(in, a2);
    EXPECT_EQ(a1, "+2");
    EXPECT_EQ(a2, form->docs().SourceEdit->fileName());
    ASSERT_GE(ui.shown.size(), 2u);
    EXPECT_EQ(ui.shown[ui.shown.size() - 2].text, "The external editor is still open.");
    EXPECT_EQ(ui.lastText(), "File has changed.\r\nWould you like to Reload?.");
    // Yes to the reload question brings in the text the script wrote.
    EXPECT_EQ(form->docs().SourceEdit->line(1), "  Text(0, \"new\")");
    EXPECT_EQ(form->docs().SourceEdit->cursorRow(), 1);
    EXPECT_EQ(form->docs().SourceEdit->cursorColumn(), 3); // the caret stays where it was

    // A file deleted outside is not "reloaded" into an empty buffer.
    fs::permissions(script, fs::perms::owner_all);
    // The second script deletes the file it is given. The IDE keeps the buffer and reports that
    // the file is gone.
    std::string killer = write("rm-editor.sh", "#!/bin/sh\nrm -f \"$1\"\n");
    fs::permissions(killer, fs::perms::owner_all);
    form->settings().Settings.EditorPath = killer;
    form->services().ExternalEditorClick();
    EXPECT_EQ(ui.lastText(), "prog.tov no longer exists; the text in the editor is kept.");
    EXPECT_EQ(form->docs().SourceEdit->line(1), "  Text(0, \"new\")");

    // After New the main editor has no file name, so there is nothing to open externally.
    form->docs().SourceEdit->newCommand();
    form->services().ExternalEditorClick();
    EXPECT_EQ(ui.lastText(), "No File To Edit.");
}

TEST_F(WindowTest, TabDragMovesTheActivePageToTheTabUnderTheDrop)
{
    program("begin end\r\n");
    IdeEditor* a = form->docs().FindOrCreateEditor(write("a.tov", "a\r\n"));
    IdeEditor* b = form->docs().FindOrCreateEditor(write("b.tov", "b\r\n"));
    ASSERT_TRUE(a && b);
    QTabBar* bar = form->docs().EditorPageControl->tabBar();
    auto order = [&] {
        std::string s;
        for (int i = 0; i < bar->count(); ++i)
            s += bar->tabText(i).toStdString().substr(0, 1);
        return s;
    };
    // Tabs are read by first letter: M for the main tab, then a and b in the order they were
    // opened. b was opened last and is active.
    EXPECT_EQ(order(), "Mab");
    EXPECT_EQ(form->docs().GetActiveEditor(), b);
    // Dropping the active page onto tab 0 moves b in front of Main. A drop beside all the tabs
    // changes nothing.
    form->docs().DropActivePageAt(bar->tabRect(0).center());
    EXPECT_EQ(order(), "bMa");
    EXPECT_EQ(form->docs().GetActiveEditor(), b);
    form->docs().DropActivePageAt(QPoint(bar->width() + 50, bar->height() / 2)); // beside all tabs
    EXPECT_EQ(order(), "bMa");

    // The same with the mouse: press on "a", drag, release over "b".
    QTest::mousePress(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    // The press alone already makes a the active editor.
    EXPECT_EQ(form->docs().GetActiveEditor(), a);
    // A move with the left button held starts the drag, and the release over tab 0 puts a first.
    QMouseEvent move(QEvent::MouseMove, QPointF(bar->tabRect(1).center()), bar->mapToGlobal(bar->tabRect(1).center()),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    EXPECT_EQ(order(), "abM");
    // A right press selects the tab under the mouse.
    QTest::mousePress(bar, Qt::RightButton, {}, bar->tabRect(2).center());
    // A right press on tab 2, which now holds Main, activates it. The release is sent so that no
    // button is left pressed.
    EXPECT_EQ(form->docs().GetActiveEditor(), form->docs().SourceEdit);
    QTest::mouseRelease(bar, Qt::RightButton, {}, bar->tabRect(2).center());
}

TEST_F(WindowTest, FindAllRefusesABlankTextThenListsTheHitsOfTheOpenEditors)
{
    program("begin\r\n  Count := Count + 1;\r\nend\r\n");
    // Row 1 column 4 falls inside Count, which is the word that fills in the dialog.
    form->docs().SourceEdit->setCursor(1, 4);
    std::string prefilled;
    // The dialog runs modally inside DoFindAll, so the callback finds it as the active modal
    // widget.
    after(100, [&] {
        auto* dlg = dynamic_cast<FindAllDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        prefilled = dlg->TextCombo->currentText().toStdString();
        dlg->TextCombo->setCurrentText("");
        dlg->accept(); // refused: the dialog stays open
        EXPECT_EQ(ui.lastText(), "The search string cannot be blank.");
        EXPECT_TRUE(dlg->isVisible());
        dlg->TextCombo->setCurrentText("count");
        dlg->accept();
    });
    form->messages().DoFindAll();
    EXPECT_EQ(prefilled, "Count"); // the word at the cursor
    ASSERT_EQ(form->messages().Messages.count(), 2);
    EXPECT_EQ(form->messages().Messages.at(0).Text, "Search: prog.tov(1)   Count := Count + 1;");
    EXPECT_EQ(form->messages().Messages.selected(), 0);
    // The target is kept exactly as typed, in lower case, both in the list and in the settings
    // file.
    EXPECT_EQ(form->messages().FindTargets.front(), "count");
    IniFile ini(form->settings().Paths.ideIni);
    EXPECT_EQ(ini.readString("FindTargets", "String0"), "count");
    // Search results survive a compilation.
    form->build().CompileBtnClick();
    EXPECT_TRUE(hasText("Search: prog.tov(1)"));
    // A double click on a hit shows its line.
    form->docs().SourceEdit->setCursor(0, 0);
    // After compiling, the list also holds compile messages, so the search hit is found by its
    // type; the last match wins.
    int row = -1;
    for (int i = 0; i < form->messages().Messages.count(); ++i)
        if (form->messages().Messages.at(i).Info.MessageType == xmSearch)
            row = i;
    form->messages().MessageViewList->setCurrentRow(row);
    // Selecting the hit moves the caret from row 0 back to the hit's row 1.
    form->messages().HandleMessageSelect();
    EXPECT_EQ(form->docs().SourceEdit->cursorRow(), 1);
}

TEST_F(WindowTest, CompileDuringARunAsksThenCompilesAfterTheRunEnds)
{
    program("int K;\r\nbegin K := ChIn(1) end\r\n");
    // Compiling during the run asks to stop it. With Yes the compile is deferred, so the messages
    // stay unchanged and the run is still active.
    after(200, [&] {
        ui.answers.push_back(MsgAnswer::Yes);
        auto before = texts();
        form->build().CompileBtnClick();
        EXPECT_TRUE(form->build().running()); // the compile waits until the run has unwound
        EXPECT_EQ(texts(), before);
    });
    form->build().RunBtnClick();
    EXPECT_EQ(ui.lastText(), "A Program is already running.\r\nWould you like to Terminate?.");
    // The messages are reset before waiting, so the success line found afterwards can only come
    // from the deferred compile.
    form->messages().Messages.InitializeMessages();
    ASSERT_TRUE(waitFor([&] { return hasText("Info: Sucessful Compile"); }));
    EXPECT_FALSE(form->build().running());
}

TEST_F(WindowTest, AbortShowsOperationAbortedAsARuntimeMessage)
{
    program("begin\r\nAbort\r\nend\r\n");
    // Abort ends the run with a selected run-time message that contains Operation aborted.
    form->build().RunBtnClick();
    int sel = form->messages().Messages.selected();
    ASSERT_GE(sel, 0) << ::testing::PrintToString(texts());
    EXPECT_EQ(form->messages().Messages.at(sel).Info.MessageType, xmRuntime);
    EXPECT_NE(form->messages().Messages.at(sel).Text.find("Operation aborted"), std::string::npos) << form->messages().Messages.at(sel).Text;
}

TEST_F(WindowTest, HelpPagesComeFromTheIntrinsicTable)
{
    // Page names are paths. intrinsic/0 is the Abs page, CHOUT leads to intrinsic/8, and an
    // unknown name falls back to the index page, intrinsics.
    QString page = HelpPageHtml("intrinsic/0");
    EXPECT_TRUE(page.contains("Abs")) << page.toStdString();
    EXPECT_TRUE(page.contains("int:=Abs(value);"));
    // The intrinsic's help page: the prototype first, then its sections.
    for (const char* section : {"<h3>Arguments</h3>", "<h3>Result</h3>", "<h3>Errors</h3>", "<h3>Example</h3>"})
        EXPECT_TRUE(page.contains(section)) << section;
    EXPECT_TRUE(page.contains("IntOut(0, Abs(-42))")) << page.toStdString();
    EXPECT_TRUE(HelpPageHtml("intrinsics").contains("Gives the absolute value of an integer."));
    EXPECT_TRUE(HelpPageHtml("intrinsics").contains("intrinsic/12"));
    EXPECT_TRUE(HelpPageHtml("shortcuts").contains("Ctrl+F2"));
    form->help().lookupIntrinsic("CHOUT");
    EXPECT_EQ(form->help().currentPage().toStdString(), "intrinsic/8");
    form->help().lookupIntrinsic("NoSuchThing");
    EXPECT_EQ(form->help().currentPage().toStdString(), "intrinsics");
    form->action("Shortcuts1")->trigger();
    EXPECT_EQ(form->help().currentPage().toStdString(), "shortcuts");
    EXPECT_TRUE(HelpPageHtml("vgapalette").contains("Use Current Console Mode"));

    // F1 typed into an editor looks up the word at its cursor.
    program("begin Abs(1) end\r\n");
    form->activateWindow();
    form->docs().SourceEdit->widget()->setFocus();
    // Column 7 of begin Abs(1) end falls inside Abs, so F1 opens intrinsic/0 in the help viewer.
    form->docs().SourceEdit->setCursor(0, 7);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() != nullptr; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    EXPECT_EQ(form->help().currentPage().toStdString(), "intrinsic/0");
    ASSERT_NE(form->help().viewer(), nullptr);
    EXPECT_TRUE(form->help().viewer()->isVisible());
    const auto* browser = form->help().viewer()->findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    // The viewer's plain text starts with the prototype and then includes every section and the
    // argument name.
    const QString shown = browser->toPlainText();
    EXPECT_TRUE(shown.startsWith("int:=Abs(value);")) << shown.toStdString();
    for (const char* section : {"Arguments", "Result", "Errors", "Example", "value"})
        EXPECT_TRUE(shown.contains(section)) << section;
    form->help().closeAll();
}

TEST_F(WindowTest, UnreadableLibraryFileFailsTheCompileWithAMessage)
{
    program("begin end\r\n");
    // The first library entry is enabled and names a file that does not exist, which fails the
    // compile. The second is switched off, so it is never read or mentioned.
    form->settings().Settings.Library = {{(dir / "gone.tov").string(), true, ltFile}, {(dir / "off.tov").string(), false, ltFile}};
    form->build().RunBtnClick();
    ASSERT_TRUE(hasText("Error: gone.tov(Ln:0) Cannot read library file: ")) << ::testing::PrintToString(texts());
    EXPECT_FALSE(hasText("off.tov"));
    EXPECT_EQ(form->build().RunOnOff->text().toStdString(), "Stopped");
    EXPECT_EQ(form->IDEPageControl->currentWidget(), form->IDEPage); // nothing ran
}

TEST_F(WindowTest, CtrlWheelOverTheConsoleZoomsByHundredths)
{
    form->IDEPageControl->setCurrentWidget(form->ConsolePage);
    auto* area = dynamic_cast<QAbstractScrollArea*>(form->console().widget());
    // When the console is a scroll area the wheel is sent to its viewport, the widget Qt delivers
    // wheel events to there.
    QWidget* target = area ? area->viewport() : form->console().widget();
    QPointF p(10, 10);
    // Two Ctrl+wheel notches of 120 each raise the zoom by 0.01 apiece, from 1.00 to 1.02. Zoom In
    // then goes to 1.1, and a wheel without Ctrl leaves the zoom where it is.
    for (int i = 0; i < 2; ++i) {
        QWheelEvent up(p, target->mapToGlobal(p), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &up);
    }
    EXPECT_EQ(form->consolePage().ZoomPanel->text().toStdString(), "1.02");
    form->consolePage().ZoomInClick();
    EXPECT_EQ(form->consolePage().ZoomPanel->text().toStdString(), "1.1");
    QWheelEvent plain(p, target->mapToGlobal(p), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &plain);
    EXPECT_EQ(form->consolePage().ZoomPanel->text().toStdString(), "1.1");
}

TEST_F(WindowTest, TerminalStartsInTheCurrentFolderOrSaysItCannot)
{
    std::string marker = (dir / "term-cwd.txt").string();
    std::string term = write("fake-term.sh", "#!/bin/sh\npwd > \"" + marker + "\"\n");
    fs::permissions(term, fs::perms::owner_all);
    fs::create_directories(dir / "work");
    uiServices().setCurrentFolder((dir / "work").string());
    ::setenv("TERMINAL", term.c_str(), 1);
    // TERMINAL names the program to start. It writes its working folder into the marker file, and
    // that folder must be the one set as current above.
    form->action("DosPrompt2")->trigger();
    EXPECT_TRUE(waitFor([&] { return fs::exists(marker) && fs::file_size(marker) > 0; }));
    std::ifstream in(marker);
    std::string cwd;
    std::getline(in, cwd);
    EXPECT_EQ(cwd, (dir / "work").string());

    // PATH is saved and then pointed at an unused folder while TERMINAL names nothing, so no
    // terminal can start. Both variables are restored before the check.
    std::string path = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("TERMINAL", (dir / "no-such-terminal").c_str(), 1);
    ::setenv("PATH", (dir / "empty").c_str(), 1);
    form->action("DosPrompt2")->trigger();
    ::setenv("PATH", path.c_str(), 1);
    ::unsetenv("TERMINAL");
    EXPECT_EQ(ui.lastText(), "Cannot start a terminal.");
}

TEST(WindowStart, AMissingCommandLineFileLeavesTheMainEditorEmpty)
{
    app();
    // A config folder per process keeps this window's settings apart from the other tests.
    fs::path cfg = fs::temp_directory_path() / ("atov_ide_start_" + std::to_string(::getpid()));
    fs::create_directories(cfg);
    ::setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
    FakeUiServices ui;
    setUiServices(&ui);
    {
        // The command line names a file that does not exist. The main editor stays empty and
        // unnamed, no notice appears, and the title has no file part.
        TForm1 form(createIdeEngine(), createConsoleHost(), {(cfg / "missing.tov").string()});
        form.firstActivation();
        EXPECT_TRUE(form.docs().SourceEdit->isEmpty());
        EXPECT_EQ(form.docs().SourceEdit->fileName(), "");
        EXPECT_TRUE(ui.shown.empty());
        EXPECT_EQ(form.windowTitle().toStdString(), "A-TOV32");
    }
    setUiServices(nullptr);
    fs::remove_all(cfg);
}

TEST_F(WindowTest, ReopenInAuxiliaryAndInMainEditor)
{
    program("begin end\r\n");
    std::string main = form->docs().SourceEdit->fileName();
    form->docs().EditorPageControl->setCurrentWidget(form->docs().MainPage);
    form->docs().ReopenInAuxiliary(); // the main file is then open in both editors
    EXPECT_EQ(form->docs().GetIncludeCount(), 1);
    EXPECT_NE(form->docs().GetActiveEditor(), form->docs().SourceEdit);
    EXPECT_EQ(form->docs().GetActiveEditor()->fileName(), main);
    EXPECT_EQ(form->settings().ReopenMenu2.paths().front(), main);
    form->docs().CloseTab(1);

    std::string other = write("other.tov", "\\ other\r\n");
    ASSERT_NE(form->docs().FindOrCreateEditor(other), nullptr);
    // ReopenInMain moves the active auxiliary file into the main editor. Its tab goes away, and
    // the title and the main tab take its name.
    form->docs().ReopenInMain();
    EXPECT_EQ(form->docs().SourceEdit->fileName(), other);
    EXPECT_EQ(form->docs().GetIncludeCount(), 0);
    EXPECT_EQ(form->windowTitle().toStdString(), "A-TOV32 - other.tov");
    EXPECT_EQ(form->docs().EditorPageControl->tabText(0).toStdString(), "Main - other.tov");
}

// At its first-start size the window shows the whole console, centred, and
// every caption of its tool bars and strips.
static void FirstStartFits(TForm1* form)
{
    // The offscreen screen is smaller than the fitting size: give the window
    // the size it asks for, as a 1280 x 1024 screen would.
    form->resize(form->consoleFitSize());
    // The console page has to be current for its widgets to get their real sizes.
    form->IDEPageControl->setCurrentWidget(form->ConsolePage);
    QApplication::processEvents();
    auto* con = qobject_cast<QAbstractScrollArea*>(form->console().widget());
    ASSERT_NE(con, nullptr);
    // The 80 x 25 screen at scale 1 needs no scroll bars ...
    form->console().model()->VGABox().SetVGAMode(3);
    QApplication::processEvents();
    QApplication::processEvents(); // scroll bars are shown or hidden after a queued event
    EXPECT_EQ(con->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(con->verticalScrollBar()->maximum(), 0);
    EXPECT_GE(con->viewport()->width(), 648);
    EXPECT_GE(con->viewport()->height(), 408);
    // ... and a smaller one sits in the middle of the page.
    form->console().setScale(0.5);
    QApplication::processEvents();
    // At half scale the console is smaller than the page. Its centre must be within 1 pixel of the
    // page's centre, and a left edge past 100 pixels shows it is not pinned to the left.
    const QRect g = con->geometry();
    const QRect page = form->ConsolePage->contentsRect();
    EXPECT_LE(std::abs(g.center().x() - page.center().x()), 1) << g.x() << " in " << page.width();
    EXPECT_GT(g.x(), 100) << con->sizeHint().width() << " wide in " << page.width();
    form->console().setScale(1.0);
    // At that size no caption of the tool bars and strips is cut off.
    for (QWidget* page : {form->IDEPage, form->ConsolePage}) {
        form->IDEPageControl->setCurrentWidget(page);
        QApplication::processEvents();
        // Each visible captioned push button, check box or label must be at least as wide as its
        // text in its own font plus padding: 4 for a button, 16 for a check box, 0 for a label.
        for (QWidget* w : page->findChildren<QWidget*>()) {
            QString text;
            int pad = 0;
            if (auto* b = qobject_cast<QPushButton*>(w)) {
                text = b->text();
                pad = 4;
            } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
                text = c->text();
                pad = 16; // the box itself
            } else if (auto* l = qobject_cast<QLabel*>(w)) {
                text = l->text();
            }
            if (form->docs().SourceEdit->widget()->isAncestorOf(w))
                continue; // the editor lays out its own status line
            // Widgets without text, hidden widgets and Qt's internal children whose parent is
            // named qt_ are skipped.
            if (text.isEmpty() || !w->isVisible() || w->parentWidget() == nullptr ||
                w->parentWidget()->objectName().startsWith("qt_"))
                continue;
            EXPECT_GE(w->width(), w->fontMetrics().horizontalAdvance(text) + pad)
                << text.toStdString() << " is " << w->width() << " px wide";
        }
    }
}

TEST_F(WindowTest, FirstStartFitsTheConsoleCentredAndEveryCaptionReadable)
{
    // In the default font and in a taller one (as a desktop with other
    // fonts gives): the message list and its caption take more room then.
    const QFont normal = QApplication::font();
    QFont tall = normal;
    // The tall font is 1.25 times the default point size. Each pass builds a fresh window in that
    // font and checks it as at a first start.
    tall.setPointSizeF(normal.pointSizeF() * 1.25);
    for (const QFont& font : {normal, tall}) {
        SCOPED_TRACE(font.toString().toStdString());
        QApplication::setFont(font);
        form = std::make_unique<TForm1>(createIdeEngine(), createConsoleHost());
        form->show();
        form->firstActivation();
        FirstStartFits(form.get());
    }
    // The default font is restored so that later tests lay out as usual.
    QApplication::setFont(normal);
}

TEST_F(WindowTest, FindAllInAFolderReportsUnreadableFilesAndKeepsThePath)
{
    program("begin end\r\n");
    write("src/a.tov", "x := Count;\r\n");
    write("src/sub/b.tov", "Count\r\n");
    // A link to a file that does not exist cannot be opened. The search reports it once and
    // carries on.
    fs::create_symlink(dir / "src" / "gone.tov", dir / "src" / "dangling.tov");
    const std::string path = (dir / "src").string() + "/";
    after(100, [&] {
        auto* dlg = dynamic_cast<FindAllDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_FALSE(dlg->DirOptions->isEnabled());
        dlg->DirsRb->setChecked(true);
        EXPECT_TRUE(dlg->DirOptions->isEnabled());
        dlg->TextCombo->setCurrentText("Count");
        dlg->PathCombo->setCurrentText(QString::fromStdString(path));
        // With subfolders off, b.tov in src/sub is not searched, so a.tov gives the only hit.
        dlg->SubdirsChk->setChecked(false);
        dlg->accept();
    });
    form->messages().DoFindAll();
    ASSERT_EQ(form->messages().Messages.count(), 1) << ::testing::PrintToString(texts());
    EXPECT_EQ(form->messages().Messages.at(0).Text, "Search: a.tov(0) x := Count;");
    EXPECT_EQ(form->messages().Messages.at(0).Info.SearchCol1, 23); // "Search: a.tov(0) " + column 5 + 1
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "Cannot open: dangling.tov");
    // The folder path is kept first among the remembered masks.
    EXPECT_EQ(form->messages().FindMasks.front(), path);
    // Double-clicking the hit opens the file in an auxiliary tab at its line.
    form->messages().MessageViewList->setCurrentRow(0);
    form->messages().HandleMessageSelect();
    ASSERT_EQ(form->docs().GetIncludeCount(), 1);
    EXPECT_EQ(form->docs().GetActiveEditor()->fileName(), (dir / "src" / "a.tov").string());
}

TEST_F(WindowTest, ClosingAsksToSaveAndCancelKeepsTheWindowOpen)
{
    program("begin end\r\n");
    form->docs().SourceEdit->insertText("x");
    ui.answers.push_back(MsgAnswer::Cancel);
    // close() returns false when Cancel answers the save question, and true once No is answered.
    EXPECT_FALSE(form->close());
    EXPECT_EQ(ui.lastText(), "Save Source Changes?");
    EXPECT_TRUE(form->isVisible());
    ui.answers.push_back(MsgAnswer::No);
    EXPECT_TRUE(form->close());
}
TEST(WindowStart, GeometryIsKeptAndAlwaysOnTheScreen)
{
    app();
    const fs::path dir = fs::temp_directory_path() / ("atov_ide_geo_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "config");
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    FakeUiServices ui;
    setUiServices(&ui);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    {
        TForm1 f(createIdeEngine(), createConsoleHost());
        f.show();
        f.resize(680, 540);
        f.move(30, 40);
        QApplication::processEvents();
    } // shut-down writes the geometry
    {
        TForm1 f(createIdeEngine(), createConsoleHost());
        EXPECT_EQ(f.size(), QSize(680, 540));
        EXPECT_EQ(f.pos(), QPoint(30, 40));
        // A width of 30000 and a left edge of 5000 are written straight into the settings. The
        // next window has to bring itself back inside the available screen area.
        f.settings().IdeIni.writeInteger("Form", "FormWidth", 30000);
        f.settings().IdeIni.writeInteger("Form", "FormLeft", 5000);
        f.settings().IdeIni.save();
        f.settings().IdeIni.setPath(""); // nothing written at shut-down
    }
    {
        TForm1 f(createIdeEngine(), createConsoleHost());
        EXPECT_TRUE(screen.contains(f.geometry())) << f.width() << "x" << f.height() << "+" << f.x();
    }
    setUiServices(nullptr);
    fs::remove_all(dir);
}

namespace {
void doubleClick(QWidget* w, QPoint at)
{
    // The event time is kept between calls in a static that starts at 1000.
    static quint64 time = 1000;
    atov::test::SendDoubleClick(w, at, time);
}

// The widget that has the keyboard focus in the window.
QWidget* focused(TForm1& f)
{
    // Pending events are handled first, so the widget returned is the one that has the focus now.
    QApplication::processEvents();
    return f.focusWidget();
}
} // namespace

TEST_F(WindowTest, ShortcutsDoWhatTheMenuShowsInBothKeyMappings)
{
    const std::string path = write("keys.tov", "abcd\r\n");
    ASSERT_TRUE(form->docs().OpenMainSource(path));
    QApplication::setActiveWindow(form.get());
    // Classic uses F12, Ctrl+O, Shift+Del and Ctrl+Ins for save, undo, cut and copy. Standard uses
    // Ctrl+S, Ctrl+Z, Ctrl+X and Ctrl+C.
    const struct {
        bool standard;
        const char *save, *undo, *cut, *copy;
    } mappings[] = {{false, "F12", "Ctrl+O", "Shift+Del", "Ctrl+Ins"}, {true, "Ctrl+S", "Ctrl+Z", "Ctrl+X", "Ctrl+C"}};
    for (const auto& m : mappings) {
        SCOPED_TRACE(m.standard ? "Standard" : "Classic");
        form->settings().SetKeyMapping(m.standard);
        EXPECT_EQ(form->action("Save1")->shortcut().toString().toStdString(), m.save);
        EXPECT_EQ(form->action("Undo1")->shortcut().toString().toStdString(), m.undo);
        EXPECT_EQ(form->action("Cut1")->shortcut().toString().toStdString(), m.cut);
        EXPECT_EQ(form->action("Copy1")->shortcut().toString().toStdString(), m.copy);
        form->docs().SourceEdit->setText("abcd\r\n");
        form->docs().SourceEdit->setModified(false);
        form->docs().focusEditor(form->docs().SourceEdit);
        QWidget* text = focused(*form);
        ASSERT_NE(text, nullptr);
        const QKeySequence cut(QString::fromLatin1(m.cut)), copy(QString::fromLatin1(m.copy)),
            save(QString::fromLatin1(m.save));
        // Only the first key combination of a sequence is sent; each sequence used here has just
        // one.
        auto press = [&](const QKeySequence& k) {
            QTest::keyClick(text, k[0].key(), k[0].keyboardModifiers());
        };
        // Cut and Copy take exactly the selection, by key and by menu.
        form->docs().SourceEdit->selectInLine(0, 1, 3);
        // Columns 1 to 3 of abcd select bc. Copy leaves the line as it is, and cut leaves ad.
        press(copy);
        EXPECT_EQ(board.text(), "bc");
        EXPECT_EQ(form->docs().SourceEdit->line(0), "abcd");
        press(cut);
        EXPECT_EQ(form->docs().SourceEdit->line(0), "ad");
        form->docs().SourceEdit->setCursor(0, 2);
        form->action("Cut1")->trigger(); // nothing selected: nothing goes
        form->action("Copy1")->trigger();
        EXPECT_EQ(form->docs().SourceEdit->line(0), "ad");
        // Typing x at column 2 gives adx, which the save key writes to the file with its CRLF.
        QTest::keyClicks(text, "x");
        // The save key saves.
        press(save);
        EXPECT_FALSE(form->docs().SourceEdit->modified());
        std::ifstream in(path, std::ios::binary);
        std::string saved((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(saved, "adx\r\n");
        // Undo by its key.
        press(QKeySequence(QString::fromLatin1(m.undo)));
        // Undo takes back only the typed x.
        EXPECT_EQ(form->docs().SourceEdit->line(0), "ad");
    }
    // The help page lists every key the menus show, in both mappings.
    const QString page = HelpPageHtml("shortcuts");
    for (bool standard : {false, true}) {
        form->settings().SetKeyMapping(standard);
        for (QAction* a : form->findChildren<QAction*>()) {
            // Stop1 is left out of the help page check.
            if (!a->shortcut().isEmpty() && a->objectName() != "Stop1") {
                EXPECT_TRUE(page.contains(a->shortcut().toString())) << a->shortcut().toString().toStdString();
            }
        }
    }
    // The choice is kept in the settings file.
    IniFile ini(form->settings().Paths.ideIni);
    ini.load();
    // Standard was the last mapping set in the loop, so it is the one the file keeps.
    EXPECT_EQ(ini.readString("General", "KeyMapping", ""), "Standard");
}

TEST_F(WindowTest, ClassicKeysStayTheEditorsAndTheMenusShowThem)
{
    program("abc\r\ndef\r\n");
    QApplication::setActiveWindow(form.get());
    form->settings().SetKeyMapping(false);
    form->docs().focusEditor(form->docs().SourceEdit);
    QWidget* text = focused(*form);
    // Ctrl+S is the line-start move here, not Save; Ctrl+N the word move, not New.
    QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(form->docs().SourceEdit->cursorRow(), 1);
    QTest::keyClick(text, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(form->docs().SourceEdit->text(), "abc\r\ndef\r\n");
    // In the Classic mapping these three commands have no key, and Redo sits on Ctrl+Shift+O.
    for (const char* name : {"New1", "SaveAll1", "SelectAll1"})
        EXPECT_TRUE(form->action(name)->shortcut().isEmpty()) << name;
    EXPECT_EQ(form->action("Redo1")->shortcut().toString().toStdString(), "Ctrl+Shift+O");
    // Ctrl+F is no control key of the set: it opens Find and types nothing.
    QTest::keyClick(text, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(form->docs().SourceEdit->text(), "abc\r\ndef\r\n");
    bool findShown = false;
    // Find opens as a separate top-level window titled Find, which is found here and closed.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == "Find" && w->isVisible()) {
            findShown = true;
            w->close();
        }
    EXPECT_TRUE(findShown);
}

// The keys the window's commands and the macros share, in both mappings:
// the window's key does its command; the macro key moved to a free twin.
TEST_F(WindowTest, MacroKeysGiveWayToTheWindowsCommandsInBothMappings)
{
    program("abc\r\n");
    auto* code = dynamic_cast<TCodeEditor*>(form->docs().SourceEdit->widget());
    ASSERT_NE(code, nullptr);
    auto scoop = [&] { return code->PanelText(TCodeEditor::spScoop).trimmed().toStdString(); };
    // Closes every visible Find window and makes the main window active again so later keys reach
    // the editor. Returns whether a Find window was open.
    auto closeFind = [&] {
        bool shown = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowTitle() == "Find" && w->isVisible()) {
                shown = true;
                w->close();
            }
        QApplication::processEvents();
        QApplication::setActiveWindow(form.get());
        return shown;
    };
    for (bool standard : {false, true}) {
        SCOPED_TRACE(standard ? "Standard" : "Classic");
        form->settings().SetKeyMapping(standard);
        form->docs().SourceEdit->setText("abc\r\n");
        QApplication::setActiveWindow(form.get());
        form->docs().focusEditor(form->docs().SourceEdit);
        QWidget* view = focused(*form);
        // The focused widget must be the text view itself, because every key below is sent
        // straight to it.
        ASSERT_EQ(view, code->Editor());
        form->docs().SourceEdit->setCursor(0, 3);

        // Ctrl+R scoop on; Ctrl+F is Find and leaves scoop on; Shift+Ctrl+R scoop off.
        QTest::keyClick(view, Qt::Key_R, Qt::ControlModifier);
        EXPECT_EQ(scoop(), "Scoop: On");
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        EXPECT_TRUE(closeFind());
        form->docs().focusEditor(form->docs().SourceEdit);
        EXPECT_EQ(scoop(), "Scoop: On");
        QTest::keyClick(view, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(scoop(), "Scoop: Off");
        // Ctrl+Shift+F is the global search, never an editor key.
        EXPECT_EQ(form->action("GlobalSearch1")->shortcut().toString().toStdString(), "Ctrl+Shift+F");

        // F5 inserts the register, F8 empties it; Shift+Ctrl+Y inserts and empties it.
        board.setText("Z");
        QTest::keyClick(view, Qt::Key_F1, Qt::ControlModifier); // clipboard to the register
        QTest::keyClick(view, Qt::Key_F5);
        // With the caret at column 3, F5 appends Z to abc. Shift+Ctrl+Y inserts another Z and
        // empties the register, so the next F5 adds nothing.
        EXPECT_EQ(form->docs().SourceEdit->line(0), "abcZ");
        QTest::keyClick(view, Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(form->docs().SourceEdit->line(0), "abcZZ");
        QTest::keyClick(view, Qt::Key_F5); // now empty
        EXPECT_EQ(form->docs().SourceEdit->line(0), "abcZZ");
        QTest::keyClick(view, Qt::Key_F1, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_F8);
        QTest::keyClick(view, Qt::Key_F5);
        // The register is filled again and then emptied by F8, so F5 still inserts nothing.
        EXPECT_EQ(form->docs().SourceEdit->line(0), "abcZZ");

        // Ctrl+Y: Redo where the menu shows it (Standard), else insert the register and empty it.
        QTest::keyClick(view, Qt::Key_F1, Qt::ControlModifier);
        // The register holds Z again. q is typed and then undone, so Ctrl+Y either redoes q
        // (Standard) or inserts Z (Classic).
        QTest::keyClicks(view, "q");
        form->action("Undo1")->trigger();
        EXPECT_EQ(form->docs().SourceEdit->line(0), "abcZZ");
        QTest::keyClick(view, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(form->action("Redo1")->shortcut().toString().toStdString(), standard ? "Ctrl+Y" : "Ctrl+Shift+O");
        EXPECT_EQ(form->docs().SourceEdit->line(0), standard ? "abcZZq" : "abcZZZ");
        // F8 empties the register before the next pass.
        QTest::keyClick(view, Qt::Key_F8);

        // Ctrl+G runs the command line in both mappings.
        code->CmdEditor()->Engine().ClearBuffer();
        code->CmdEditor()->setFocus();
        // With I! on the command line, Ctrl+G in the emptied editor must leave ! as its first
        // line.
        QTest::keyClicks(code->CmdEditor(), "I!");
        form->docs().SourceEdit->setText("");
        form->docs().focusEditor(form->docs().SourceEdit);
        QTest::keyClick(view, Qt::Key_G, Qt::ControlModifier);
        EXPECT_EQ(form->docs().SourceEdit->line(0), "!");
    }
    // The help pages name the moved keys.
    EXPECT_TRUE(HelpPageHtml("shortcuts").contains("Ctrl+R / Ctrl+Shift+R"));
    EXPECT_TRUE(HelpPageHtml("macros").contains("Shift+Ctrl+R"));
}

// The README's two key tables and the help page name the same keys.
TEST(ShortcutDocs, ReadmeKeyTablesAgreeWithTheHelpPage)
{
    std::ifstream in(std::string(ATOV_SOURCE_DIR) + "/README.md", std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::string readme((std::istreambuf_iterator<char>(in)), {});
    // Only the part between the two headings is read, and both headings must be present in that
    // order.
    const auto from = readme.find("### Keyboard shortcuts");
    const auto to = readme.find("### Inspecting compiled code");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to);
    const QString page = HelpPageHtml("shortcuts");
    // A key is one or more of Ctrl, Shift and Alt joined by + and followed by a function key, Del,
    // Ins, Break, a single letter, ], _ or ^. A bare F key also counts.
    const QRegularExpression key(R"((?:(?:Ctrl|Shift|Alt)\+)+(?:F\d{1,2}\b|Del\b|Ins\b|Break\b|[A-Z]\b|\]|_|\^)|\bF\d{1,2}\b)");
    int keys = 0;
    for (const QString& line : QString::fromStdString(readme.substr(from, to - from)).split('\n')) {
        // Table rows start with "| ", and header rows beginning with Command or Key are skipped.
        if (!line.startsWith("| ") || line.startsWith("| Command") || line.startsWith("| Key"))
            continue;
        // Splitting on | leaves an empty piece before the first bar, so the first column is
        // cells[1]. Rows with more than four pieces belong to the window's table, whose key
        // columns are cells[2] and cells[3].
        const QStringList cells = line.split('|');
        // The key columns: Classic and Standard in the window's table, the first in the editor's.
        const QString keyCells = cells.size() > 4 ? cells[2] + " " + cells[3] : cells[1];
        for (auto it = key.globalMatch(keyCells); it.hasNext();) {
            const QString k = it.next().captured();
            ++keys;
            EXPECT_TRUE(page.contains(k)) << k.toStdString() << " in: " << line.toStdString();
        }
    }
    // Finding more than 20 keys guards against a section match that checks nothing at all.
    EXPECT_GT(keys, 20);
}

TEST_F(WindowTest, CtrlF2AndCtrlBreakStopARunFromTheConsole)
{
    // Qt::Key_unknown: the X key symbol Break (Ctrl+Pause on a PC keyboard), which Qt does not name.
    for (Qt::Key key : {Qt::Key_F2, Qt::Key_Pause, Qt::Key_unknown}) {
        program("begin loop [] end\r\n");
        QApplication::setActiveWindow(form.get());
        bool stopped = false;
        after(300, [&] {
            QWidget* target = QApplication::focusWidget();
            ASSERT_EQ(target, form->console().widget());
            if (key == Qt::Key_unknown) {
                QKeyEvent brk(QEvent::KeyPress, 0, Qt::ControlModifier, 0x7f, 0xFF6B, 0);
                QApplication::sendEvent(target, &brk);
            } else {
                QTest::keyClick(target, key, Qt::ControlModifier);
            }
            stopped = !form->build().running();
        });
        after(3000, [&] { form->build().StopBtnClick(); }); // the safety net
        QElapsedTimer t;
        t.start();
        form->build().RunBtnClick();
        // Each key must end the endless loop well before the 3 s safety stop.
        EXPECT_LT(t.elapsed(), 2500) << "key " << key;
        EXPECT_FALSE(hasText("Runtime"));
        EXPECT_FALSE(form->action("Stop1")->isEnabled()); // the editor's Ctrl+F2 again
        (void)stopped;
    }
}

TEST_F(WindowTest, UndoingACaretMoveLeavesTheTextUnmodified)
{
    program("abc\r\ndef\r\n");
    QApplication::setActiveWindow(form.get());
    form->docs().focusEditor(form->docs().SourceEdit);
    QWidget* text = focused(*form);
    auto* view = qobject_cast<QAbstractScrollArea*>(text);
    ASSERT_NE(view, nullptr);
    // The click only moves the caret. Undoing that move must not mark the text modified, while
    // typing a character does.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, 20)); // a move of its own
    form->action("Undo1")->trigger();
    EXPECT_FALSE(form->docs().SourceEdit->modified());
    QTest::keyClicks(text, "x");
    EXPECT_TRUE(form->docs().SourceEdit->modified());
}

TEST_F(WindowTest, SaveAsPutsTheNewFileIntoItsHistory)
{
    form->docs().SourceEdit->setText("begin end\r\n");
    // Save As on the main editor puts the canonical path at the head of the main reopen list; on
    // an auxiliary editor it goes to the head of the auxiliary list.
    ui.fileNames.push_back((dir / "first.tov").string());
    form->action("SaveAs1")->trigger();
    ASSERT_FALSE(form->settings().ReopenMenu1.paths().empty());
    EXPECT_EQ(form->settings().ReopenMenu1.paths().front(), CanonicalPath((dir / "first.tov").string()));

    IdeEditor* aux = form->docs().AddIncludeEditor(true, false, "New");
    aux->setText("int X;\r\n");
    ui.fileNames.push_back((dir / "aux.tov").string());
    form->action("SaveAs1")->trigger();
    ASSERT_FALSE(form->settings().ReopenMenu2.paths().empty());
    EXPECT_EQ(form->settings().ReopenMenu2.paths().front(), CanonicalPath((dir / "aux.tov").string()));
}

TEST_F(WindowTest, TypingGoesToTheEditorAfterStartNewAndNewAuxiliary)
{
    QApplication::setActiveWindow(form.get());
    // Straight after start-up.
    QTest::keyClicks(focused(*form), "a");
    // Each check types into whatever has the focus. After New the caret is at the start of the
    // template's first line, so only its first character is checked.
    EXPECT_EQ(form->docs().SourceEdit->line(0), "a");
    form->action("New1")->trigger();
    QTest::keyClicks(focused(*form), "b");
    EXPECT_EQ(form->docs().SourceEdit->line(0).substr(0, 1), "b");
    form->action("NewAux1")->trigger();
    QTest::keyClicks(focused(*form), "c");
    EXPECT_EQ(form->docs().GetActiveEditor()->line(0), "c");
    EXPECT_NE(form->docs().GetActiveEditor(), form->docs().SourceEdit);
}

// Every path that shows a source position leaves the editor ready for keys:
// Down moves the caret, letters are typed.
TEST_F(WindowTest, EveryJumpToASourceLineFocusesItsEditor)
{
    QApplication::setActiveWindow(form.get());
    const std::string inc = write("lib.tov", "\\ lib\r\nint LibVar;\r\n");
    // -1: the line of the selected message.
    const struct {
        const char* name;
        std::function<void()> jump;
        int row;
    } paths[] = {
        {"compile error", [&] {
             program("begin\r\n  Nowhere := 1;\r\n  Text(0, \"x\")\r\nend\r\n");
             form->build().CompileBtnClick();
         }, -1},
        {"run-time error", [&] {
             program("int A;\r\nbegin\r\nA := 0;\r\nA := 10 / A;\r\nend\r\n");
             form->build().RunBtnClick();
         }, 3},
        {"message double-click", [&] {
             program("begin\r\n  Nowhere := 1;\r\n  Text(0, \"x\")\r\nend\r\n");
             form->build().CompileBtnClick();
             form->messages().MessageViewList->setFocus();
             int sel = form->messages().Messages.selected();
             QListWidgetItem* item = form->messages().MessageViewList->item(sel);
             QRect r = form->messages().MessageViewList->visualItemRect(item);
             form->docs().SourceEdit->setCursor(3, 0); // away from the error
             doubleClick(form->messages().MessageViewList->viewport(), r.center());
         }, -1},
        {"search hit", [&] {
             program("begin\r\n  Count := 1;\r\nend\r\n");
             TMessageInfo hit;
             hit.Info.SourceType = stMain;
             hit.Info.Line = 1;
             // The message list takes the focus first, so the jump has to move it back to the
             // editor.
             form->messages().MessageViewList->setFocus();
             form->docs().SetEditorPosition(hit.Info, form->docs().SourceEdit->EditorId);
         }, 1},
        {"tab change", [&] {
             program("begin\r\nend\r\n");
             form->docs().FindOrCreateEditor(inc);
             form->messages().MessageViewList->setFocus();
             form->docs().EditorPageControl->setCurrentIndex(0);
         }, 0},
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p.name);
        p.jump();
        QWidget* f = focused(*form);
        ASSERT_NE(f, nullptr);
        IdeEditor* e = form->docs().GetActiveEditor();
        // The focus must be the active editor's widget or inside it. Then Down moves one row and q
        // lands on that new row.
        ASSERT_TRUE(e->widget()->isAncestorOf(f)) << f->metaObject()->className();
        const int row = p.row >= 0 ? p.row : form->messages().Messages.at(form->messages().Messages.selected()).Info.Info.Line;
        EXPECT_EQ(e->cursorRow(), row);
        QTest::keyClick(f, Qt::Key_Down);
        EXPECT_EQ(e->cursorRow(), row + 1);
        QTest::keyClicks(f, "q");
        EXPECT_NE(e->line(row + 1).find('q'), std::string::npos);
        e->setModified(false);
    }
}

TEST_F(WindowTest, EditorMenuSeparatorsAndFileDialogFilters)
{
    auto* ed = dynamic_cast<TCodeEditor*>(form->docs().SourceEdit->widget());
    ASSERT_NE(ed, nullptr);
    std::vector<std::string> items;
    for (QAction* a : ed->EditorMenu()->actions())
        items.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    const std::vector<std::string> expect = {"Find Declaration", "Open File At Cursor", "-", "Cu&t", "&Copy",
                                             "&Paste", "&Delete", "&Select All", "-", "&Find...", "-",
                                             "Lookup Intrinsic\tF1", "Insert Intrinsic Prototype", "-",
                                             "File Properties", "Insert Intrinsics Declaration"};
    EXPECT_EQ(items, expect);

    // Open and Save As show the "tov Source" and "Any File (*.*)" filter.
    form->action("Open1")->trigger();
    // Text is set so Save As has something to save. Together with Open and Open Auxiliary, that
    // makes three recorded dialogs, all with the same filter.
    form->docs().SourceEdit->setText("x");
    form->action("SaveAs1")->trigger();
    form->action("OpenAux1")->trigger();
    ASSERT_EQ(ui.dialogs.size(), 3u);
    for (const FileDialogOptions& o : ui.dialogs) {
        EXPECT_EQ(o.filter, "tov Source|*.tov|Any File (*.*)|*.*");
        // The pipe-separated filter turns into Qt's form, with *.* becoming *.
        EXPECT_EQ(qtFilterFromPipes(o.filter), "tov Source (*.tov);;Any File (*)");
    }
}

TEST_F(WindowTest, MainEditorLeavesF9AndCtrlF2ToTheWindowAndTakesTheShiftedKeys)
{
    program("int K;\r\nbegin K := ChIn(1) end\r\n");
    auto* code = dynamic_cast<TCodeEditor*>(form->docs().SourceEdit->widget());
    ASSERT_NE(code, nullptr);
    form->activateWindow();
    code->Editor()->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == code->Editor(); }));
    QWidget* view = code->Editor();

    // F9 compiles and runs; Ctrl+F2 stops the run.
    bool sawRunning = false;
    // The F9 below blocks until the run ends. This callback sees the run active and then sends
    // Ctrl+F2, so the editor must pass both keys on to the window.
    after(300, [&] {
        sawRunning = form->build().running();
        QTest::keyClick(view, Qt::Key_F2, Qt::ControlModifier);
    });
    after(4000, [&] {
        if (form->build().running())
            form->build().StopBtnClick(); // safety net
    });
    QTest::keyClick(view, Qt::Key_F9);
    EXPECT_TRUE(sawRunning);
    EXPECT_FALSE(form->build().running());
    EXPECT_EQ(form->build().RunOnOff->text().toStdString(), "Stopped");

    // Shift+F9 drops the location marker, F10 returns to it.
    form->docs().SourceEdit->setCursor(0, 3);
    // Shift+F9 marks row 0 column 3, and F10 pressed after moving returns the caret there.
    QTest::keyClick(view, Qt::Key_F9, Qt::ShiftModifier);
    form->docs().SourceEdit->setCursor(1, 2);
    QTest::keyClick(view, Qt::Key_F10);
    EXPECT_EQ(form->docs().SourceEdit->cursorRow(), 0);
    EXPECT_EQ(form->docs().SourceEdit->cursorColumn(), 3);

    // The register goes to the clipboard with Shift+Ctrl+F2 only.
    form->docs().SourceEdit->setCursor(0, 6);
    // With scoop on, two Backspaces at the end of int K; take K; into the register. Plain Ctrl+F2
    // leaves the clipboard empty, and Shift+Ctrl+F2 copies the register to it.
    QTest::keyClick(view, Qt::Key_R, Qt::ControlModifier); // scoop on
    QTest::keyClick(view, Qt::Key_Backspace);
    QTest::keyClick(view, Qt::Key_Backspace);
    QTest::keyClick(view, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_FALSE(board.hasText());
    QTest::keyClick(view, Qt::Key_F2, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(board.text(), "K;");
    EXPECT_EQ(code->PanelText(TCodeEditor::spStatus).toStdString(), " Copied");

    // The command button's tooltip leads to the help page on macros, which lists the keys as settled here.
    QToolButton* run = nullptr;
    // The command button is the tool button labelled !. If there were several, the last one found
    // would be used.
    for (QToolButton* b : code->findChildren<QToolButton*>())
        if (b->text() == "!")
            run = b;
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->toolTip().contains("Editor macros"));
    // The button's context-menu request opens the macros help page.
    emit run->customContextMenuRequested(QPoint(2, 2));
    EXPECT_EQ(form->help().currentPage().toStdString(), "macros");
    const QString page = HelpPageHtml("macros");
    EXPECT_TRUE(page.contains("Shift+F9") && page.contains("Shift+Ctrl+F2") && page.contains("Shift+F1"));
    EXPECT_TRUE(HelpPageHtml("shortcuts").contains("href=\"macros\""));
    form->help().closeAll();
}

TEST_F(WindowTest, ClosingATabDuringItsMacroWaitsForTheMacroToEnd)
{
    program("begin end\r\n");
    IdeEditor* aux = form->docs().FindOrCreateEditor(write("a.tov", "x\r\n"));
    auto* code = dynamic_cast<TCodeEditor*>(aux->widget());
    ASSERT_NE(code, nullptr);
    code->CmdEditor()->Engine().SetText("#{(K)}"); // waits for keys for ever
    bool stillThere = false;
    // Ctrl+G below starts the macro and does not return while the macro waits. The close requested
    // meanwhile must leave the tab in place until the macro ends.
    after(50, [&] {
        form->docs().CloseTab(1);
        stillThere = form->docs().GetIncludeCount() == 1;
    });
    code->Editor()->setFocus();
    QTest::keyClick(code->Editor(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(stillThere);
    // Once the key press returns the macro has ended, and the deferred close removes the tab.
    ASSERT_TRUE(waitFor([&] { return form->docs().GetIncludeCount() == 0; }));

    // Closing the window likewise ends the main editor's macro first.
    auto* main = dynamic_cast<TCodeEditor*>(form->docs().SourceEdit->widget());
    main->CmdEditor()->Engine().SetText("#{(K)}");
    bool running = false, refused = false;
    after(50, [&] {
        running = main->MacroRunning();
        form->close();
        refused = form->isVisible(); // not while the macro is on the stack
    });
    main->Editor()->setFocus();
    QTest::keyClick(main->Editor(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(running);
    EXPECT_TRUE(refused);
    EXPECT_FALSE(main->MacroRunning());
    EXPECT_TRUE(waitFor([&] { return !form->isVisible(); }));
}

TEST_F(WindowTest, ToolsMenuOpensTheVgaPaletteWindowOverTheConsole)
{
    form->action("VGAModes1")->trigger();
    form->action("VGAModes1")->trigger();  // the same window again
    std::vector<TVGAPalDlg*> found;
    // Only visible palette windows among the top-level ones are counted. Finding one shows the
    // second trigger reused the first.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<TVGAPalDlg*>(w); d && d->isVisible())
            found.push_back(d);
    ASSERT_EQ(found.size(), 1u);
    TVGAPalDlg* dlg = found[0];
    EXPECT_EQ(dlg->windowTitle(), "VGA Palette");
    EXPECT_FALSE(dlg->isModal());
    // The IDE's console starts in mode 0.
    dlg->CurrentBtn->click();
    // Current selects the row of the console's mode, which is shown as $0000.
    const QModelIndexList sel = dlg->ModesGrid->selectionModel()->selectedRows();
    ASSERT_EQ(sel.size(), 1);
    EXPECT_EQ(dlg->ModesGrid->model()->index(sel[0].row(), 1).data().toString(), "$0000");
    dlg->HelpBtn->click();
    EXPECT_EQ(form->help().currentPage().toStdString(), "vgapalette");
    form->help().closeAll();
    dlg->close();
}
