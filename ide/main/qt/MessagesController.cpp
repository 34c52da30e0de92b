/*
 * Builds and drives the "Errors" panel. The constructor registers itself in the shared IdeContext,
 * which must already hold the settings. It links the TMessageList to the settings (error limit,
 * enabled warnings) and to the view's refresh, loads the two search histories from the IDE ini
 * file, and builds the captioned panel with its MessageView. A double click and
 * showMessagesAfterCompile jump to an entry's source through the documents controller, and the
 * pop-up menu clears or copies entries. DoFindAll searches either the open editors, each wrapped
 * as a line source, or folders behind a progress window, then selects the first new hit.
 */
#include "ide/main/qt/MessagesController.h"

#include "ide/main/model/GlobalSearch.h"
#include "ide/main/qt/DocumentsController.h"
#include "ide/main/qt/EditorTabs.h"
#include "ide/main/qt/FindAllDialog.h"
#include "ide/main/qt/IdeContext.h"
#include "ide/main/qt/MessageView.h"
#include "ide/main/qt/SettingsController.h"
#include "platform/CodePage.h"
#include "platform/UiServices.h"
#include "platform/qt/QtUiServices.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <memory>

namespace atov::ide {

namespace {
// Adapts an open IdeEditor to the search's line source. It holds the editor pointer without owning
// it, so it lives only for one search.
class EditorLines : public SearchLineSource {
public:
    EditorLines(IdeEditor* e, bool main) : e_(e), main_(main) {}
    std::string fileName() const override { return e_->fileName(); }
    bool isMain() const override { return main_; }
    int editorId() const override { return e_->EditorId; }
    int lineCount() const override { return e_->lineCount(); }
    std::string line(int i) const override { return e_->line(i); }

private:
    IdeEditor* e_;
    bool main_;
};
} // namespace

// With the window as parent, Qt deletes the controller together with the window.
MessagesController::MessagesController(IdeContext& context) : QObject(context.window), ctx_(context)
{
    ctx_.messages = this;
    SettingsController& s = *ctx_.settings;
    // MaxErrors is copied once here, while enabled warnings are looked up in the settings on each
    // call below, so later changes to them are seen.
    Messages.MaxErrors = s.Settings.MaxErrors;
    Messages.IsWarningEnabled = [this](int n) { return ctx_.settings->Settings.IsWarningEnabled(n); };
    // Any model change refreshes the view; the null check covers changes that come before the view
    // is built further down.
    Messages.OnChanged = [this] {
        if (MessageViewList)
            MessageViewList->refresh();
    };
    FindTargets = s.IdeIni.readList("FindTargets", "String");
    FindMasks = s.IdeIni.readList("FindMasks", "String");

    panel_ = new QWidget;
    auto* p2 = new QVBoxLayout(panel_);
    p2->setContentsMargins(2, 0, 2, 2);
    p2->setSpacing(0);
    p2->addWidget(new QLabel("Errors"));
    MessageViewList = new MessageView(Messages, panel_);
    MessageViewList->setObjectName("MessageView");
    MessageViewList->setContextMenuPolicy(Qt::CustomContextMenu);
    p2->addWidget(MessageViewList);
    connect(MessageViewList, &QListWidget::itemDoubleClicked, this, [this] { HandleMessageSelect(); });
    connect(MessageViewList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { showMenu(pos); });
}

void MessagesController::showMenu(const QPoint& pos)
{
    QMenu m;
    // In ClearMessages the first flag goes with search results and the second with compiler
    // messages, as these captions and DoFindAll pair them.
    m.addAction("Clear &Compiler Messages", this, [this] { Messages.ClearMessages(false, true); });
    m.addAction("Clear &Search Results", this, [this] { Messages.ClearMessages(true, false); });
    m.addAction("C&opy", this, [this] {
        int i = Messages.selected();
        if (i >= 0)
            clipboard().setText(cp437ToUtf8(Messages.at(i).Text));
    });
    m.addAction("Copy &All", this, [this] { clipboard().setText(cp437ToUtf8(Messages.CopyAll())); });
    // exec blocks until the menu closes, so the menu on the stack outlives its actions.
    m.exec(MessageViewList->mapToGlobal(pos));
}

void MessagesController::HandleMessageSelect()
{
    int i = MessageViewList->currentRow();
    // No selection, or a row the model no longer has, does nothing.
    if (i < 0 || i >= Messages.count())
        return;
    const TMessageItem& m = Messages.at(i);
    // Jumps to the entry's position in the editor the entry came from, identified by EditorId.
    ctx_.docs->SetEditorPosition(m.Info.Info, m.EditorId);
}

void MessagesController::showMessagesAfterCompile()
{
    // MessagePostCompile returns the row to select, or a negative value when none is to be shown.
    int sel = Messages.MessagePostCompile();
    MessageViewList->refresh();
    if (sel >= 0) {
        MessageViewList->setCurrentRow(sel);
        HandleMessageSelect();
    }
}

void MessagesController::addRuntimeMessage(const std::string& text)
{
    TMessageInfo m;
    m.MessageType = xmRuntime;
    m.Description = text;
    m.Info.Filename = "Main";
    Messages.IDEMessageHandler(m);
    // Its returned row is ignored, so nothing is selected and no jump happens.
    Messages.MessagePostCompile(); // shown, but the editor stays where it is
}

void MessagesController::DoFindAll()
{
    DocumentsController& docs = *ctx_.docs;
    IdeEditor* active = docs.GetActiveEditor();
    // The search text starts from the selection, then the word at the cursor, and is empty when no
    // editor is active.
    std::string initial = active ? active->selectedText() : std::string();
    if (initial.empty() && active)
        initial = active->wordAtCursor();
    if (FindMasks.empty())
        FindMasks.push_back(QCoreApplication::applicationDirPath().toStdString() + "/");
    FindAllDialog dlg(DialogParent(ctx_.window), FindTargets, FindMasks, initial);
    if (dlg.exec() != QDialog::Accepted)
        return;
    FindAllDialog::Result r = dlg.result();
    // Only old search hits are cleared; compiler messages stay, so before counts them and new hits
    // start at row before.
    Messages.ClearMessages(true, false);
    int before = Messages.count();
    // Both histories are updated and written to the ini file before the search runs.
    AddToHistory(FindTargets, r.text);
    if (r.inFolders)
        AddToHistory(FindMasks, r.path);
    IniFile& ini = ctx_.settings->IdeIni;
    ini.writeList("FindTargets", "String", FindTargets);
    ini.writeList("FindMasks", "String", FindMasks);
    ini.save();
    SearchOptions opt{r.text, r.caseSensitive, r.wholeWords};
    if (!r.inFolders) {
        // keep owns the adapters and must outlive SearchOpenEditors, which only gets raw pointers.
        // The adapter for docs.SourceEdit is marked as the main one.
        std::vector<std::unique_ptr<EditorLines>> keep;
        std::vector<const SearchLineSource*> sources;
        docs.forEachEditor([&](IdeEditor* e) { keep.push_back(std::make_unique<EditorLines>(e, e == docs.SourceEdit)); });
        for (auto& k : keep)
            sources.push_back(k.get());
        SearchOpenEditors(opt, sources, Messages);
    } else {
        SearchProgress progress(ctx_.window);
        FolderSearch search;
        FolderSearch::Callbacks cb;
        cb.progress = [&](const std::string& folder, const std::string& name, int files, int found) {
            progress.update(folder, name, files, found);
        };
        cb.warning = [](const std::string& w) {
            uiServices().messageBox(w, "Warning", MsgKind::Warning, MsgButtons::Ok);
        };
        // The progress window's abort sets the search's AbortFlag.
        progress.onAbort = [&search] { search.AbortFlag = true; };
        progress.show();
        // The file name of docs.SourceEdit is passed on, so SourceEdit must exist here.
        search.run(opt, r.path, r.subdirs, docs.SourceEdit->fileName(), Messages, cb);
        progress.hide();
    }
    // Only when hits were added: for example, 3 compiler messages and 5 hits give before = 3, so
    // row 3, the first hit, is selected, scrolled to the top and given focus.
    if (Messages.count() > before) {
        Messages.select(before);
        MessageViewList->refresh();
        MessageViewList->setCurrentRow(before);
        MessageViewList->scrollToItem(MessageViewList->item(before), QAbstractItemView::PositionAtTop);
        MessageViewList->setFocus();
    }
}

} // namespace atov::ide
