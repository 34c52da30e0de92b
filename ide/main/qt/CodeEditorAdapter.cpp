// The source editor (TCodeEditor) behind the IdeEditor interface.
#include "ide/main/qt/IdeEditor.h"

#include "ide/editor/qt/CodeEditor.h"
#include "ide/editor/qt/SourceAssist.h"
#include "ide/main/model/IdeSettings.h"
#include "platform/Settings.h"
#include "platform/UiServices.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QMenu>

namespace atov::ide {

namespace {

// Adapts the code editor to the IDE's editor interface. Both bases declare the same handler names,
// so the constructor bridges each editor callback to the interface's one of the same name.
class CodeEditorAdapter : public TCodeEditor, public IdeEditor {
public:
    explicit CodeEditorAdapter(QWidget* parent) : TCodeEditor(parent)
    {
        SetWindowKeys(true); // F1, F9 and Ctrl+F2 belong to the window
        // Each bridge looks up the interface handler when it fires, so a handler assigned after
        // construction still works; an unset one does nothing.
        TCodeEditor::OnMacroHelp = [this] {
            if (IdeEditor::OnMacroHelp)
                IdeEditor::OnMacroHelp();
        };
        TCodeEditor::OnFileChange = [this] {
            if (IdeEditor::OnFileChange)
                IdeEditor::OnFileChange();
        };
        TCodeEditor::OnSaveAs = [this] {
            if (IdeEditor::OnSaveAs)
                IdeEditor::OnSaveAs();
        };
        assist_ = new TSourceAssist(Editor());
        // Checking while typing stays off until both `setSourceChecking` and the loaded settings
        // allow it.
        assist_->SetCheckWhileTyping(false);
        // These are queried when the assistant needs them, so they always see the current file,
        // folder and settings.
        assist_->FilePath = [this] { return CurrentFile(); };
        assist_->BaseFolder = [] { return uiServices().currentFolder(); };
        assist_->Options = [this] { return serviceOptions(); };
    }

