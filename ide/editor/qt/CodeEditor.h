#pragma once
// TCodeEditor: the composite source editor. A tool bar, the text view
// (TScrollEditor), the macro command line and a twelve-panel status bar, with
// the file commands, context menus and the find dialog.
#include "ide/editor/FileCommands.h"
#include "ide/editor/MacroHost.h"
#include "ide/editor/qt/ScrollEditor.h"

#include <QElapsedTimer>
#include <QKeySequence>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class QToolButton;

namespace atov {

class TFindDialog;

class TCodeEditor : public QWidget {
public:
    enum Panel {
        spStatus,
        spExpression,
        spCmd,
        spScoop,
        spScoopSize,
        spSearchCase,
        spSearchDirection,
        spOverwrite,
        spLine,
        spColumn,
        spModified,
        spCharHex,
        spCount
    };

    explicit TCodeEditor(QWidget* parent = nullptr);
    ~TCodeEditor() override;

    TScrollEditor* Editor() { return editor_; }
    TEditEngine& Engine() { return editor_->Engine(); }
    TScrollEditor* CmdEditor() { return cmdEditor_; }
    TMacroHost& Macros() { return *macros_; }
    // Replaces the macro host (a TMacroDecoder by default); takes ownership.
    void SetMacroHost(std::unique_ptr<TMacroHost> host);
    // Inside a window that keeps F1, F9 and Ctrl+F2 for itself: the previous
    // slot moves to Shift+F1, the location marker to Shift+F9 and the
    // register-to-clipboard key to Shift+Ctrl+F2 (those work everywhere).
    void SetWindowKeys(bool on);
    bool WindowKeys() const { return windowKeys_; }
    // A macro is on the call stack: the editor must not be deleted until it
    // has unwound. InterruptMacro asks it to stop (as Pause does).
    bool MacroRunning() const { return macros_->Running(); }
    void InterruptMacro() { macros_->Break(); }

    // ---- fields
    const std::string& CurrentFile() const { return files_.CurrentFile; }
    bool& FileChange() { return files_.FileChange; }
    // The settings file of the macro slots; "ConEdit" (nothing stored) until set.
    std::string IniFile = "ConEdit";
    std::function<void()> OnFileChange;
    std::function<void()> OnSaveAs;
    std::function<bool(QKeyEvent*)> OnEditKeyDown;
    std::function<bool(std::uint8_t)> OnEditKeyPress;
    // Right-click on the command button: help on editor macros (without a
    // handler the editor shows the page itself).
    std::function<void()> OnMacroHelp;
    void ShowMacroHelp();
    // The open and save choosers' settings (filter, folder, default name).
    FileDialogOptions& OpenDialog() { return files_.OpenDialog; }
    FileDialogOptions& SaveDialog() { return files_.SaveDialog; }
    QMenu* EditorMenu() { return editorMenu_; }
    QMenu* CmdMenu() { return cmdMenu_; }

    // ---- operations
    bool OpenFile(const std::string& name);
    bool OpenHandler();
    bool LoadSourceFile(const std::string& name);
    bool NewHandler();
    bool SaveHandler();
    bool SaveAsHandler();
    void FindExecuteHandler(); // shows the find dialog
    // Runs a search with the find dialog's settings (what its button does).
    bool FindNext(const std::string& text, bool down, bool wholeWord, bool matchCase);
    QAction* InsertMenuItem(int index, QMenu* menu, const QKeySequence& shortcut, std::function<void()> handler,
                            const QString& caption);
    QAction* AddMenuItem(QMenu* menu, const QString& caption, const QKeySequence& shortcut,
                         std::function<void()> handler);
    void Initialize();
    void Finalize();
    void Invalidate();
    // The control-key set of the text view (kmRUK by default; kmDefault is
    // the standard set with Home/End on the line) and of the command line.
    void SetKeyMapping(TKeyMapping mapping);
    // With the standard keys typing undoes by word (a setting; read by
    // SetKeyMapping). The classic set always undoes key by key.
    bool UndoByWordWhenStandard = true;

    // ---- status
    void RefreshStatus();
    QString PanelText(Panel panel) const;
    void SetStatusText(const std::string& text);
    QAction* SaveAction() { return saveAction_; }
    QAction* PasteAction() { return pasteAction_; }

private:
    void buildToolBar();
    void buildCommandLine();
    void buildStatusBar();
    void buildMenus();
    bool editKeyDown(QKeyEvent* e);
    bool editKeyPress(std::uint8_t code, QKeyEvent* e);
    bool cmdKeyPress(std::uint8_t code);
    void runCommandLine();
    void escapeToCommandLine();
    void wireMacros();
    void refreshWhileRunning();

    TScrollEditor* editor_ = nullptr;
    TScrollEditor* cmdEditor_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* pasteAction_ = nullptr;
    QMenu* editorMenu_ = nullptr;
    QMenu* cmdMenu_ = nullptr;
    std::array<QLabel*, spCount> panels_{};
    std::unique_ptr<TMacroHost> macros_;
    TEditorFiles files_;
    TFindDialog* findDialog_ = nullptr;
    std::string statusText_;
    std::string expressionText_;
    QToolButton* prevSlotButton_ = nullptr;
    QToolButton* runButton_ = nullptr;
    bool windowKeys_ = false;
    QElapsedTimer statusClock_;
};

} // namespace atov
