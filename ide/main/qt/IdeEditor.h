#pragma once
// What the main window needs from a source editor. The window talks to its
// editors only through this, so it works with the full source editor and,
// where that is not built, with the plain fallback editor.
#include <functional>
#include <string>

#include <QKeySequence>
#include <QString>

class QWidget;

namespace atov {
class IniFile;
}

namespace atov::ide {

class IdeEditor {
public:
    virtual ~IdeEditor() = default;
    virtual QWidget* widget() = 0;

    // The buffer as bytes (code page 437), lines joined by LF.
    virtual std::string text() const = 0;
    virtual void setText(const std::string& bytes) = 0;
    virtual int lineCount() const = 0;
    virtual std::string line(int row) const = 0;
    virtual bool isEmpty() const { return text().empty(); }

    virtual std::string fileName() const = 0;
    virtual bool modified() const = 0;
    virtual void setModified(bool on) = 0;

    // File commands. Each reports its own failures; false when nothing happened.
    virtual bool openFile(const std::string& path) = 0; // load a named file
    virtual bool openCommand(const std::string& folder) = 0; // ask for a file (offers to save first)
    virtual bool saveCommand() = 0;   // Save (asks for a name when there is none)
    virtual bool saveAsCommand() = 0; // Save As
    virtual void newCommand() = 0;    // empty, unnamed buffer

    // Cursor and the highlighted ("execute") row.
    virtual void setCursor(int row, int column) = 0;
    virtual int cursorRow() const = 0;
    virtual int cursorColumn() const = 0;
    virtual void setHighlightRow(int row) = 0;
    virtual std::string selectedText() const = 0;
    virtual std::string wordAtCursor() const = 0;
    virtual void insertText(const std::string& bytes) = 0; // at the cursor
    virtual void selectInLine(int row, int from, int to) = 0;

    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual void cut() = 0;
    virtual void copy() = 0;
    virtual void paste() = 0;
    virtual void deleteSelection() = 0;
    virtual void selectAll() = 0;
    virtual void findCommand() = 0;

    // The editor's own settings file (macro slots); read at once.
    virtual void setSettingsFile(const std::string&) {}
    // Writes the editor's own settings (at shut-down and when its tab closes).
    virtual void finalize() {}
    // A macro of the editor is on the call stack: the editor must not be
    // deleted before it has unwound. interrupt() asks it to end.
    virtual bool busy() const { return false; }
    virtual void interrupt() {}
    // An entry of the editor's context menu, at the top or at the bottom.
    virtual void addContextItem(bool /*top*/, const QString& /*caption*/, const QKeySequence& /*key*/,
                                std::function<void()> /*handler*/) {}
    // The appearance ("Screen" keys of the IDE settings: colours, font, caret,
    // shadow line, tab width).
    virtual void applySettings(const atov::IniFile& /*ini*/) {}
    // A separator in the editor's context menu, at the top or at the bottom.
    virtual void addContextSeparator(bool /*top*/) {}
    // The key mapping: the classic control-key set, or the standard keys
    // (Ctrl+Z/Y/A/X/C/V, Home/End on the line).
    virtual void setKeyMapping(bool /*standard*/) {}
    // Compile the text while it is edited and underline its messages (the
    // main file; an include file alone would not compile).
    virtual void setSourceChecking(bool /*on*/) {}
    // Editable or read-only (while an outside editor has the file).
    virtual void setEditable(bool on) = 0;
    // The widget that receives the mouse over the text (for hints).
    virtual QWidget* textView() { return widget(); }
    // Buffer row and column under a point of textView(); false when none.
    virtual bool bufferPosAt(int x, int y, int& row, int& column) = 0;

    // Raised after open, save as and new (the file name may have changed).
    std::function<void()> OnFileChange;
    // Raised after the text was written to its file (the file exists then).
    std::function<void()> OnSaveAs;
    std::function<void()> OnMacroHelp; // the help page on editor macros
    // Stable identity for search hits in unnamed editors.
    int EditorId = 0;
};

} // namespace atov::ide

namespace atov::ide {
// A new source editor (the full one when built, else the plain one).
IdeEditor* createIdeEditor(QWidget* parent);
}
