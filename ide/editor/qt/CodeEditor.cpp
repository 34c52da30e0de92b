/*
 * Builds an editor widget from a main text view, a one-line command line view, a macro host and a
 * file helper, with a toolbar, a command line panel, a status bar and two context menus. Keys
 * typed in the main view pass through editKeyDown and editKeyPress, which hand them to the macro
 * host or the engine; Escape moves to the command line, and a second Escape there runs it. The
 * macro host is attached to both engines and reports status, expression output and scoop sweeps
 * through callbacks set in wireMacros, which has to run again whenever the host is replaced.
 * RefreshStatus rebuilds every status panel from the engine and the host, at most ten times a
 * second while a macro runs.
 */
#include "ide/editor/qt/CodeEditor.h"
#include "ide/editor/qt/FindDialog.h"

#include "ide/editor/MacroDecoder.h"
#include "ide/editor/MacroHelp.h"

#include "platform/CodePage.h"
#include "platform/Ini.h"
#include "platform/UiServices.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace atov {

namespace {

// A status panel; some panels toggle a setting when clicked.
class TStatusPanel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> OnClick;

protected:
    // The callback runs before the label's own handling of the press; a panel with no callback
    // only does the latter.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (OnClick)
            OnClick();
        QLabel::mousePressEvent(e);
    }
};

// A 16 by 16 icon, transparent with a border and the given letters in the middle, for the toolbar
// actions that have no standard icon.
QIcon drawnIcon(const QString& letters)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QFont f(QStringLiteral("DejaVu Sans"), 6);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(40, 40, 120));
    p.drawRect(0, 0, 15, 15);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, letters);
    return QIcon(pm);
}

} // namespace

