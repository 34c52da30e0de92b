/*
 * Manages the editor tabs. The fixed "Main" page, holding SourceEdit, is added first; auxiliary
 * pages are TEditorTabsheet widgets that each own one editor. Every editor is configured by
 * setupEditor and gets a unique EditorId from a counter. Editors are reached through
 * forEachEditor, pageOf or editorById, and every path that shows one ends in focusEditor. Names
 * are compared through CanonicalPath, so ShowOrCreateEditor reuses an auxiliary editor that
 * already holds a file. Closing and reopening go through the save prompts, whose Cancel stops the
 * caller.
 */
#include "ide/main/qt/DocumentsController.h"

#include "ide/main/model/IdeText.h"
#include "library/table/IntrinsicTable.h"
#include "ide/main/qt/EditorServices.h"
#include "ide/main/qt/EditorTabs.h"
#include "ide/main/qt/HelpService.h"
#include "ide/main/qt/IdeContext.h"
#include "ide/main/qt/IdeEngine.h"
#include "ide/main/qt/SettingsController.h"
#include "ide/main/qt/ToolWindowsController.h"
#include "runtime/Machine.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

namespace fs = std::filesystem;

namespace atov::ide {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
} // namespace

// The controller registers itself in the context before the editors are built.
DocumentsController::DocumentsController(IdeContext& context) : QObject(context.window), ctx_(context)
{
    ctx_.docs = this;
    EditorPageControl = new QTabWidget;
    EditorPageControl->setObjectName("EditorPageControl");
    // The tab bar asks for its own pop-up, and the filter watches its mouse events for tab
    // dragging.
    EditorPageControl->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    EditorPageControl->tabBar()->installEventFilter(this);
    MainPage = new QWidget;
    auto* mainLay = new QVBoxLayout(MainPage);
    mainLay->setContentsMargins(4, 4, 4, 4);
    SourceEdit = createIdeEditor(MainPage);
    // The counter starts at 1, so the main editor is 1 and 0 can mean "no editor" in
    // SetEditorPosition.
    SourceEdit->EditorId = nextEditorId_++;
    mainLay->addWidget(SourceEdit->widget());
    // The main page is added first and is never removed, so it stays counted in count() - 1 of
    // GetIncludeCount.
    EditorPageControl->addTab(MainPage, "Main");
    setupEditor(SourceEdit, true);
    EditorPageControl->setCurrentWidget(MainPage);
    // Cleared after setup so that a freshly started IDE shows no unsaved change.
    SourceEdit->setModified(false);

    connect(EditorPageControl, &QTabWidget::currentChanged, this, [this](int) {
        // A tab change does not take the focus away from the console while the console page is
        // shown.
        if (!ctx_.consoleShown())
            focusEditor(GetActiveEditor());
    });
    connect(EditorPageControl->tabBar(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { showTabMenu(pos); });
}

void DocumentsController::showTabMenu(const QPoint& pos)
{
    QTabBar* bar = EditorPageControl->tabBar();
    int idx = bar->tabAt(pos);
    if (idx >= 0)
        EditorPageControl->setCurrentIndex(idx);
    // aux is false on the main page, so only "Reopen In Auxiliary Editor" is enabled there; on an
    // auxiliary page the other two are enabled.
    bool aux = dynamic_cast<TEditorTabsheet*>(EditorPageControl->currentWidget()) != nullptr;
    QMenu m;
    QAction* close = m.addAction("&Close Tab", this, [this] { CloseTab(EditorPageControl->currentIndex()); });
    QAction* toAux = m.addAction("Reopen In &Auxiliary Editor", this, [this] { ReopenInAuxiliary(); });
    QAction* toMain = m.addAction("Reopen In &Main Editor", this, [this] { ReopenInMain(); });
    close->setEnabled(aux);
    toMain->setEnabled(aux);
    toAux->setEnabled(!aux);
    m.exec(bar->mapToGlobal(pos));
}

void DocumentsController::setupEditor(IdeEditor* editor, bool isMain)
{
    SettingsController& s = *ctx_.settings;
    // The main editor and auxiliary editors keep their editor settings in separate files.
    editor->setSettingsFile(isMain ? s.Paths.sourceIni : s.Paths.includeIni);
    // The window keeps its configured size; an editor narrower than it would like clips its bars.
    editor->widget()->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    editor->addContextItem(true, "Find Declaration", {}, [this, editor] { ctx_.services->FindDeclaration(editor); });
    editor->addContextItem(true, "Open File At Cursor", {}, [this, editor] { OpenFileAtCursor(editor); });
    editor->addContextSeparator(true);
    editor->addContextSeparator(false);
    // F1 itself is the Help menu's key; it looks the word up when an editor has the focus.
    editor->addContextItem(false, "Lookup Intrinsic\tF1", {}, [this, editor] {
        ctx_.help->lookupIntrinsic(editor->wordAtCursor());
    });
    editor->addContextItem(false, "Insert Intrinsic Prototype", QKeySequence("Ctrl+F3"),
                           [this, editor] { ctx_.tools->intrinsicPickList(editor); });
    editor->addContextSeparator(false);
    editor->addContextItem(false, "File Properties", {},
                           [this, editor] { ctx_.services->DisplayFileProperties(editor); });
    editor->addContextItem(false, "Insert Intrinsics Declaration", {}, [this, editor] { insertDeclaration(editor); });
    // A file written under a new name enters the history once it exists.
    if (isMain)
        editor->OnFileChange = editor->OnSaveAs = [this] { onMainFileChange(); };
    else
        editor->OnFileChange = editor->OnSaveAs = [this, editor] { onAuxFileChange(editor); };
    editor->setKeyMapping(s.Settings.StandardKeys);
    editor->applySettings(s.IdeIni);
    editor->OnMacroHelp = [this] { ctx_.help->showPage("macros"); };
    // Each editor registered here is unregistered in CloseTab before its page is deleted.
    ctx_.services->watchEditor(editor);
}

IdeEditor* DocumentsController::GetActiveEditor()
{
    // Any page that is not a TEditorTabsheet is the main page, so the main editor is the fallback.
    if (auto* p = dynamic_cast<TEditorTabsheet*>(EditorPageControl->currentWidget()))
        return p->CodeEditor;
    return SourceEdit;
}

void DocumentsController::forEachEditor(const std::function<void(IdeEditor*)>& fn)
{
    fn(SourceEdit);
    // The iterator yields the auxiliary editors until it returns null.
    TIncludeIterator it(EditorPageControl);
    while (IdeEditor* e = it.GetIteration())
        fn(e);
}

// Every path that shows an editor (a source position, a tab change, a new
// or opened file) ends here: its page is shown and its text has the focus.
void DocumentsController::focusEditor(IdeEditor* editor)
{
    if (!editor)
        return;
    // The IDE page is shown before the tab is chosen; an editor found on no page (pageOf gives -1)
    // only gets the focus.
    ctx_.showIdePage();
    if (editor == SourceEdit)
        EditorPageControl->setCurrentWidget(MainPage);
    else if (int page = pageOf(editor); page >= 0)
        EditorPageControl->setCurrentIndex(page);
    editor->widget()->update();
    editor->widget()->setFocus(Qt::OtherFocusReason);
}

void DocumentsController::ShowSourceLine(IdeEditor* editor, int line, int column)
{
    if (!editor)
        return;
    focusEditor(editor); // shown first, so that the caret is scrolled into a laid-out view
    editor->setCursor(line, column);
    editor->setHighlightRow(line);
    focusEditor(editor);
}

void DocumentsController::SetEditorPosition(const TSourceInfo& where, int editorId)
{
    IdeEditor* ed = nullptr;
    // With no id, or an id whose editor is gone, the editor is chosen from the source type.
    if (editorId)
        ed = editorById(editorId);
    if (!ed) {
        switch (where.SourceType) {
        case stMain: ed = SourceEdit; break;
        case stInclude:
            // The generated declarations have no file to show.
            if (FileNameOnly(where.Filename) == CodeDeclarationTitle)
                return;
            ed = FindOrCreateEditor(where.Filename);
            break;
        // Internal includes have no editor, so nothing is shown.
        case stInternalInclude: return;
        }
    }
    ShowSourceLine(ed, where.Line, where.Column);
}

void DocumentsController::ShowProgramTitle()
{
    std::string name = SourceEdit->fileName();
    // The caption depends on the file name and on whether a program is running.
    ctx_.window->setWindowTitle(q(MainCaption(name, ctx_.running())));
    EditorPageControl->setTabText(EditorPageControl->indexOf(MainPage), q(MainTabCaption(name)));
}

void DocumentsController::changeToMainFolder()
{
    std::string folder = FolderOf(SourceEdit->fileName());
    // An unnamed main file has no folder, and both current folders stay unchanged.
    if (folder.empty())
        return;
    uiServices().setCurrentFolder(folder);
    // A program's relative file names are read in its own folder.
    ctx_.engine->machine().Folder = folder;
}

void DocumentsController::onMainFileChange()
{
    ShowProgramTitle();
    // The title is refreshed first. A name that gives no canonical path adds no history and
    // changes no folder.
    std::string name = CanonicalPath(SourceEdit->fileName());
    if (!name.empty()) {
        ctx_.settings->addMainHistory(name);
        changeToMainFolder();
    }
}

void DocumentsController::onAuxFileChange(IdeEditor* editor)
{
    std::string name = CanonicalPath(editor->fileName());
    if (name.empty())
        return;
    ctx_.settings->addAuxHistory(name);
    int page = pageOf(editor);
    if (page >= 0)
        EditorPageControl->setTabText(page, q(FileNameOnly(name)));
    uiServices().setCurrentFolder(FolderOf(name));
}

int DocumentsController::pageOf(IdeEditor* editor) const
{
    for (int i = 0; i < EditorPageControl->count(); ++i)
        if (auto* p = dynamic_cast<TEditorTabsheet*>(EditorPageControl->widget(i)); p && p->CodeEditor == editor)
            return i;
    return -1;
}

int DocumentsController::GetIncludeCount() const { return EditorPageControl->count() - 1; }

IdeEditor* DocumentsController::AddIncludeEditor(bool showPage, bool userOpen, const std::string& fileName)
{
    auto* page = new TEditorTabsheet;
    IdeEditor* ed = page->CodeEditor;
    ed->EditorId = nextEditorId_++;
    int index = EditorPageControl->addTab(page, "New");
    // Names are numbered after addTab, so the first auxiliary page becomes IncludePage1 (count 2
    // minus 1).
    page->setObjectName(QString("IncludePage%1").arg(GetIncludeCount()));
    ed->widget()->setObjectName(QString("IncludeEdit%1").arg(GetIncludeCount()));
    setupEditor(ed, false);
    // A user open asks for the file in a dialog and ignores fileName. Otherwise the file is loaded
    // only if it is a regular file, and an empty tab named "New" remains.
    if (userOpen) {
        ed->openCommand(uiServices().startingPoint(""));
    } else {
        std::error_code ec;
        if (!fileName.empty() && fs::is_regular_file(fileName, ec))
            ed->openFile(fileName);
    }
    if (!ed->fileName().empty())
        EditorPageControl->setTabText(index, q(FileNameOnly(ed->fileName())));
    if (showPage)
        focusEditor(ed);
    return ed;
}

bool DocumentsController::IsFileOpen(const std::string& fileName, IdeEditor*& editor)
{
    // Only auxiliary editors are searched, and unnamed ones are skipped; on a miss the out
    // parameter is set to null.
    std::string want = CanonicalPath(fileName);
    TIncludeIterator it(EditorPageControl);
    it.Reset();
    while (IdeEditor* e = it.GetIteration()) {
        if (!e->fileName().empty() && CanonicalPath(e->fileName()) == want) {
            editor = e;
            return true;
        }
    }
    editor = nullptr;
    return false;
}

void DocumentsController::ShowEditor(IdeEditor* editor)
{
    // Null, the main editor or an editor on no page is ignored; only auxiliary editors in a tab
    // are shown.
    if (!editor || editor == SourceEdit || pageOf(editor) < 0)
        return;
    focusEditor(editor);
}

IdeEditor* DocumentsController::ShowOrCreateEditor(const std::string& fileName)
{
    IdeEditor* e = nullptr;
    if (IsFileOpen(fileName, e)) {
        ShowEditor(e);
        return e;
    }
    std::error_code ec;
    // A name that is neither open nor an existing regular file gets a warning and null.
    if (!fs::is_regular_file(fileName, ec)) {
        uiServices().messageBox("Cannot open: " + fileName, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return nullptr;
    }
    // The editor opens the canonical path, so later canonical comparisons in IsFileOpen match it.
    return AddIncludeEditor(true, false, CanonicalPath(fileName));
}

IdeEditor* DocumentsController::FindOrCreateEditor(const std::string& given)
{
    // A relative name is read in the IDE's current folder.
    const std::string fileName = !given.empty() && fs::path(given).is_relative()
                                     ? (fs::path(uiServices().startingPoint("")) / given).string()
                                     : given;
    // The main file is shown in the main editor instead of being opened a second time in an
    // auxiliary tab.
    if (!SourceEdit->fileName().empty() && CanonicalPath(fileName) == CanonicalPath(SourceEdit->fileName())) {
        focusEditor(SourceEdit);
        return SourceEdit;
    }
    return ShowOrCreateEditor(fileName);
}

IdeEditor* DocumentsController::editorById(int id)
{
    IdeEditor* found = nullptr;
    forEachEditor([&](IdeEditor* e) {
        // The first match in forEachEditor order wins, and the walk runs to the end anyway.
        if (!found && e->EditorId == id)
            found = e;
    });
    return found;
}

bool DocumentsController::interruptMacros()
{
    bool any = false;
    forEachEditor([&any](IdeEditor* e) {
        if (e && e->busy()) {
            e->interrupt();
            any = true;
        }
    });
    return any;
}

void DocumentsController::CloseTab(int index)
{
    auto* page = dynamic_cast<TEditorTabsheet*>(EditorPageControl->widget(index));
    if (!page)
        return;
    if (page->CodeEditor->busy()) {
        // A macro runs in it: stop it, and close once it has unwound.
        page->CodeEditor->interrupt();
        QPointer<QWidget> p(page);
        // The close is retried after the event loop turns. The QPointer is null if the page was
        // deleted in the meantime, and the index is looked up again because tabs may have moved. A
        // page still busy is interrupted again and deferred once more.
        QTimer::singleShot(0, this, [this, p] {
            if (p && EditorPageControl->indexOf(p) >= 0)
                CloseTab(EditorPageControl->indexOf(p));
        });
        return;
    }
    // Cancel keeps the tab; No closes it and drops the changes.
    if (page->CodeEditor->modified() && SaveByEditor(page->CodeEditor) == MsgAnswer::Cancel)
        return;
    // The editor is finalized and unregistered before its page leaves the tab widget. removeTab
    // does not delete the page, so it is deleted explicitly.
    page->CodeEditor->finalize();
    ctx_.services->forgetEditor(page->CodeEditor);
    EditorPageControl->removeTab(index);
    delete page;
}

void DocumentsController::ReopenInAuxiliary()
{
    // Needs a named main file and no Cancel in the save prompts.
    if (SourceEdit->fileName().empty() || HandleSaveAll() == MsgAnswer::Cancel)
        return;
    // The main file is then open in both editors, as intended.
    std::string name = CanonicalPath(SourceEdit->fileName());
    IdeEditor* e = nullptr;
    if (IsFileOpen(name, e))
        ShowEditor(e);
    else
        AddIncludeEditor(true, false, name);
    // The history entry is added whether an existing tab was reused or a new one was made.
    ctx_.settings->addAuxHistory(name);
}

void DocumentsController::ReopenInMain()
{
    if (HandleSaveAll() == MsgAnswer::Cancel)
        return;
    auto* page = dynamic_cast<TEditorTabsheet*>(EditorPageControl->currentWidget());
    if (!page)
        return;
    // The name is taken before CloseTab can delete the editor.
    std::string name = page->CodeEditor->fileName();
    CloseTab(EditorPageControl->currentIndex());
    if (!name.empty())
        OpenMainSource(name);
}

void DocumentsController::DropActivePageAt(const QPoint& pos)
{
    QTabBar* bar = EditorPageControl->tabBar();
    // The current tab moves to the index of the tab under the point. A drop on the tab itself, or
    // with no current tab, changes nothing.
    int from = bar->currentIndex();
    for (int i = 0; i < bar->count(); ++i) {
        if (bar->tabRect(i).contains(pos)) {
            if (i != from && from >= 0) {
                bar->moveTab(from, i);
                EditorPageControl->setCurrentIndex(i);
            }
            return;
        }
    }
}

bool DocumentsController::OpenMainSource(const std::string& fileName)
{
    // A failed open leaves the focus and the current folders as they were.
    if (!SourceEdit->openFile(fileName))
        return false;
    focusEditor(SourceEdit);
    changeToMainFolder();
    return true;
}

void DocumentsController::FinalizeIncludeFiles()
{
    // The main editor is finalized too, since forEachEditor starts with it.
    forEachEditor([](IdeEditor* e) { e->finalize(); });
}

std::string DocumentsController::GetFileAtCursor(IdeEditor* editor)
{
    int row = editor->cursorRow();
    std::string line = editor->line(row);
    // FileBlockAt gives a column range [from, to); from=9, to=16 selects and returns 7 characters
    // starting at column 9, and from >= to returns an empty name.
    auto [from, to] = FileBlockAt(line, editor->cursorColumn());
    if (from >= to)
        return {};
    editor->selectInLine(row, from, to);
    return line.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

void DocumentsController::OpenFileAtCursor(IdeEditor* editor)
{
    std::error_code ec;
    // Opening the file may change the current folder, so the folder is restored at the end
    // whatever the outcome.
    const std::string keep = uiServices().currentFolder();
    std::string word = GetFileAtCursor(editor);
    if (!word.empty()) {
        std::string name = NormalizeFilename(word, uiServices().startingPoint(""));
        // The history entry is added only for an existing file that ended in an editor.
        if (fs::is_regular_file(name, ec) && FindOrCreateEditor(name))
            ctx_.settings->addAuxHistory(CanonicalPath(name));
    }
    uiServices().setCurrentFolder(keep);
}

MsgAnswer DocumentsController::SaveByEditor(IdeEditor* editor)
{
    // An unmodified editor returns Ok without a prompt.
    if (!editor->modified())
        return MsgAnswer::Ok;
    if (editor == SourceEdit) {
        ctx_.showIdePage();
        EditorPageControl->setCurrentWidget(MainPage);
    } else {
        ShowEditor(editor);
    }
    // An unnamed editor is named "New" in the prompt.
    std::string name = editor->fileName().empty() ? std::string("New") : editor->fileName();
    MsgAnswer a = uiServices().messageBox(SaveByEditorPrompt(name), "Confirm", MsgKind::Confirmation,
                                          MsgButtons::YesNoCancel);
    // The result of the save is not checked; the answer is returned as given, and callers stop
    // only on Cancel.
    if (a == MsgAnswer::Yes)
        editor->saveCommand();
    return a;
}

MsgAnswer DocumentsController::HandleIncludeSave()
{
    TIncludeIterator it(EditorPageControl);
    it.Reset();
    while (IdeEditor* e = it.GetIteration())
        if (SaveByEditor(e) == MsgAnswer::Cancel)
            return MsgAnswer::Cancel;
    return MsgAnswer::Ok;
}

MsgAnswer DocumentsController::HandleSaveAll()
{
    // The main editor is asked first, then each auxiliary editor in turn; a Cancel stops the
    // remaining prompts.
    if (SourceEdit->modified()) {
        ctx_.showIdePage();
        EditorPageControl->setCurrentWidget(MainPage);
        MsgAnswer a = uiServices().messageBox(MsgSaveSourceChanges, "Confirm", MsgKind::Confirmation,
                                              MsgButtons::YesNoCancel);
        if (a == MsgAnswer::Cancel)
            return MsgAnswer::Cancel;
        if (a == MsgAnswer::Yes)
            SourceEdit->saveCommand();
    }
    return HandleIncludeSave();
}

bool DocumentsController::IsProgramReady()
{
    if (SourceEdit->isEmpty()) {
        uiServices().messageBox(MsgNoProgram, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return false;
    }
    // An unnamed or modified program must be saved. Any answer but Yes, or a failed save, refuses
    // the command.
    if (SourceEdit->fileName().empty() || SourceEdit->modified()) {
        if (uiServices().messageBox(MsgSaveChanges, "Confirm", MsgKind::Confirmation, MsgButtons::YesNoCancel) !=
            MsgAnswer::Yes)
            return false;
        if (!SourceEdit->saveCommand())
            return false;
    }
    return true; // a running program is handled by WhenMachineFree
}

void DocumentsController::NewProgram()
{
    ctx_.showIdePage();
    EditorPageControl->setCurrentWidget(MainPage);
    SourceEdit->newCommand();
    // The prototype is set after newCommand, and the modified flag is cleared so the template is
    // not an unsaved change.
    SourceEdit->setText(GetTOVPrototype());
    SourceEdit->setModified(false);
    SourceEdit->setCursor(0, 0);
    focusEditor(SourceEdit);
}

void DocumentsController::openMainCommand()
{
    // The folder and focus change only when a file was actually opened.
    if (SourceEdit->openCommand(uiServices().startingPoint(""))) {
        changeToMainFolder();
        focusEditor(SourceEdit);
    }
}

void DocumentsController::openAuxiliaryCommand()
{
    FileDialogOptions o;
    o.folder = uiServices().startingPoint("");
    o.filter = "tov Source|*.tov|Any File (*.*)|*.*";
    o.defaultExt = "tov";
    if (auto name = uiServices().chooseOpenFile(o)) {
        std::string path = CanonicalPath(*name);
        // The same canonical path is used to open the file and to record it in the history.
        if (FindOrCreateEditor(path))
            ctx_.settings->addAuxHistory(path);
    }
}

void DocumentsController::saveActive()
{
    if (IdeEditor* e = GetActiveEditor())
        e->saveCommand();
}

void DocumentsController::saveAsActive()
{
    if (IdeEditor* e = GetActiveEditor())
        e->saveAsCommand();
}

void DocumentsController::insertDeclaration(IdeEditor* editor)
{
    if (!editor)
        return;
    // The declaration is inserted at the top of the file.
    editor->setCursor(0, 0);
    editor->insertText(GetIntrinsicsDeclaration());
}

void DocumentsController::findInActive()
{
    ctx_.showIdePage();
    if (IdeEditor* e = GetActiveEditor())
        e->findCommand();
}

bool DocumentsController::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Only presses, moves and releases on the tab bar are handled here; every other event goes to
    // the base class.
    if (watched != EditorPageControl->tabBar() ||
        (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease))
        return QObject::eventFilter(watched, event);
    QTabBar* bar = EditorPageControl->tabBar();
    auto* me = static_cast<QMouseEvent*>(event);
    switch (type) {
    case QEvent::MouseButtonPress:
        if (me->button() == Qt::RightButton) {
            // A right press selects the tab the pop-up menu will act on.
            int idx = bar->tabAt(me->position().toPoint());
            if (idx >= 0)
                EditorPageControl->setCurrentIndex(idx);
        } else if (me->button() == Qt::LeftButton) {
            // A left press records where a possible drag starts and clears any earlier drag.
            tabDragStart_ = me->position().toPoint();
            tabDrag_ = false;
        }
        break;
    case QEvent::MouseMove:
        // A drag starts once the left button is held and the Manhattan distance reaches the drag
        // distance. From (10,5) to (14,6) is 5, which is no drag when the drag distance is 10.
        if ((me->buttons() & Qt::LeftButton) &&
            (me->position().toPoint() - tabDragStart_).manhattanLength() >= QApplication::startDragDistance()) {
            tabDrag_ = true;
            bar->setCursor(Qt::DragMoveCursor);
        }
        break;
    case QEvent::MouseButtonRelease:
        if (tabDrag_ && me->button() == Qt::LeftButton) {
            tabDrag_ = false;
            bar->unsetCursor();
            DropActivePageAt(me->position().toPoint());
            // Returning true consumes the release that ends a drag; a release without a drag
            // reaches the tab bar as usual.
            return true;
        }
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace atov::ide
