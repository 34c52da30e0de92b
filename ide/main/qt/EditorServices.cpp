/*
 * Backs the editors' hover hints, Find Declaration, F1 help, the external editor, the outside
 * tools and the File Details window, all reached through the shared IdeContext, which the
 * constructor points back at this object. Editors registered with watchEditor have their text
 * view's mouse moves filtered here. Each move is turned into a buffer row and column and passed to
 * EditorHint, which asks the intrinsic table first and the engine's last compile second.
 * ExternalEditorClick blocks inside its own event-pumping loop until the started editor process
 * ends or abortEditorWait is called. It then offers to reload the file if the file's stamp
 * changed.
 */
#include "ide/main/qt/EditorServices.h"

#include "ide/main/model/IdeText.h"
#include "ide/main/qt/DetailsDialog.h"
#include "ide/main/qt/DocumentsController.h"
#include "ide/main/qt/HelpService.h"
#include "ide/main/qt/IdeContext.h"
#include "ide/main/qt/IdeEngine.h"
#include "ide/main/qt/SettingsController.h"
#include "ide/main/qt/ToolWindowsController.h"
#include "library/table/IntrinsicTable.h"
#include "platform/UiServices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QTabWidget>
#include <QThread>

#include <csignal>
#include <fstream>

namespace atov::ide {

namespace {

// Converts a std::string to a QString, reading its bytes as UTF-8.
QString q(const std::string& s) { return QString::fromStdString(s); }

// A detached process has ended once it is gone or a zombie waiting for its reaper.
bool processAlive(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all;
    // When the stat file cannot be read, signal 0 only probes whether the pid exists and can be
    // signalled.
    if (!std::getline(stat, all))
        return ::kill(static_cast<pid_t>(pid), 0) == 0;
    auto close = all.rfind(')');
    // A line without ')' or too short to hold a state is treated as alive, so the wait goes on
    // rather than ending early.
    return close == std::string::npos || close + 2 >= all.size() || all[close + 2] != 'Z';
}

} // namespace

// The window is the QObject parent, so Qt deletes this object with the window; registering in
// ctx_.services lets the other controllers reach it.
EditorServices::EditorServices(IdeContext& context) : QObject(context.window), ctx_(context)
{
    ctx_.services = this;
}

void EditorServices::watchEditor(IdeEditor* editor)
{
    // Without mouse tracking the view sends MouseMove only while a button is held, and hints would
    // never appear on plain hovering.
    editor->textView()->setMouseTracking(true);
    editor->textView()->installEventFilter(this);
    // The map from view to editor is how eventFilter finds the editor behind a filtered event.
    hintViews_[editor->textView()] = editor;
}

// After this, moves over the view get no hint because eventFilter no longer finds the view in the
// map; the installed filter itself is not removed.
void EditorServices::forgetEditor(IdeEditor* editor) { hintViews_.erase(editor->textView()); }

bool EditorServices::eventFilter(QObject* watched, QEvent* event)
{
    // Only moves over a watched view that map to a buffer position produce a hint, and the event
    // is always passed on to the base filter, so the view still receives it.
    if (event->type() == QEvent::MouseMove) {
        auto it = hintViews_.find(watched);
        if (it != hintViews_.end()) {
            auto* me = static_cast<QMouseEvent*>(event);
            int row = 0, col = 0;
            QPoint p = me->position().toPoint();
            if (it->second->bufferPosAt(p.x(), p.y(), row, col))
                EditorHint(it->second, row, col, me->globalPosition().toPoint());
        }
    }
    return QObject::eventFilter(watched, event);
}

std::string EditorServices::EditorHint(IdeEditor* editor, int row, int column, const QPoint& globalPos)
{
    THinter& hint = ctx_.help->hinter();
    const std::string line = editor->line(row);
    // A position inside a comment yields no word, so comments never show hints and the remembered
    // words are cleared as for blank space.
    const std::string word = InsideComment(line, column) ? std::string() : WordAt(line, column);
    if (word.empty()) {
        hint.hideHint();
        lastIntrinsicWord_.clear();
        lastVariableWord_.clear();
        return {};
    }
    // The same identifier keeps its hint; it is not shown again.
    if (word == lastIntrinsicWord_ || word == lastVariableWord_)
        return hint.isVisible() ? hint.text().toStdString() : std::string();
    // Both remembered words are set before the lookup, so a word that found no hint is not looked
    // up again until the pointer moves to another word or to blank space.
    lastIntrinsicWord_ = word;
    lastVariableWord_ = word;
    std::string text = IntrinsicHint(word);
    if (text.empty()) {
        IdeEngine::SymbolInfo si;
        // The main editor is looked up under the name "Main", the name the engine's lookupSymbol
        // treats apart from include files; other editors use their file name.
        std::string file = editor == ctx_.docs->SourceEdit ? std::string("Main") : editor->fileName();
        if (ctx_.engine->lookupSymbol(file, row, word, si)) {
            // The hint names the declaring file and line as file(line); variables also show their
            // kind, procedures do not.
            std::string where = FileNameOnly(si.where.Filename) + "(" + std::to_string(si.where.Line) + ")";
            text = si.isVariable ? "var " + si.name + ": " + SymbolKindText(si.symType) + " " + where
                                 : "proc " + si.name + " " + where;
        }
    }
    if (text.empty()) {
        hint.hideHint();
        return {};
    }
    // The hint is placed 20 pixels below the pointer so it does not cover the word under it.
    hint.showHint(q(text), globalPos + QPoint(0, 20));
    return text;
}

// Looks up the word at the caret in the scope of the caret row and shows its declaration; an empty
// word or a failed lookup only hides any hint.
void EditorServices::FindDeclaration(IdeEditor* editor)
{
    DocumentsController& docs = *ctx_.docs;
    std::string word = editor->wordAtCursor();
    ctx_.help->hideHint();
    IdeEngine::SymbolInfo si;
    std::string file = editor == docs.SourceEdit ? std::string("Main") : editor->fileName();
    if (word.empty() || !ctx_.engine->lookupSymbol(file, editor->cursorRow(), word, si))
        return;
    const std::string& decl = si.where.Filename;
    const std::string mainFile = docs.SourceEdit->fileName();
    // A declaration counts as the main file when the engine reports "Main" or when its canonical
    // path equals the main editor's file. Otherwise the file is found among, or opened in, the
    // auxiliary editors. An unsaved main file has no name, so only "Main" matches it.
    const bool inMain = decl == "Main" || (!mainFile.empty() && CanonicalPath(decl) == CanonicalPath(mainFile));
    docs.ShowSourceLine(inMain ? docs.SourceEdit : docs.FindOrCreateEditor(decl), si.where.Line, si.where.Column);
}

void EditorServices::LookupIntrinsic()
{
    // With no active editor, the empty word leads HelpService to the full intrinsics list.
    IdeEditor* e = ctx_.docs->GetActiveEditor();
    ctx_.help->lookupIntrinsic(e ? e->wordAtCursor() : std::string());
}

void EditorServices::HelpKey()
{
    QWidget* f = QApplication::focusWidget();
    IdeEditor* e = ctx_.docs->GetActiveEditor();
    // The caret's intrinsic is looked up only when keyboard focus is in the active editor or a
    // widget inside it and the console is not shown; anywhere else F1 opens the contents page.
    if (e && f && (f == e->widget() || e->widget()->isAncestorOf(f)) && !ctx_.consoleShown())
        LookupIntrinsic();
    else
        ctx_.help->showContents();
}

void EditorServices::ExternalEditorClick()
{
    IdeEditor* source = ctx_.docs->SourceEdit;
    const std::string file = source->fileName();
    // The external editor works on the main editor's file on disk, so an unnamed buffer cannot be
    // edited outside.
    if (file.empty()) {
        uiServices().messageBox("No File To Edit.", ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return;
    }
    // The wait loop below processes events, so this command can be invoked again while an editor
    // is still open; this flag refuses that.
    if (editorWait_) {
        uiServices().messageBox("The external editor is still open.", ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return;
    }
    // Yes saves first, No leaves the unsaved changes out of the file the external editor sees, and
    // Cancel or a failed save stops the command.
    if (source->modified()) {
        MsgAnswer a = uiServices().messageBox(MsgSaveSourceChanges, "Confirm", MsgKind::Confirmation,
                                              MsgButtons::YesNoCancel);
        if (a == MsgAnswer::Cancel)
            return;
        if (a == MsgAnswer::Yes && !source->saveCommand())
            return;
    }
    const std::string editorPath = ctx_.settings->Settings.EditorPath;
    if (editorPath.empty()) {
        uiServices().messageBox("Editor Not Configured.", ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return;
    }
    const int row = source->cursorRow();
    const int column = source->cursorColumn();
    std::vector<std::string> cmd = ExternalEditorCommand(editorPath, file, row + 1);
    // An empty command means the setting could not be split into a program and its arguments.
    if (cmd.empty()) {
        uiServices().messageBox("The editor setting cannot be read as a command: " + editorPath, ProgramTitle,
                                MsgKind::Warning, MsgButtons::Ok);
        return;
    }
    // The stamp taken before the start is compared with one taken after the editor ends, to decide
    // whether to offer a reload.
    const FileStamp before = StampOf(file);
    // Started detached, so closing the IDE never takes the user's editor with it.
    QStringList args;
    // cmd[0] is the program; the remaining entries become its arguments.
    for (std::size_t i = 1; i < cmd.size(); ++i)
        args << q(cmd[i]);
    qint64 pid = 0;
    // A pid of zero or less counts as a failed start, because the wait below needs a real pid to
    // poll.
    if (!QProcess::startDetached(q(cmd[0]), args, QString(), &pid) || pid <= 0) {
        uiServices().messageBox("Cannot start the external editor: " + cmd[0], ProgramTitle, MsgKind::Warning,
                                MsgButtons::Ok);
        return;
    }
    editorWait_ = true;
    // The abort flag is reset for each new wait, so an earlier abort cannot end this one.
    abortEditorWait_ = false;
    // The main editor stays read-only for the whole wait and becomes editable again whether the
    // wait ended or was aborted.
    source->setEditable(false);
    // Each pass handles pending events for up to 50 ms and then sleeps 20 ms, so the window stays
    // responsive and abortEditorWait, called while the window closes, can end the wait.
    while (processAlive(pid) && !abortEditorWait_) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    // The flag is read before editorWait_ is cleared. abortEditorWait copies editorWait_, so a
    // call made when no wait is running leaves the flag false.
    const bool aborted = abortEditorWait_;
    editorWait_ = false;
    source->setEditable(true);
    if (aborted)
        return; // the window is closing: nothing is reloaded
    const FileStamp after = StampOf(file);
    if (after == before)
        return;
    // A file removed by the external editor is not reloaded; the buffer keeps its text.
    if (!after.exists) {
        uiServices().messageBox(FileNameOnly(file) + " no longer exists; the text in the editor is kept.",
                                ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return;
    }
    if (uiServices().messageBox("File has changed.\r\nWould you like to Reload?.", "Confirm", MsgKind::Confirmation,
                                MsgButtons::YesNo) == MsgAnswer::No)
        return;
    // After a successful reload the caret goes back to the row and column it had before the editor
    // started.
    if (source->openFile(file))
        source->setCursor(row, column);
}

void EditorServices::externalTool(bool terminal)
{
    // Both tools start detached in the folder uiServices().startingPoint returns for an empty
    // argument.
    std::string cwd = uiServices().startingPoint("");
    bool ok;
    // Terminals are tried in order: $TERMINAL when set, then x-terminal-emulator, then xterm. The
    // loop stops at the first one that starts.
    if (terminal) {
        QString term = qEnvironmentVariable("TERMINAL");
        QStringList candidates;
        if (!term.isEmpty())
            candidates << term;
        candidates << "x-terminal-emulator" << "xterm";
        ok = false;
        for (const QString& c : candidates)
            if ((ok = QProcess::startDetached(c, {}, q(cwd))))
                break;
    } else {
        // xdg-open on a folder opens it in the desktop's default file manager.
        ok = QProcess::startDetached("xdg-open", {q(cwd)}, q(cwd));
    }
    if (!ok)
        uiServices().messageBox(terminal ? "Cannot start a terminal." : "Cannot start the file manager.",
                                ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
}

void EditorServices::DisplayFileProperties(IdeEditor* editor)
{
    // A null editor does nothing. The details window is created once, on first use, as a child of
    // the main window, and is reused afterwards.
    if (!editor)
        return;
    if (!details_)
        details_ = new TDetailsDlg(ctx_.window);
    details_->ShowFile(editor->fileName());
    ToolWindowsController::present(details_);
}

} // namespace atov::ide
