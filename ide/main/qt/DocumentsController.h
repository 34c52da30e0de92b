#pragma once
// The open documents: the main editor and the auxiliary editors in their
// tabs, opening, saving and the save prompts, the tab pop-up and dragging
// tabs, the window caption, and moving the caret to a source position.
#include "ide/main/qt/IdeEditor.h"
#include "platform/UiServices.h"
#include "compiler/CodeMap.h"

#include <QObject>
#include <QPoint>

#include <functional>
#include <string>

class QTabWidget;
class QWidget;

namespace atov::ide {

struct IdeContext;

class DocumentsController : public QObject {
public:
    explicit DocumentsController(IdeContext& context);

    QTabWidget* EditorPageControl = nullptr;
    QWidget* MainPage = nullptr;
    IdeEditor* SourceEdit = nullptr;

    IdeEditor* GetActiveEditor();
    IdeEditor* mainEditor() { return SourceEdit; }
    // Every editor, the main one first, then the auxiliary ones in tab order.
    void forEachEditor(const std::function<void(IdeEditor*)>& fn);
    // Shows an editor's page and focuses its text (the one routine for that).
    void focusEditor(IdeEditor* editor);
    // Puts the editor's caret at (line, column), marks the line, shows and focuses it.
    void ShowSourceLine(IdeEditor* editor, int line, int column);
    // Shows the position; `editorId` (search hits) names the editor when set.
    void SetEditorPosition(const TSourceInfo& where, int editorId = 0);
    void ShowProgramTitle();
    // The main file's folder becomes the IDE's and the machine's current folder.
    void changeToMainFolder();

    IdeEditor* AddIncludeEditor(bool showPage, bool userOpen, const std::string& fileName);
    bool IsFileOpen(const std::string& fileName, IdeEditor*& editor);
    void ShowEditor(IdeEditor* editor);
    IdeEditor* ShowOrCreateEditor(const std::string& fileName);
    IdeEditor* FindOrCreateEditor(const std::string& fileName);
    int GetIncludeCount() const;
    void FinalizeIncludeFiles();
    IdeEditor* editorById(int id);
    bool OpenMainSource(const std::string& fileName);
    void OpenFileAtCursor(IdeEditor* editor);
    std::string GetFileAtCursor(IdeEditor* editor);
    void CloseTab(int index);
    // Asks every editor running a macro to stop; true when one was running.
    bool interruptMacros();
    // The tab pop-up's "Reopen In Auxiliary Editor" (main page active) and
    // "Reopen In Main Editor" (an auxiliary page active).
    void ReopenInAuxiliary();
    void ReopenInMain();
    // Drop of a dragged tab at a point of the tab row: the active page moves
    // to the place of the tab under the point; beside all tabs nothing happens.
    void DropActivePageAt(const QPoint& tabRowPos);

    MsgAnswer SaveByEditor(IdeEditor* editor);
    MsgAnswer HandleIncludeSave();
    MsgAnswer HandleSaveAll();
    // The gate of the commands that need a saved program.
    bool IsProgramReady();

    // Commands of the File, Edit and Search menus.
    void NewProgram();
    void openMainCommand();
    void openAuxiliaryCommand();
    void saveActive();
    void saveAsActive();
    void insertDeclaration(IdeEditor* editor);
    void findInActive();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupEditor(IdeEditor* editor, bool isMain);
    void onMainFileChange();
    void onAuxFileChange(IdeEditor* editor);
    void showTabMenu(const QPoint& pos);
    int pageOf(IdeEditor* editor) const;

    IdeContext& ctx_;
    int nextEditorId_ = 1;
    bool tabDrag_ = false;
    QPoint tabDragStart_;
};

} // namespace atov::ide
