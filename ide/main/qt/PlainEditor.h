/*
 * A QPlainTextEdit that is also an IdeEditor, so the IDE drives it through the interface while Qt
 * shows it as a widget. widget() and textView() hand out itself and its viewport. Editing commands
 * forward to the Qt base class, and setEditable is inverted into read-only. The file name and the
 * highlighted row are its only state beyond the document.
 */
#pragma once
// A plain text editor behind the IdeEditor interface, used where the full
// source editor widget is not built. Bytes are shown through code page 437.
#include "ide/main/qt/IdeEditor.h"

#include <QPlainTextEdit>

namespace atov::ide {

class PlainEditor : public QPlainTextEdit, public IdeEditor {
public:
    explicit PlainEditor(QWidget* parent = nullptr);

    QWidget* widget() override { return this; }
    std::string text() const override;
    void setText(const std::string& bytes) override;
    int lineCount() const override;
    std::string line(int row) const override;
    std::string fileName() const override { return fileName_; }
    bool modified() const override;
    void setModified(bool on) override;
    bool openFile(const std::string& path) override;
    bool openCommand(const std::string& folder) override;
    bool saveCommand() override;
    bool saveAsCommand() override;
    void newCommand() override;
    void setCursor(int row, int column) override;
    int cursorRow() const override;
    int cursorColumn() const override;
    void setHighlightRow(int row) override;
    std::string selectedText() const override;
    std::string wordAtCursor() const override;
    void insertText(const std::string& bytes) override;
    void selectInLine(int row, int from, int to) override;
    void undo() override { QPlainTextEdit::undo(); }
    void redo() override { QPlainTextEdit::redo(); }
    void cut() override { QPlainTextEdit::cut(); }
    void copy() override { QPlainTextEdit::copy(); }
    void paste() override { QPlainTextEdit::paste(); }
    void deleteSelection() override { textCursor().removeSelectedText(); }
    void selectAll() override { QPlainTextEdit::selectAll(); }
    void findCommand() override;
    void setEditable(bool on) override { QPlainTextEdit::setReadOnly(!on); }
    // The viewport is the area whose coordinates bufferPosAt takes.
    QWidget* textView() override { return viewport(); }
    bool bufferPosAt(int x, int y, int& row, int& column) override;

private:
    bool writeTo(const std::string& path);
    // Empty means untitled; saveCommand then asks for a name through saveAsCommand.
    std::string fileName_;
    // -1 means no highlighted row; setHighlightRow stores any value it is given.
    int highlight_ = -1;
};

} // namespace atov::ide
