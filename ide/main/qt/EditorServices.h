#pragma once
// The editors' services: hints for intrinsics, variables and procedures,
// Find Declaration, the intrinsic look-up of F1, the external editor, the
// outside tools (file manager, terminal) and "File Details".
#include <QObject>
#include <QPoint>

#include <map>
#include <string>

namespace atov::ide {

struct IdeContext;
class IdeEditor;
class TDetailsDlg;

class EditorServices : public QObject {
public:
    explicit EditorServices(IdeContext& context);

    // Mouse moves over the editor's text show its hints (until forgotten).
    void watchEditor(IdeEditor* editor);
    void forgetEditor(IdeEditor* editor);
    // Editor hints for the word at (row, column): intrinsic first, then a
    // variable or procedure of the last compile. Returns the text shown ("" hidden).
    std::string EditorHint(IdeEditor* editor, int row, int column, const QPoint& globalPos);
    void FindDeclaration(IdeEditor* editor);
    void LookupIntrinsic();
    // Help > "Help" (F1): in an editor, the intrinsic at the caret first.
    void HelpKey();

    // Tools > "External Editor...": edit the main file outside, reload when it changed.
    void ExternalEditorClick();
    bool waitingForExternalEditor() const { return editorWait_; }
    // Closing the window ends the wait without reloading.
    void abortEditorWait() { abortEditorWait_ = editorWait_; }
    // The terminal or the file manager in the IDE's current folder.
    void externalTool(bool terminal);
    // "File Properties": the "File Details" window for the editor's file.
    void DisplayFileProperties(IdeEditor* editor);
    TDetailsDlg* FileDetails() const { return details_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IdeContext& ctx_;
    std::map<QObject*, IdeEditor*> hintViews_;
    std::string lastIntrinsicWord_, lastVariableWord_;
    bool editorWait_ = false;
    bool abortEditorWait_ = false;
    TDetailsDlg* details_ = nullptr;
};

} // namespace atov::ide
