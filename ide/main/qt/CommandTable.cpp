// The table of the IDE's commands: one row per menu item or button.
#include "ide/main/qt/BuildRunController.h"
#include "ide/main/qt/CommandRegistry.h"
#include "ide/main/qt/ConsolePageController.h"
#include "ide/main/qt/DocumentsController.h"
#include "ide/main/qt/EditorServices.h"
#include "ide/main/qt/HelpService.h"
#include "ide/main/qt/IdeContext.h"
#include "ide/main/qt/MessagesController.h"
#include "ide/main/qt/SettingsController.h"
#include "ide/main/qt/ToolWindowsController.h"

#include <QWidget>

namespace atov::ide {

namespace {

// The active editor's own command.
template <void (IdeEditor::*Member)()>
void onActive(IdeContext& c)
{
    // The active editor is looked up at each run, so the command acts on whichever editor is
    // active then; with none active it does nothing.
    if (IdeEditor* e = c.docs->GetActiveEditor())
        (e->*Member)();
}

// The two Key Mapping items read the same setting with opposite sense, so exactly one is checked
// at any time, and updateStates moves the mark after SetKeyMapping changes the setting.
bool standardKeys(IdeContext& c) { return c.settings->Settings.StandardKeys; }
bool classicKeys(IdeContext& c) { return !c.settings->Settings.StandardKeys; }
// Serves as both the check state of the Pause button and the input of its handler: the handler
// passes !paused, so one click pauses a running program and the next resumes it. The button's
// toggle runs the handler only when its new position disagrees with this test.
bool paused(IdeContext& c) { return c.runs.state() == RunState::Paused; }

// Shorthand for the When column; Stop1 alone spells out When::Running, so it is the only row
// greyed while no program runs.
constexpr When A = When::Always;

} // namespace

// Row order is menu order: buildMenus walks the rows top to bottom, so moving a row moves its
// item, and the first row naming a menu decides where that menu sits on the bar. Rows with an
// empty menu, such as Pause1 and the three zoom rows, reach the user only through button. A "-"
// row has an empty id and becomes a separator, and a ">" row has no handler and becomes an empty
// sub-menu registered under its id (ReopenMain, ReopenAux), which run refuses as a command.
const std::vector<CommandDef>& IdeCommandTable()
{
    // id, menu, text, Classic key, Standard key, enabled, handler, checked, key table row, key note
    static const std::vector<CommandDef> table = {
        {"New1", "&File", "&New", "", "Ctrl+N", A, [](IdeContext& c) { c.docs->NewProgram(); }, nullptr,
         "New program", ""},
        {"Open1", "&File", "&Open...", "Ctrl+F12", "Ctrl+O", A, [](IdeContext& c) { c.docs->openMainCommand(); },
         nullptr, "Open a main file", ""},
        {"Save1", "&File", "&Save", "F12", "Ctrl+S", A, [](IdeContext& c) { c.docs->saveActive(); }, nullptr,
         "Save the active editor", ""},
        {"SaveAs1", "&File", "Save &As...", "Shift+F12", "", A, [](IdeContext& c) { c.docs->saveAsActive(); }, nullptr,
         "Save As", ""},
        {"SaveAll1", "&File", "Sa&ve All", "", "Ctrl+Shift+S", A, [](IdeContext& c) { c.docs->HandleSaveAll(); },
         nullptr, "Save all", ""},
        {"ReopenMain", "&File", ">&Reopen Main", "", "", A, nullptr, nullptr, nullptr, ""},
        {"", "&File", "-", "", "", A, nullptr, nullptr, nullptr, ""},
        {"OpenAux1", "&File", "Open A&uxiliary File...", "", "", A,
         [](IdeContext& c) { c.docs->openAuxiliaryCommand(); }, nullptr, nullptr, ""},
        {"NewAux1", "&File", "N&ew Auxiliary ", "", "", A,
         [](IdeContext& c) { c.docs->AddIncludeEditor(true, false, "New"); }, nullptr, nullptr, ""},
        {"ReopenAux", "&File", ">R&eopen Auxiliary ", "", "", A, nullptr, nullptr, nullptr, ""},
        {"", "&File", "-", "", "", A, nullptr, nullptr, nullptr, ""},
        {"Explorer1", "&File", "Open &Explorer...", "", "", A, [](IdeContext& c) { c.services->externalTool(false); },
         nullptr, nullptr, ""},
        {"DosPrompt1", "&File", "Open &DOS Prompt...", "", "", A,
         [](IdeContext& c) { c.services->externalTool(true); }, nullptr, nullptr, ""},
        {"FileProps1", "&File", "File Properties", "", "", A,
         [](IdeContext& c) { c.services->DisplayFileProperties(c.docs->GetActiveEditor()); }, nullptr, nullptr, ""},
        {"", "&File", "-", "", "", A, nullptr, nullptr, nullptr, ""},
        {"Exit1", "&File", "&Exit", "", "", A, [](IdeContext& c) { c.window->close(); }, nullptr, nullptr, ""},

        // An editor with the focus does the same command itself by these keys.
        {"Undo1", "&Edit", "&Undo", "Ctrl+O", "Ctrl+Z", A, onActive<&IdeEditor::undo>, nullptr, "Undo / Redo", ""},
        {"Redo1", "&Edit", "&Redo", "Ctrl+Shift+O", "Ctrl+Y", A, onActive<&IdeEditor::redo>, nullptr, "Undo / Redo",
         ""},
        {"", "&Edit", "-", "", "", A, nullptr, nullptr, nullptr, ""},
        {"Cut1", "&Edit", "Cu&t", "Shift+Del", "Ctrl+X", A, onActive<&IdeEditor::cut>, nullptr,
         "Cut / Copy exactly the selection", ""},
        {"Copy1", "&Edit", "&Copy", "Ctrl+Ins", "Ctrl+C", A, onActive<&IdeEditor::copy>, nullptr,
         "Cut / Copy exactly the selection", ""},
        {"Paste1", "&Edit", "&Paste", "Ctrl+V", "Ctrl+V", A, onActive<&IdeEditor::paste>, nullptr, "Paste",
         " (also Shift+Ins)"},
        {"Delete1", "&Edit", "&Delete", "", "", A, onActive<&IdeEditor::deleteSelection>, nullptr, nullptr, ""},
        {"SelectAll1", "&Edit", "&Select All", "", "Ctrl+A", A, onActive<&IdeEditor::selectAll>, nullptr,
         "Select all", ""},
        {"", "&Edit", "-", "", "", A, nullptr, nullptr, nullptr, ""},
        {"InsertDecl1", "&Edit", "&Insert Instrinic Declaration", "", "", A,
         [](IdeContext& c) { c.docs->insertDeclaration(c.docs->GetActiveEditor()); }, nullptr, nullptr, ""},

        {"GlobalSearch1", "&Search", "&Global Search...", "Ctrl+Shift+F", "Ctrl+Shift+F", A,
         [](IdeContext& c) { c.messages->DoFindAll(); }, nullptr, "Global search (\"Find All\")", ""},
        {"Find1", "&Search", "&Find...", "Ctrl+F", "Ctrl+F", A, [](IdeContext& c) { c.docs->findInActive(); },
         nullptr, "Find in the active editor", ""},

        {"CopyText1", "&Console", "&Copy Text", "", "", A, [](IdeContext& c) { c.consoleCtl->copyText(); }, nullptr,
         nullptr, ""},
        {"CopyImage1", "&Console", "Copy &Image", "", "", A, [](IdeContext& c) { c.consoleCtl->copyImage(); },
         nullptr, nullptr, ""},
        {"SaveConsoleImage1", "&Console", "&Save Console Image...", "", "", A,
         [](IdeContext& c) { c.consoleCtl->saveImage(); }, nullptr, nullptr, ""},

        {"Compile1", "&Run", "&Compile", "Alt+F9", "Alt+F9", A, [](IdeContext& c) { c.build->CompileBtnClick(); },
         nullptr, "Compile", ""},
        {"Run1", "&Run", "&Run", "F9", "F9", A, [](IdeContext& c) { c.build->RunBtnClick(); }, nullptr,
         "Compile/Run (also \"Run\" on the Console page)", ""},
        // Stop works from any focus and any window of the IDE, also while the
        // console gives every other key to the program.
        {"Stop1", "&Run", "&Stop", "Ctrl+F2", "Ctrl+F2", When::Running,
         [](IdeContext& c) { c.build->StopBtnClick(); }, nullptr, "Stop the running program, from any focus",
         " or Ctrl+Break"},
        {"BuildStandAlone1", "&Run", "&Build Stand Alone Program", "", "", A,
         [](IdeContext& c) { c.build->BuildStandAlone(); }, nullptr, nullptr, ""},
        {"Pause1", "", "Pause", "", "", A, [](IdeContext& c) { c.build->PauseBtnClick(!paused(c)); }, paused,
         nullptr, ""},

        {"DebugConsole1", "&Debug", "&Debug Console...", "", "", A, [](IdeContext& c) { c.tools->debugConsole(); },
         nullptr, nullptr, ""},
        {"StackDump1", "&Debug", "&Stack Dump...", "", "", A, [](IdeContext& c) { c.tools->stackDump(); }, nullptr,
         nullptr, ""},
        {"Device10", "&Debug", "Device 10 &Output...", "", "", A, [](IdeContext& c) { c.tools->device10(); },
         nullptr, nullptr, ""},
        {"ProgramStructure1", "&Debug", "&Program Structure...", "", "", A,
         [](IdeContext& c) { c.tools->programStructure(); }, nullptr, nullptr, ""},
        {"Structs1", "&Debug", "S&tructs...", "", "", A, [](IdeContext& c) { c.tools->structs(); }, nullptr, nullptr,
         ""},
        {"Profiler1", "&Debug", "Pro&filer...", "", "", A, [](IdeContext& c) { c.tools->profiler(); }, nullptr,
         nullptr, ""},
        {"Disassembly1", "&Debug", "&I2L/Disasembly...", "", "", A, [](IdeContext& c) { c.tools->disassembly(); },
         nullptr, nullptr, ""},
        {"LineNumbers1", "&Debug", "PC/&Line Number List...", "", "", A,
         [](IdeContext& c) { c.tools->lineNumbers(); }, nullptr, nullptr, ""},
        {"IntrinsicState1", "&Debug", "&Instrinsic State...", "", "", A,
         [](IdeContext& c) { c.tools->intrinsicState(); }, nullptr, nullptr, ""},
        {"CompilerDumps1", "&Debug", "&Compiler Dumps...", "", "", A,
         [](IdeContext& c) { c.tools->compilerDumps(); }, nullptr, nullptr, ""},
        {"RuntimeParams1", "&Debug", "&Runtime Parameters...", "", "", A,
         [](IdeContext& c) { c.build->ShowRuntimeDlg(); }, nullptr, nullptr, ""},

        {"ExternalEditor1", "&Tools", "&External Editor...", "", "", A,
         [](IdeContext& c) { c.services->ExternalEditorClick(); }, nullptr, nullptr, ""},
        {"VGAModes1", "&Tools", "&VGA Modes/Palettes...", "", "", A, [](IdeContext& c) { c.tools->ShowVGAPalette(); },
         nullptr, nullptr, ""},
        {"DosPrompt2", "&Tools", "&DOS Prompt", "", "", A, [](IdeContext& c) { c.services->externalTool(true); },
         nullptr, nullptr, ""},
        {"Explorer2", "&Tools", "&Windows Explorer", "", "", A, [](IdeContext& c) { c.services->externalTool(false); },
         nullptr, nullptr, ""},
        {"CodeGenerator1", "&Tools", "&Intrinsic Code Generator...", "", "", A,
         [](IdeContext& c) { c.tools->codeGenerator(); }, nullptr, nullptr, ""},
        {"Constants1", "&Tools", "Internal Constants...", "", "", A,
         [](IdeContext& c) { c.tools->internalConstants(); }, nullptr, nullptr, ""},

        {"Configuration1", "&Options", "&Configuration...", "", "", A,
         [](IdeContext& c) { c.settings->ShowConfigDlg(); }, nullptr, nullptr, ""},
        {"KeysClassic", "&Options/&Key Mapping", "&Classic", "", "", A,
         [](IdeContext& c) { c.settings->SetKeyMapping(false); }, classicKeys, nullptr, ""},
        {"KeysStandard", "&Options/&Key Mapping", "&Standard", "", "", A,
         [](IdeContext& c) { c.settings->SetKeyMapping(true); }, standardKeys, nullptr, ""},

        // In an editor F1 looks the word at the caret up first.
        {"Help1", "&Help", "&Help", "F1", "F1", A, [](IdeContext& c) { c.services->HelpKey(); }, nullptr,
         "Help; in an editor, look up the intrinsic at the cursor", ""},
        {"Shortcuts1", "&Help", "&Keyboard Shortcuts", "", "", A,
         [](IdeContext& c) { c.help->showPage("shortcuts"); }, nullptr, nullptr, ""},
        {"About1", "&Help", "&About...", "", "", A, [](IdeContext& c) { c.help->showAbout(); }, nullptr, nullptr, ""},

        // The Console page's zoom buttons.
        {"ResetZoom1", "", "Reset Zoom", "", "", A, [](IdeContext& c) { c.consoleCtl->ResetZoomClick(); }, nullptr,
         nullptr, ""},
        {"ZoomOut1", "", "Zoom Out", "", "", A, [](IdeContext& c) { c.consoleCtl->ZoomOutClick(); }, nullptr,
         nullptr, ""},
        {"ZoomIn1", "", "Zoom In", "", "", A, [](IdeContext& c) { c.consoleCtl->ZoomInClick(); }, nullptr, nullptr,
         ""},
    };
    // The static is built on the first call and lives until the program ends, so the CommandDef
    // pointers that CommandRegistry keeps for buttons and in its lambdas stay valid. The Classic
    // and Standard strings are parsed by QKeySequence in applyKeyMapping: an empty one leaves no
    // shortcut in that mapping, as New1 has only Ctrl+N under Standard, while rows such as Run1
    // with the same key in both columns keep it across a switch. Rows sharing a keyHelp text, such
    // as Cut1 and Copy1, share one line of the key tables.
    return table;
}

} // namespace atov::ide