TCodeEditor::TCodeEditor(QWidget* parent)
    : QWidget(parent), editor_(new TScrollEditor(this)), cmdEditor_(new TScrollEditor(this)),
      macros_(std::make_unique<TMacroDecoder>()), files_(editor_->Engine())
{
    TEditEngine& e = editor_->Engine();
    editor_->StandAlone = true;
    e.KeyMapping = kmRUK;
    e.Searcher.IgnoreCase = true;
    editor_->setFrameShape(QFrame::StyledPanel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildToolBar();
    layout->addWidget(toolBar_);
    layout->addWidget(editor_, 1);
    setFocusProxy(editor_); // focusing the editor focuses its text
    // buildCommandLine and buildStatusBar add their panels to layout() themselves, so they must
    // come after the layout is set up and in this order to stack toolbar, text, command line and
    // status bar.
    buildCommandLine();
    buildStatusBar();
    buildMenus();

    // Each handler is checked when it is called, so the owner may set it after construction.
    files_.OnFileChange = [this] {
        if (OnFileChange)
            OnFileChange();
    };
    files_.OnSaveAs = [this] {
        if (OnSaveAs)
            OnSaveAs();
    };
    files_.OnStatus = [this] { RefreshStatus(); };
    // What a search or a macro said was about the text before.
    files_.OnNewText = [this] { statusText_.clear(); };
    files_.OnFocusView = [this] { editor_->setFocus(); };

    // Through refreshWhileRunning, so edits made by a running macro refresh the status bar at most
    // ten times a second.
    editor_->OnChange = [this] { refreshWhileRunning(); };
    editor_->OnEditKeyDown = [this](QKeyEvent* ev) { return editKeyDown(ev); };
    editor_->OnEditKeyPress = [this](std::uint8_t code, QKeyEvent* ev) { return editKeyPress(code, ev); };
    // Ctrl+G runs the command line and Ctrl+Shift+V inserts it, before any window shortcut.
    editor_->OwnerTakesKey = [](std::uint8_t code, const QKeyEvent* ev) {
        return code == 7 || (code == 22 && (ev->modifiers() & Qt::ShiftModifier));
    };
    // The command line's only special key is Escape; cmdKeyPress returns false for every other
    // code.
    cmdEditor_->OnEditKeyPress = [this](std::uint8_t code, QKeyEvent*) { return cmdKeyPress(code); };
    wireMacros();
    // RefreshStatus uses every status panel without a null check, so it can only run after
    // buildStatusBar.
    RefreshStatus();
}

TCodeEditor::~TCodeEditor()
{
    // Cleared so that the views, which are child widgets deleted after this body, call nothing of
    // this object.
    editor_->OnChange = nullptr;
    cmdEditor_->OnChange = nullptr;
    editor_->Engine().OnScoopEvent = nullptr; // the macro host goes before the views
}

void TCodeEditor::SetMacroHost(std::unique_ptr<TMacroHost> host)
{
    // A null host becomes a plain TMacroHost, so macros_ is never null.
    if (!host)
        host = std::make_unique<TMacroHost>();
    macros_ = std::move(host);
    // Attach and every callback are bound to the host they were set on, so a new host must be
    // wired again.
    wireMacros();
    RefreshStatus();
}

void TCodeEditor::wireMacros()
{
    macros_->Attach(&editor_->Engine(), &cmdEditor_->Engine());
    // Only the full decoder asks for the Shift state; another host gets no ShiftState.
    if (auto* decoder = dynamic_cast<TMacroDecoder*>(macros_.get())) {
        // The state as of the last event: the macro pumps events while it runs.
        decoder->ShiftState = [] { return bool(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier); };
    }
    // Ordinary searches follow the host's case setting; FindNext restores this after its own
    // search.
    editor_->Engine().Searcher.IgnoreCase = !macros_->CaseSensitive;
    macros_->OnStatusUpdate = [this](const std::string& s) { SetStatusText(s); };
    macros_->OnExpressionOutput = [this](const std::string& s) {
        expressionText_ = s;
        RefreshStatus();
    };
    macros_->OnChange = [this] { RefreshStatus(); };
    macros_->OnSave = [this] { SaveHandler(); };
    editor_->Engine().OnScoopEvent = [this](TScoopCommand c, TPoint from, TPoint to) {
        const bool wasOn = macros_->ScoopOn();
        macros_->ScoopNotice(c, from, to);
        // A sweep with scoop off both before and after the notice leaves the status bar alone, so
        // plain caret moves cost nothing here.
        if (wasOn || macros_->ScoopOn())
            refreshWhileRunning();
    };
}

void TCodeEditor::ShowMacroHelp()
{
    if (OnMacroHelp) {
        OnMacroHelp();
        return;
    }
    // Without an OnMacroHelp handler, the help opens in a window of its own that deletes itself on
    // close.
    auto* page = new QTextBrowser;
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->setWindowTitle(QStringLiteral("Editor macros"));
    page->setHtml(QString::fromStdString(MacroHelpHtml(windowKeys_)));
    page->resize(640, 520);
    page->show();
}

void TCodeEditor::SetWindowKeys(bool on)
{
    windowKeys_ = on;
    // With the window keys on, the window keeps F1, so the tooltip names Shift+F1.
    prevSlotButton_->setToolTip(on ? QStringLiteral("Previous Command (Shift+F1)")
                                   : QStringLiteral("Previous Command (F1)"));
}

void TCodeEditor::buildToolBar()
{
    toolBar_ = new QToolBar(this);
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    QStyle* s = style();
    // The handler is copied into the connection; each button is fixed to 24 by 24.
    auto add = [this](const QIcon& icon, const QString& hint, std::function<void()> fn) {
        QAction* a = toolBar_->addAction(icon, hint);
        a->setToolTip(hint);
        QObject::connect(a, &QAction::triggered, this, [fn] { fn(); });
        if (auto* b = toolBar_->widgetForAction(a))
            b->setFixedSize(24, 24);
        return a;
    };
    add(s->standardIcon(QStyle::SP_DialogOpenButton), QStringLiteral("Open"), [this] { OpenHandler(); });
    // Kept so that RefreshStatus can enable Save only while the text is modified.
    saveAction_ = add(s->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Save"), [this] { SaveHandler(); });
    add(drawnIcon(QStringLiteral("As")), QStringLiteral("Save As"), [this] { SaveAsHandler(); });
    toolBar_->addSeparator();
    add(drawnIcon(QStringLiteral("Ct")), QStringLiteral("Cut"), [this] {
        editor_->Engine().CutToClipboard();
        RefreshStatus();
    });
    add(drawnIcon(QStringLiteral("Cp")), QStringLiteral("Copy"), [this] {
        editor_->Engine().CopyToClipBoard();
        RefreshStatus();
    });
    // Kept so that RefreshStatus can enable Paste only while the clipboard holds text.
    pasteAction_ = add(drawnIcon(QStringLiteral("Ps")), QStringLiteral("Paste"), [this] { editor_->Paste(); });
    toolBar_->addSeparator();
    add(s->standardIcon(QStyle::SP_ArrowLeft), QStringLiteral("Search Left"), [this] {
        editor_->Engine().WordSearch(false);
        editor_->setFocus();
    });
    add(s->standardIcon(QStyle::SP_ArrowRight), QStringLiteral("Search Right"), [this] {
        editor_->Engine().WordSearch(true);
        editor_->setFocus();
    });
}

void TCodeEditor::buildCommandLine()
{
    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setFixedHeight(21);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(1);

    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    auto* up = new QToolButton(panel);
    up->setArrowType(Qt::UpArrow);
    up->setFixedSize(15, 9);
    up->setToolTip(QStringLiteral("Next Command (F2)"));
    auto* down = new QToolButton(panel);
    down->setArrowType(Qt::DownArrow);
    down->setFixedSize(15, 9);
    down->setToolTip(QStringLiteral("Previous Command (F1)"));
    // Kept so that SetWindowKeys can change its tooltip.
    prevSlotButton_ = down;
    arrows->addWidget(up);
    arrows->addWidget(down);
    row->addLayout(arrows);
    QObject::connect(up, &QToolButton::clicked, this, [this] { macros_->NextSlot(); });
    QObject::connect(down, &QToolButton::clicked, this, [this] { macros_->PreviousSlot(); });

    auto* run = new QToolButton(panel);
    run->setFixedSize(16, 17);
    run->setText(QStringLiteral("!"));
    run->setToolTip(QStringLiteral("Run Command Line (Ctrl+G)<br>Right-click: help on <i>Editor macros</i>"));
    // Right-clicking the run button opens the macro help instead of a menu.
    run->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(run, &QToolButton::customContextMenuRequested, this, [this] { ShowMacroHelp(); });
    runButton_ = run;
    row->addWidget(run);
    QObject::connect(run, &QToolButton::clicked, this, [this] { runCommandLine(); });

    // Moved into the panel so it sits in the row; one line with no scroll bars.
    cmdEditor_->setParent(panel);
    cmdEditor_->StandAlone = true;
    cmdEditor_->GutterSize = 2;
    cmdEditor_->setFrameShape(QFrame::NoFrame);
    cmdEditor_->SetScrollBars(false, false);
    TEditEngine& c = cmdEditor_->Engine();
    c.EditorStyle = esSingleLine;
    c.KeyMapping = kmRUKLite;
    row->addWidget(cmdEditor_, 1);
    layout()->addWidget(panel);
}

void TCodeEditor::buildStatusBar()
{
    auto* bar = new QFrame(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 1, 0, 1);
    row->setSpacing(1);
    QFont f(QStringLiteral("Arial"), 8);
    f.setBold(true);
    // Widths are given for 96 dpi: at 144 dpi the factor is 1.5, so the 140-pixel status panel
    // becomes 210.
    const double dpi = logicalDpiX() > 0 ? logicalDpiX() / 96.0 : 1.0;
    struct Def {
        int width;
        const char* hint;
    };
    // The entries follow the order of the Panel values, since the loop below indexes them by i.
    const Def defs[spCount] = {{140, "Status"},     {75, "Expression Output"}, {47, "Command #"},
                               {65, "Scoop Status"}, {44, "Scoop Size"},        {25, "Search Case"},
                               {25, "Search Direction"}, {25, "Overwrite"},    {80, "Line Number"},
                               {59, "Column"},      {36, "Modified"},          {26, "Char Hex Value"}};
    for (int i = 0; i < spCount; ++i) {
        auto* label = new TStatusPanel(bar);
        label->setFont(f);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setToolTip(QString::fromLatin1(defs[i].hint));
        label->setAutoFillBackground(true);
        // Only the status panel may grow, taking the spare width with stretch 1; every other panel
        // has a fixed width.
        if (i == spStatus)
            label->setMinimumWidth(static_cast<int>(defs[i].width * dpi));
        else
            label->setFixedWidth(static_cast<int>(defs[i].width * dpi));
        row->addWidget(label, i == spStatus ? 1 : 0);
        panels_[static_cast<std::size_t>(i)] = label;
    }
    // The cast holds because the loop above creates every panel as a TStatusPanel.
    static_cast<TStatusPanel*>(panels_[spSearchCase])->OnClick = [this] { macros_->ToggleCase(); };
    static_cast<TStatusPanel*>(panels_[spSearchDirection])->OnClick = [this] { macros_->ToggleDirection(); };
    layout()->addWidget(bar);
}

void TCodeEditor::buildMenus()
{
    editorMenu_ = new QMenu(this);
    AddMenuItem(editorMenu_, QStringLiteral("Cu&t"), {}, [this] { editor_->Engine().CutToClipboard(); });
    AddMenuItem(editorMenu_, QStringLiteral("&Copy"), {}, [this] { editor_->Engine().CopyToClipBoard(); });
    AddMenuItem(editorMenu_, QStringLiteral("&Paste"), {}, [this] { editor_->Paste(); });
    AddMenuItem(editorMenu_, QStringLiteral("&Delete"), {}, [this] { editor_->Engine().DeleteHighlighted(); });
    AddMenuItem(editorMenu_, QStringLiteral("&Select All"), {}, [this] { editor_->Engine().SelectAll(); });
    editorMenu_->addSeparator();
    AddMenuItem(editorMenu_, QStringLiteral("&Find..."), {}, [this] { FindExecuteHandler(); });
    editor_->PopupMenu = editorMenu_;

    cmdMenu_ = new QMenu(this);
    AddMenuItem(cmdMenu_, QStringLiteral("Cu&t"), {}, [this] { cmdEditor_->Engine().CutToClipboard(); });
    AddMenuItem(cmdMenu_, QStringLiteral("&Copy"), {}, [this] { cmdEditor_->Engine().CopyToClipBoard(); });
    AddMenuItem(cmdMenu_, QStringLiteral("&Paste"), {}, [this] { cmdEditor_->Paste(); });
    AddMenuItem(cmdMenu_, QStringLiteral("&Delete"), {}, [this] { cmdEditor_->Engine().DeleteHighlighted(); });
    cmdMenu_->addSeparator();
    AddMenuItem(cmdMenu_, QStringLiteral("&Select All"), {}, [this] { cmdEditor_->Engine().SelectAll(); });
    cmdEditor_->PopupMenu = cmdMenu_;
}

QAction* TCodeEditor::InsertMenuItem(int index, QMenu* menu, const QKeySequence& shortcut,
                                     std::function<void()> handler, const QString& caption)
{
    auto* a = new QAction(caption, menu);
    // The action is also added to this widget with WidgetWithChildrenShortcut, so its key works
    // while the text or the command line has the focus, not only while the menu is open.
    if (!shortcut.isEmpty()) {
        a->setShortcut(shortcut);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a); // the menu's keys work while the editor has the focus
    }
    QObject::connect(a, &QAction::triggered, this, [this, handler] {
        if (handler)
            handler();
        // Each menu command refreshes the status bar after its handler.
        RefreshStatus();
    });
    const auto actions = menu->actions();
    // An index outside the menu's actions, such as the -1 from AddMenuItem, appends the item at
    // the end.
    if (index >= 0 && index < actions.size())
        menu->insertAction(actions[index], a);
    else
        menu->addAction(a);
    return a;
}

QAction* TCodeEditor::AddMenuItem(QMenu* menu, const QString& caption, const QKeySequence& shortcut,
                                  std::function<void()> handler)
{
    return InsertMenuItem(-1, menu, shortcut, std::move(handler), caption);
}

void TCodeEditor::SetKeyMapping(TKeyMapping mapping)
{
    TEditEngine& e = editor_->Engine();
    e.KeyMapping = mapping;
    // Only the standard mapping gets line Home and End and collapsing the selection on moves; undo
    // by word needs UndoByWordWhenStandard as well.
    e.LineHomeEnd = mapping == kmDefault;
    e.CollapseOnMove = mapping == kmDefault;
    e.UndoByWord = mapping == kmDefault && UndoByWordWhenStandard;
    // The command line follows: the standard keys there too, else its lite set.
    cmdEditor_->Engine().KeyMapping = mapping == kmDefault ? kmDefault : kmRUKLite;
    cmdEditor_->Engine().CollapseOnMove = mapping == kmDefault;
}

// ---------------------------------------------------------------- files

bool TCodeEditor::OpenFile(const std::string& name) { return files_.OpenFile(name); }
// The file commands are all carried out by the file helper, which was given the main engine.
bool TCodeEditor::OpenHandler() { return files_.OpenHandler(); }
bool TCodeEditor::LoadSourceFile(const std::string& name) { return files_.LoadSourceFile(name); }
bool TCodeEditor::NewHandler() { return files_.NewHandler(); }
bool TCodeEditor::SaveHandler() { return files_.SaveHandler(); }
bool TCodeEditor::SaveAsHandler() { return files_.SaveAsHandler(); }

// ---------------------------------------------------------------- search

void TCodeEditor::FindExecuteHandler()
{
    // The dialog is made on first use and kept, so its options stay between searches.
    if (!findDialog_)
    {
        findDialog_ = new TFindDialog(this);
        findDialog_->OnFind = [this](const std::string& text, bool down, bool wholeWord, bool matchCase) {
            FindNext(text, down, wholeWord, matchCase);
        };
    }
    TEditEngine& e = editor_->Engine();
    // The dialog starts with the first line of the selection, or else with the word nearest the
    // caret, converted from code page 437 to UTF-8.
    std::string start = e.HasSelection() ? e.HighlightedLines().front() : e.GetNearestWord();
    findDialog_->text->setText(QString::fromStdString(cp437ToUtf8(start)));
    findDialog_->text->selectAll();
    findDialog_->show();
    findDialog_->raise();
    findDialog_->activateWindow();
}

bool TCodeEditor::FindNext(const std::string& text, bool down, bool wholeWord, bool matchCase)
{
    TEditEngine& e = editor_->Engine();
    e.Searcher.WholeWordMode = wholeWord;
    e.Searcher.IgnoreCase = !matchCase;
    bool found = down ? e.ForwardSearch(text) : e.BackwardSearch(text);
    // The dialog's case and whole-word choices hold for this one search only; afterwards the
    // host's case setting and whole-word off are restored, so later macro searches are unaffected.
    e.Searcher.IgnoreCase = !macros_->CaseSensitive;
    e.Searcher.WholeWordMode = false;
    SetStatusText(found ? "Ok" : "Not Found");
    // A miss is reported in the status bar only; the engine's error is set back to reNone.
    if (!found)
        e.Error = reNone;
    return found;
}

// ---------------------------------------------------------------- keys

bool TCodeEditor::editKeyDown(QKeyEvent* e)
{
    const int key = e->key();
    // Modifier keys alone and Pause do not count as a key for the macro host's notice.
    if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_CapsLock &&
        key != Qt::Key_Pause)
        macros_->KeyNotice();
    if (OnEditKeyDown && OnEditKeyDown(e))
        return true;
    TEditEngine& en = editor_->Engine();
    const auto mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    // Pause breaks a running macro with any modifiers held, and is not passed on.
    if (key == Qt::Key_Pause) {
        macros_->Break();
        return true;
    }
    // Alt combinations are left to the window.
    if (mods & Qt::AltModifier)
        return false;
    // The keys a window may keep for itself (F1, F9, Ctrl+F2) have shifted twins.
    if (ctrl) {
        switch (key) {
        case Qt::Key_Left: en.KeyDown(ekWordBack, shift); return true;
        case Qt::Key_Right: en.KeyDown(ekWordForward, shift); return true;
        case Qt::Key_Up: en.ScrollBy(-1); return true;
        case Qt::Key_Down: en.ScrollBy(1); return true;
        case Qt::Key_F1:
            // Ctrl+Shift+F1 is left to the window; Ctrl+F1 fills the register from the clipboard.
            if (shift)
                return false;
            macros_->RegisterFromClipboard();
            SetStatusText("Pasted");
            return true;
        case Qt::Key_F2:
            // With the window keys on, plain Ctrl+F2 belongs to the window and only Ctrl+Shift+F2
            // copies the register.
            if (!shift && windowKeys_)
                return false;
            macros_->RegisterToClipboard();
            SetStatusText("Copied");
            return true;
        case Qt::Key_F9: en.WordSearch(false); return true;
        case Qt::Key_F10: en.WordSearch(true); return true;
        default: return false;
        }
    }
    switch (key) {
    case Qt::Key_F1:
        // With the window keys on, plain F1 belongs to the window and Shift+F1 selects the
        // previous command.
        if (!shift && windowKeys_)
            return false;
        macros_->PreviousSlot();
        return true;
    case Qt::Key_F2: macros_->NextSlot(); return true;
    case Qt::Key_F5: macros_->InsertRegister(); return true;
    case Qt::Key_F8: macros_->ClearRegister(); return true;
    case Qt::Key_F9:
        if (!shift && windowKeys_)
            return false;
        macros_->DropMarker();
        return true;
    case Qt::Key_F10: macros_->ReturnToMarker(); return true;
    default: return false;
    }
}