    QWidget* widget() override { return this; }
    std::string text() const override { return engine().GetText(); }
    void setText(const std::string& bytes) override
    {
        Engine().SetText(bytes);
        refresh();
    }
    int lineCount() const override { return engine().Buffer().Count(); }
    std::string line(int row) const override
    {
        // A row outside the buffer gives an empty string instead of reaching the buffer.
        return row >= 0 && row < lineCount() ? engine().Buffer().Line(row) : std::string();
    }
    bool isEmpty() const override { return engine().Buffer().Empty(); }
    std::string fileName() const override { return CurrentFile(); }
    bool modified() const override { return engine().IsModified; }
    void setModified(bool on) override
    {
        Engine().IsModified = on;
        RefreshStatus();
    }
    bool openFile(const std::string& path) override { return OpenFile(path); }
    // The path is ignored; opening goes through the editor's own open handler.
    bool openCommand(const std::string&) override { return OpenHandler(); }
    bool saveCommand() override { return SaveHandler(); }
    bool saveAsCommand() override { return SaveAsHandler(); }
    void newCommand() override { NewHandler(); }
    void setCursor(int row, int column) override
    {
        // The buffer point takes the column as X and the row as Y, so the arguments swap order
        // here.
        Engine().SetCursorPosition(TPointE{column, row});
        Engine().ScrollToCaret();
        refresh();
    }
    int cursorRow() const override { return engine().Position().Y; }
    int cursorColumn() const override { return engine().Position().X; }
    void setHighlightRow(int row) override
    {
        Engine().SetHighlightRow(row);
        refresh();
    }
    std::string selectedText() const override
    {
        return engine().HasSelection() ? engine().GetHighlightedText() : std::string();
    }
    std::string wordAtCursor() const override { return engine().GetNearestWord(); }
    void insertText(const std::string& bytes) override
    {
        Engine().InsertString(bytes);
        refresh();
    }
    void selectInLine(int row, int from, int to) override
    {
        Engine().Select(TPointE{from, row}, TPointE{to, row});
        refresh();
    }
    // The comma operator runs the edit and then the repaint in one statement.
    void undo() override { Engine().Undo(), refresh(); }
    void redo() override { Engine().Redo(), refresh(); }
    void cut() override { Engine().CutToClipboard(), refresh(); }
    void copy() override { Engine().CopyToClipBoard(); }
    void paste() override { Engine().PasteFromClipboard(), refresh(); }
    void deleteSelection() override { Engine().DeleteHighlighted(), refresh(); }
    void selectAll() override { Engine().SelectAll(), refresh(); }
    void findCommand() override { FindExecuteHandler(); }
    void setSettingsFile(const std::string& path) override
    {
        TCodeEditor::IniFile = path;
        Initialize();
    }
    void finalize() override { Finalize(); }
    bool busy() const override { return MacroRunning(); }
    void interrupt() override { InterruptMacro(); }
    void setEditable(bool on) override
    {
        Engine().ReadOnly = !on;
        RefreshStatus();
    }
    void addContextItem(bool top, const QString& caption, const QKeySequence& key,
                        std::function<void()> handler) override
    {
        // `topIndex_` counts what has been placed at the top, so top items keep their call order:
        // the first goes to 0, the next to 1, and so on, ahead of the menu's own items.
        if (top)
            InsertMenuItem(topIndex_++, EditorMenu(), key, std::move(handler), caption);
        else
            AddMenuItem(EditorMenu(), caption, key, std::move(handler));
    }
    void addContextSeparator(bool top) override
    {
        QMenu* m = EditorMenu();
        if (top) {
            const auto actions = m->actions();
            auto* sep = new QAction(m);
            sep->setSeparator(true);
            // When the top position is past the menu's end, the separator is appended; either way
            // it takes one top slot.
            if (topIndex_ < actions.size())
                m->insertAction(actions[topIndex_], sep);
            else
                m->addAction(sep);
            ++topIndex_;
        } else {
            m->addSeparator();
        }
    }
    void applySettings(const atov::IniFile& ini) override
    {
        ApplyEditorSettings(ini, *Editor());
        settings_.load(ini);
        // The setting is kept separately because undo by word applies only under the default key
        // mapping. Under the other mapping it is off regardless of the setting.
        UndoByWordWhenStandard = settings_.Editor.UndoByWord;
        Engine().UndoByWord = engine().KeyMapping == kmDefault && UndoByWordWhenStandard;
        assist_->SetColouring(settings_.Editor.SyntaxColouring);
        assist_->SetColors(settings_.Editor.SyntaxColors);
        // Re-evaluated here and in `setSourceChecking`, so whichever changes last still needs the
        // other to be on.
        assist_->SetCheckWhileTyping(checking_ && settings_.Editor.CheckWhileTyping);
        RefreshStatus();
    }
    void setSourceChecking(bool on) override
    {
        checking_ = on;
        assist_->SetCheckWhileTyping(checking_ && settings_.Editor.CheckWhileTyping);
    }
    void setKeyMapping(bool standard) override { SetKeyMapping(standard ? kmDefault : kmRUK); }
    QWidget* textView() override { return Editor()->viewport(); }
    bool bufferPosAt(int x, int y, int& row, int& column) override
    {
        TPointE p = Editor()->ScreenToBufferPos(x, y);
        row = p.Y;
        column = p.X;
        // Always reports success; every screen point maps to some buffer position.
        return true;
    }

private:
    // Where a compile of the text finds its includes, as F9's compile does.
    language::ServiceOptions serviceOptions() const
    {
        // Unlike an F9 compile, an unreadable library file is skipped silently here. Path entries
        // are passed as library folders instead of being read.
        language::ServiceOptions o;
        o.AutoIntrinsics = settings_.AutoIntrinsics;
        o.PrototypeIntrinsics = settings_.PrototypeIntrinsics;
        for (const TLibEntry& e : settings_.Library) {
            if (!e.Enabled)
                continue;
            if (e.LibType == ltPath) {
                o.Libraries.push_back({e.Path, {true, atov::ltPath}});
            } else {
                std::string text;
                if (readWholeFile(e.Path, text))
                    o.LibraryFiles.push_back({text, e.Path});
            }
        }
        // Warnings are numbered 1 to `WarningCount` inclusive; only the disabled ones are listed.
        for (int n = 1; n <= WarningCount; ++n)
            if (!settings_.IsWarningEnabled(n))
                o.HiddenWarnings.push_back(n);
        return o;
    }

    using TPointE = atov::TPoint;
    // `Engine()` has only a non-const form, so the const getters reach it through this cast and
    // only read.
    const TEditEngine& engine() const { return const_cast<CodeEditorAdapter*>(this)->Engine(); }
    void refresh() { Invalidate(); }
    int topIndex_ = 0;
    TSourceAssist* assist_ = nullptr; // owned by the view
    IdeSettings settings_;
    bool checking_ = false;
};

} // namespace

// Callers see only the interface, and the adapter type stays private to this file.
IdeEditor* createIdeEditor(QWidget* parent) { return new CodeEditorAdapter(parent); }

} // namespace atov::ide
