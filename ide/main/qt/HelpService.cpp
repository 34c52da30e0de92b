/*
 * Generates every help page as HTML from a page name and shows it in one parentless viewer dialog;
 * the service also owns the hover-hint window and shows the About box. HelpPageHtml dispatches on
 * the name: fixed text for most pages, the command table and kShortcuts for the shortcuts page,
 * and the intrinsic table with its help pages for the intrinsic pages. The viewer follows no links
 * itself. Each clicked href is a page name passed back to showPage, so every navigation
 * regenerates the page from the current tables. The viewer and its browser are created on first
 * use and deleted with the service.
 */
#include "ide/main/qt/HelpService.h"
#include "platform/qt/QtUiServices.h"

#include "debugger/OpcodeHelp.h"
#include "ide/main/qt/CommandRegistry.h"
#include "ide/editor/MacroHelp.h"
#include "library/table/IntrinsicHelp.h"
#include "library/table/IntrinsicTable.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

namespace atov::ide {

namespace {

// Converts to QString and escapes HTML special characters, for table text placed inside markup.
QString esc(const std::string& s) { return QString::fromStdString(s).toHtmlEscaped(); }

// Opens a page whose title serves as both the window title and a heading; callers close body and
// html themselves. The title goes in as given, so it must already be HTML.
QString pageHead(const QString& title)
{
    return "<html><head><title>" + title + "</title></head><body><h2>" + title + "</h2>";
}

// Keys that are no command of the window's command table (those come first,
// from the table): command, key in the Classic mapping, in the Standard one.
const char* kShortcuts[][3] = {
    {"Stop from the console, unless the program traps it", "Ctrl+C", "Ctrl+C"},
    {"Home / End", "start / end of the text", "start / end of the line (Ctrl: of the text)"},
    {"Insert an intrinsic prototype (in an editor)", "Ctrl+F3", "Ctrl+F3"},
    {"In the Debug Console: Run, Step Into, Step Over, I2L Step Into, I2L Step Over, breakpoint at the cursor, Stop",
     "F9, F7, F8, Shift+F7, Shift+F8, F5, Ctrl+F2", "F9, F7, F8, Shift+F7, Shift+F8, F5, Ctrl+F2"},
    {"In the Profiler: Run, Stop", "F9, Ctrl+F2", "F9, Ctrl+F2"},
    {"Zoom the console in steps of 0.01", "Ctrl+Wheel", "Ctrl+Wheel"},
    {"Open the editor's command line, then run it (see Editor macros)", "Esc, then Esc Esc (in an editor)", "Esc, then Esc Esc (in an editor)"},
    {"Run the editor's command line", "Ctrl+G (in an editor)", "Ctrl+G (in an editor)"},
    {"Insert the command line's text", "Shift+Ctrl+V (in an editor)", "Shift+Ctrl+V (in an editor)"},
    {"Previous / next command line slot", "Shift+F1 / F2 (in an editor)", "Shift+F1 / F2 (in an editor)"},
    {"Drop a location marker / go to the other one", "Shift+F9 / F10 (in an editor)", "Shift+F9 / F10 (in an editor)"},
    {"Insert / empty the scoop register", "F5 / F8 (in an editor)", "F5 / F8 (in an editor)"},
    {"Scoop on / off (Ctrl+F is Find)", "Ctrl+R / Ctrl+Shift+R (in an editor)", "Ctrl+R / Ctrl+Shift+R (in an editor)"},
    {"Insert the register and empty it", "Ctrl+Y or Ctrl+Shift+Y (in an editor)", "Ctrl+Shift+Y (in an editor; Ctrl+Y is Redo)"},
    {"Clipboard to the register / register to the clipboard", "Ctrl+F1 / Shift+Ctrl+F2 (in an editor)", "Ctrl+F1 / Shift+Ctrl+F2 (in an editor)"},
    {"Search case / direction of the macros", "Ctrl+] / Ctrl+_ (in an editor)", "Ctrl+] / Ctrl+_ (in an editor)"},
    {"Save the editor's file", "Ctrl+P (in an editor)", "Ctrl+P (in an editor)"},
    {"Search the word at the cursor backwards / forwards", "Ctrl+F9 / Ctrl+F10 (in an editor)", "Ctrl+F9 / Ctrl+F10 (in an editor)"},
    {"Stop a running macro", "Pause (in an editor)", "Pause (in an editor)"},
};

} // namespace

// Unknown names, including a mistyped link target, give a Not found page that links back to the
// contents.
QString HelpPageHtml(const QString& name)
{
    // Each href names another page of this function and reaches it through the viewer's
    // anchorClicked.
    if (name == "contents") {
        return pageHead("ATOV-32 Help") +
               "<ul><li><a href=\"shortcuts\">Keyboard shortcuts</a></li>"
               "<li><a href=\"macros\">Editor macros</a> (the command line under every editor)</li>"
               "<li><a href=\"intrinsics\">Intrinsics</a> (the numbered routines declared with <code>code</code>)</li>"
               "<li><a href=\"vgapalette\">VGA Palette</a> (video modes and their colours)</li>"
               "<li><a href=\"debugger\">Debug Console</a> (breakpoints, stepping, machine state)</li>"
               "</ul><p>While a program runs, every key typed into the console goes to the program, except "
               "Ctrl+F2 and Ctrl+Break, which stop it; the IDE's shortcuts apply again when the run "
               "ends.</p></body></html>";
    }
    // Reached only by name; the contents page does not link to it.
    if (name == "configuration") {
        return pageHead("Configuration") +
               "<p>Options &gt; Configuration... edits the IDE's settings; OK applies and stores them, "
               "Cancel changes nothing.</p><ul>"
               "<li><b>General</b>: Max Compile Errors (1 to 1000: compiling stops at that many errors); "
               "Auto Include Intrinsics (the intrinsic declarations are compiled with every program) and "
               "Use Intrinsic Prototypes; Use Current Size (the window's present size is used at the next "
               "start); Hint Size (7 to 100 points); Key mapping (Classic or Standard, see "
               "<a href=\"shortcuts\">Keyboard shortcuts</a>).</li>"
               "<li><b>Compiler Messages</b>: the warnings that are listed after a compile.</li>"
               "<li><b>Tools</b>: the external editor (Tools &gt; External Editor...).</li>"
               "<li><b>Editor Fonts/Colors</b>: the editors' colours (Edit Color) and fixed-pitch font "
               "(Set Font; the colour chosen with the font becomes the Text colour), shown in the preview; "
               "OK applies them to every open editor.</li>"
               "<li><b>Library Files/Paths</b>: source files compiled with every program, and folders "
               "searched for include files. Unticked entries stay listed but are not used; Examine "
               "opens a file in an auxiliary tab.</li></ul>"
               "<p><a href=\"contents\">Contents</a></p></body></html>";
    }
    if (name == "shortcuts") {
        QString h = pageHead("Keyboard shortcuts") +
                    "<p>Options &gt; Key Mapping chooses the editors' keys. <b>Classic</b> (the default): "
                    "Ctrl+letters are the editor's control-key set (Ctrl+A/Q character, Ctrl+N/B word, "
                    "Ctrl+S/W line, Ctrl+J/K page, Ctrl+D/E end/start of the text, Ctrl+H delete back, "
                    "Ctrl+C copy or delete a word, Ctrl+X copy and delete to the line start, Ctrl+V paste, "
                    "Ctrl+O undo, Ctrl+T show all, Ctrl+U re-indent, Ctrl+Z flip case, Ctrl+^ next key "
                    "literal), and the window's commands use other keys. <b>Standard</b>: the keys most "
                    "programs use.</p>"
                    "<table border=\"1\" cellpadding=\"3\" cellspacing=\"0\">"
                    "<tr><th>Command</th><th>Classic</th><th>Standard</th></tr>";
        auto row = [](const QString& command, const QString& classic, const QString& standard) {
            return QString("<tr><td>%1</td><td><b>%2</b></td><td><b>%3</b></td></tr>")
                .arg(command.toHtmlEscaped(), classic.toHtmlEscaped(), standard.toHtmlEscaped());
        };
        // Rows from the command table come first, then the fixed rows of kShortcuts. Every cell is
        // HTML-escaped, and the key columns are bold.
        for (const CommandKeyRow& r : CommandKeyRows())
            h += row(QString::fromStdString(r.command), QString::fromStdString(r.classic),
                     QString::fromStdString(r.standard));
        for (const auto& s : kShortcuts)
            h += QString("<tr><td>%1</td><td><b>%2</b></td><td><b>%3</b></td></tr>")
                     .arg(QString(s[0]).toHtmlEscaped(), QString(s[1]).toHtmlEscaped(), QString(s[2]).toHtmlEscaped());
        return h + "</table><p><a href=\"macros\">Editor macros</a> &middot; <a href=\"contents\">Contents</a></p></body></html>";
    }
    if (name == "macros") {
        // The macro page comes whole from MacroHelpHtml. The navigation links are spliced in
        // before its closing body tag, and none are added if that tag is absent.
        QString h = QString::fromStdString(MacroHelpHtml(true));
        return h.replace("</body>", "<p><a href=\"shortcuts\">Keyboard shortcuts</a> &middot; <a href=\"contents\">Contents</a></p></body>");
    }
    if (name == "debugger") {
        return pageHead("Debug Console") +
               "<p>Debug &gt; <b>Debug Console...</b> compiles the main program afresh and loads it under the "
               "debugger. While the window is open the main window does not compile. The program reads and "
               "writes the Console page as in a normal run.</p>"
               "<p><b>Commands</b>: Run (F9) runs to the next breakpoint or the end; Step Into (F7) runs to "
               "the first instruction of another line, inside a called procedure too; Step Over (F8) runs "
               "calls whole; I2L Step Into and I2L Step Over (Shift+F7, Shift+F8) do the same by instruction; "
               "Reset starts the program again and keeps the breakpoints; Stop (Ctrl+F2) ends a Run or a "
               "step and wakes a program waiting for a key. Hold Ctrl on a step button to repeat it. The "
               "state panel shows Stopped, Running or Finished; after Finished only Reset goes on.</p>"
               "<p><b>Breakpoints</b>: F5 or Set Break Point At Cursor adds one on the cursor row of the "
               "visible source tab; a click in a view's gutter sets or removes one. A row without code "
               "stops at the next row that has code. Breakpoints stay while the main file stays the same "
               "and are cleared when another main file is opened. Double-click a row of the Break Points "
               "grid to show its line.</p>"
               "<p><b>Show I2L</b> adds the Stack (top of the stack first; Real joins an entry with the one "
               "below it), the I2L disassembly with the execution mark (<a href=\"opcodes\">Opcodes</a>), "
               "the FPU flags raised by the last instruction, the Memory grid and the Display Vector. In "
               "the Memory grid select a byte to see it as byte and word in the status strip; type one or two "
               "hex digits to change it, Escape restores it. Its pop-up jumps to Program Start, Intrinsic "
               "Data or Heap Start; double-click a Display Vector row to show that address.</p>"
               "<p><b>Search</b> finds text in the visible source tab; <b>Open File</b> and <b>Open File at "
               "Cursor</b> show another source file; <b>Refresh Display</b> repaints the console.</p>"
               "<p><b>Watches</b>: Add (Set Watch At Cursor) watches the selection or the word at the cursor "
               "of the visible source tab, looked up in the scope of the next row; New enters a watch and opens "
               "its properties. A watch is a name with subscripts and components, such as Count, "
               "Table(I+1, 3) or Rec(2).Pos.X; subscripts are integer expressions with + - * / \\ # &lt; "
               "&lt;= = &gt; &gt;= ~ &amp; !, $hex, %binary, ^c and names. A watch out of its procedure shows "
               "Out of Scope, an unknown name No Variable, memory outside the program Access Error. Props sets "
               "a custom format (Integer, Byte, Char, String, Real; radix; real format and digits) and Force "
               "Array, which shows the memory as an array of the given sizes. Modify writes a new value; "
               "Select ticks the variables to watch in the tree of procedures; Expand shows the selected "
               "watch whole, from an item offset; Copy puts all watches on the clipboard; Up and Down move a "
               "watch; double-click a watch to see its declaration.</p>"
               "<p><b>Variables</b> (with Show I2L) lists the symbols in scope with their addresses and values. "
               "Resting the mouse on a name in a source tab shows its value; <b>Debugger Options</b> sets the "
               "digits and real format of these hints.</p>"
               "<p><a href=\"shortcuts\">Keyboard shortcuts</a> &middot; <a href=\"contents\">Contents</a></p></body></html>";
    }
    if (name == "opcodes")
        return QString::fromStdString(OpcodeHelpHtml());
    if (name == "vgapalette") {
        return pageHead("VGA Palette") +
               "<p>Tools &gt; <b>VGA Modes/Palettes...</b> lists the video modes a program can choose with "
               "<code>SetVid</code> and shows their colours. The window stays on top of the IDE while you work.</p>"
               "<p><b>VGA Modes</b>: one row per mode with its number (hexadecimal), card, nominal resolution, "
               "text grid, character cell, colour depth in bits and whether it is a text or graphics mode. "
               "Double-click a row to see that mode's standard palette.</p>"
               "<p><b>VGA Palette</b>: each colour value of the depth with its index in hexadecimal, four to a row. "
               "Modes of up to 8 bits show their palette entries; 15-, 16- and 24-bit modes show every value as the "
               "colour it gives. <b>Show RGB Values</b> writes each colour's red, green and blue bytes on it.</p>"
               "<p><b>Use Current Console Mode</b> shows the console's palette as the last program left it "
               "(including colours it changed) and selects its mode.</p>"
               "<p><a href=\"contents\">Contents</a></p></body></html>";
    }
    if (name == "intrinsics") {
        QString h = pageHead("Intrinsics") + "<table border=\"1\" cellpadding=\"2\" cellspacing=\"0\">"
                                             "<tr><th>#</th><th>Name</th><th>Prototype</th><th>What it does</th></tr>";
        // Entries not marked Used are left out. Each number links to its own page as
        // intrinsic/<number>, and the last cell holds the first sentence of its help page, or
        // stays empty when there is none.
        for (const TIntrinInfo& i : IntrinArray) {
            if (!i.Used)
                continue;
            const std::optional<TIntrinsicHelp> page = IntrinsicHelp(i.Inx);
            // arg(i.Inx) fills both %1 markers, the number cell and the link target; the following
            // three-argument arg then fills %2 to %4.
            h += QString("<tr><td>%1</td><td><a href=\"intrinsic/%1\">%2</a></td><td><code>%3</code></td><td>%4</td></tr>")
                     .arg(i.Inx)
                     .arg(QString(i.Name).toHtmlEscaped(), esc(GetProtoType(i.Inx, true)),
                          page ? esc(IntrinsicHelpFirstSentence(*page)) : QString());
        }
        return h + "</table></body></html>";
    }
    if (name.startsWith("intrinsic/")) {
        bool ok = false;
        // The number follows the 10-character prefix, so "intrinsic/17" reads as 17. Text that is
        // not a number, or an intrinsic not in use, gets the Not found page.
        int n = name.mid(10).toInt(&ok);
        if (!ok || !IntrinsicInUse(n))
            return pageHead("Not found") + "<p>No such intrinsic.</p><p><a href=\"intrinsics\">Intrinsics</a></p></body></html>";
        // The page's text comes from the intrinsics' help pages; the
        // number and signature from the table.
        const TIntrinInfo& i = IntrinArray[static_cast<std::size_t>(n)];
        const std::optional<TIntrinsicHelp> page = IntrinsicHelp(n);
        QString h = "<html><head><title>" + QString(i.Name).toHtmlEscaped() + "</title></head><body>";
        // Without a help page, the body is just the bold prototype.
        h += page ? QString::fromStdString(IntrinsicHelpHtml(*page))
                  : "<p><code><b>" + esc(GetProtoType(n, true)) + "</b></code></p>";
        // The footer gives the number, the help group when the page has one, the argument-type
        // signature, and a note for intrinsics declared in the code real section. For n = 5 with
        // group "Graphics", it starts "Intrinsic 5, Graphics".
        h += QString("<p><small>Intrinsic %1%2, signature <code>%3</code>%4</small></p>")
                 .arg(n)
                 .arg(page && !page->Group.empty() ? ", " + esc(page->Group) : QString(),
                      QString(i.ArgTypes).toHtmlEscaped(),
                      i.Real ? QString(", declared in the <code>code real</code> section") : QString());
        return h + "<p><a href=\"intrinsics\">All intrinsics</a></p></body></html>";
    }
    return pageHead("Not found") + "<p><a href=\"contents\">Contents</a></p></body></html>";
}

// The hint window is created at once and owned here; owner_ is only passed to DialogParent for the
// About box.
HelpService::HelpService(QWidget* owner) : owner_(owner), hinter_(new THinter) {}

HelpService::~HelpService()
{
    // Both windows are parentless, so they are deleted here; the browser goes with the viewer as
    // its child.
    delete hinter_;
    delete viewer_;
}

// Creates the viewer only on first need; later calls reuse it with its size and position.
void HelpService::ensureViewer()
{
    if (viewer_)
        return;
    // No parent: the viewer is a separate top-level window owned by this service, not by Qt's
    // parent chain.
    viewer_ = new QDialog(nullptr);
    viewer_->setWindowTitle("ATOV-32 Help");
    viewer_->resize(640, 480);
    auto* lay = new QVBoxLayout(viewer_);
    browser_ = new QTextBrowser;
    // Links are not followed by the browser. anchorClicked hands the href text to showPage, which
    // treats it as a page name.
    browser_->setOpenLinks(false);
    lay->addWidget(browser_);
    QObject::connect(browser_, &QTextBrowser::anchorClicked, viewer_, [this](const QUrl& url) { showPage(url.toString()); });
}

void HelpService::showPage(const QString& name)
{
    ensureViewer();
    // current_ records the name shown, including names that produced the Not found page.
    current_ = name;
    // The page is regenerated on every show, so the intrinsic and command tables are read as they
    // are now.
    browser_->setHtml(HelpPageHtml(name));
    // show followed by raise brings an already open viewer to the front.
    viewer_->show();
    viewer_->raise();
}

void HelpService::lookupIntrinsic(const std::string& word)
{
    // An empty word, or a negative number from NameToIntrinNumber, counts as no match and shows
    // the intrinsics list.
    int n = word.empty() ? -1 : NameToIntrinNumber(word);
    showPage(n >= 0 ? QString("intrinsic/%1").arg(n) : QString("intrinsics"));
}

void HelpService::showDeclarations()
{
    ensureViewer();
    current_ = "declarations";
    // The declarations are plain text, not HTML, so setPlainText keeps their characters as written
    // and the page has no links.
    browser_->setPlainText(QString::fromStdString(GetCodeDeclaration(true)));
    viewer_->show();
    viewer_->raise();
}

void HelpService::showAbout()
{
    // A modal dialog on the stack: exec blocks until Close, and the dialog and its widgets are
    // freed on return.
    QDialog dlg(DialogParent(owner_));
    dlg.setWindowTitle("About ATOV-32");
    auto* lay = new QVBoxLayout(&dlg);
    QFileInfo exe(QCoreApplication::applicationFilePath());
    QDate d = exe.lastModified().date();
    // The build number is the last dot-separated part of the application version, so "1.4.27"
    // gives "27"; an empty version gives "0".
    QString build = QCoreApplication::applicationVersion().section('.', -1);
    if (build.isEmpty())
        build = "0";
    auto* title = new QLabel("<h2>ATOV-32</h2>");
    lay->addWidget(title);
    // The version line joins 2, the year, month and day of the executable's modification time, and
    // the build number; the next line repeats the year alone.
    lay->addWidget(new QLabel(QString("Version 2.%1.%2.%3.%4").arg(d.year()).arg(d.month()).arg(d.day()).arg(build)));
    lay->addWidget(new QLabel(QString::number(d.year())));
    auto* buttons = new QDialogButtonBox;
    QPushButton* close = buttons->addButton("Close", QDialogButtonBox::AcceptRole);
    QObject::connect(close, &QPushButton::clicked, &dlg, &QDialog::accept);
    lay->addWidget(buttons);
    dlg.exec();
}

void HelpService::hideHint() { hinter_->hideHint(); }

// Hides the hint and the viewer without destroying either, so both can be shown again.
void HelpService::closeAll()
{
    hideHint();
    if (viewer_)
        viewer_->hide();
}

} // namespace atov::ide