bool TCodeEditor::editKeyPress(std::uint8_t code, QKeyEvent* e)
{
    const bool shift = e && (e->modifiers() & Qt::ShiftModifier);
    const bool ctrl = e && (e->modifiers() & Qt::ControlModifier);
    // The checks run in this order: a macro waiting for a character, a literal the engine is
    // waiting for, the owner's handler, then the editor's own codes.
    if (macros_->KeyTyped(code)) // a macro waits for this character
        return true;
    if (editor_->Engine().LiteralPending())
        return false;
    if (OnEditKeyPress && OnEditKeyPress(code))
        return true;
    // Code 22 is Ctrl+V; with Shift held it inserts the command line's text into the main view.
    if (code == 22 && ctrl && shift) {
        editor_->Engine().InsertString(cmdEditor_->Engine().GetText());
        return true;
    }
    if (code == 7 && ctrl) {
        runCommandLine();
        return true;
    }
    // Code 27 is Escape.
    if (code == 27) {
        escapeToCommandLine();
        return true;
    }
    // Typed keys whose usual key a window or the key mapping keeps:
    // Ctrl+Shift+R turns scoop off (Ctrl+F is Find in the IDE window), and
    // with the standard keys Ctrl+Y is Redo (Ctrl+Shift+Y still inserts the
    // register). Macros keep every code's own meaning.
    if (code == 18 && ctrl && shift)
        return macros_->ImmediateKey(6, false);
    if (code == 25 && ctrl && !shift && editor_->Engine().KeyMapping == kmDefault)
        return false;
    return macros_->ImmediateKey(code, shift);
}

bool TCodeEditor::cmdKeyPress(std::uint8_t code)
{
    TEditEngine& c = cmdEditor_->Engine();
    // Only Escape counts here, and not while the engine waits for a literal character.
    if (code != 27 || c.LiteralPending())
        return false;
    TPoint p = c.Position();
    // The line is run only when the character before the caret is itself an Escape. With the line
    // "\x1B#F." and the caret at its end, Escape finds '.' before it and returns false, so the
    // engine types the Escape; a second Escape then finds that Escape before it and runs the line.
    if (p.X > 0 && c.Buffer().Line(p.Y)[static_cast<std::size_t>(p.X - 1)] == '\x1B') {
        if (macros_->Running())
            return true; // one macro at a time
        editor_->setFocus();
        runCommandLine();
        // The Escape is inserted after the run, so the line ends with the key just pressed.
        c.InsertChar(27); // the key still types its Escape
        return true;
    }
    return false;
}

void TCodeEditor::escapeToCommandLine()
{
    // Stores the current line before the command line is cleared below.
    macros_->NextSlot(); // stores the line in its slot first
    TEditEngine& c = cmdEditor_->Engine();
    c.ClearBuffer();
    c.IsModified = false;
    // The new line starts with an Escape, so the next Escape typed there satisfies the check in
    // cmdKeyPress.
    c.InsertChar(27);
    cmdEditor_->setFocus();
    RefreshStatus();
}

void TCodeEditor::runCommandLine()
{
    if (macros_->Running())
        return; // one macro at a time; Pause ends the one running
    // The line is stored in its slot before it runs.
    macros_->StoreCommandLine();
    macros_->Run(cmdEditor_->Engine().GetText());
    editor_->Refresh();
    RefreshStatus();
}

// ---------------------------------------------------------------- life cycle

void TCodeEditor::Initialize()
{
    // An empty name or "ConEdit" means no settings file.
    if (IniFile.empty() || IniFile == "ConEdit")
        return; // no settings file: nothing is read or stored
    atov::IniFile ini(IniFile);
    macros_->LoadSlots(ini);
    RefreshStatus();
}

void TCodeEditor::Finalize()
{
    if (IniFile.empty() || IniFile == "ConEdit")
        return;
    atov::IniFile ini(IniFile);
    macros_->SaveSlots(ini);
    ini.save(); // an unwritable settings file is not reported
}

void TCodeEditor::Invalidate()
{
    editor_->Refresh();
    cmdEditor_->Refresh();
    RefreshStatus();
}

// ---------------------------------------------------------------- status

void TCodeEditor::SetStatusText(const std::string& text)
{
    statusText_ = text;
    refreshWhileRunning();
}

void TCodeEditor::refreshWhileRunning()
{
    // A running macro changes the text and the status at every command: the
    // status bar follows at most ten times a second, and once at its end.
    if (macros_->Running()) {
        if (statusClock_.isValid() && statusClock_.elapsed() < 100)
            return;
        statusClock_.start();
    }
    RefreshStatus();
}

void TCodeEditor::RefreshStatus()
{
    const TEditEngine& e = editor_->Engine();
    // The status and expression texts get a leading space only when they are not empty.
    TStatusPanels s = MakeStatusPanels(e, *macros_, statusText_.empty() ? "" : " " + statusText_,
                                       expressionText_.empty() ? "" : " " + expressionText_);
    // In the order of the Panel values, to match panels_.
    const std::string* texts[spCount] = {&s.Status, &s.Expression, &s.Cmd, &s.Scoop, &s.ScoopSize, &s.SearchCase,
                                         &s.SearchDirection, &s.Overwrite, &s.Line, &s.Column, &s.Modified, &s.CharHex};
    for (int i = 0; i < spCount; ++i) {
        QLabel* l = panels_[static_cast<std::size_t>(i)];
        if (l)
            l->setText(QString::fromStdString(*texts[i]));
    }
    auto colour = [this](Panel p, bool on, const QColor& c) {
        QLabel* l = panels_[p];
        QPalette pal = l->palette();
        // A panel that is on takes the given colour; one that is off takes this widget's own
        // window colour.
        pal.setColor(QPalette::Window, on ? c : palette().color(QPalette::Window));
        l->setPalette(pal);
    };
    colour(spSearchCase, macros_->CaseSensitive, Qt::green);
    colour(spSearchDirection, macros_->FwdSearch, Qt::green);
    colour(spOverwrite, e.Overwrite, Qt::yellow);
    if (saveAction_)
        saveAction_->setEnabled(e.IsModified);
    if (pasteAction_)
        pasteAction_->setEnabled(clipboard().hasText());
}

QString TCodeEditor::PanelText(Panel panel) const
{
    // An empty string when the panel has not been created.
    return panels_[panel] ? panels_[panel]->text() : QString();
}

} // namespace atov
