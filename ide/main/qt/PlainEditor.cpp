/*
 * Implements IdeEditor over QPlainTextEdit. Callers work in code page 437 bytes; toQ and fromQ
 * convert at each boundary, so line, text and selectedText return code-page bytes. Files load
 * whole and save through an atomic write. Carriage returns are dropped on input and lines are
 * joined with CR LF on output. The file commands report failures in message boxes from uiServices,
 * and call OnFileChange and OnSaveAs after the file name changes. Rows and columns are zero-based
 * block numbers and positions within a block.
 */
#include "ide/main/qt/PlainEditor.h"

#include "ide/main/model/GlobalSearch.h"
#include "ide/main/model/IdeText.h"
#include "platform/CodePage.h"
#include "platform/Settings.h"
#include "platform/UiServices.h"

#include <QFontDatabase>
#include <QInputDialog>
#include <QTextBlock>

namespace atov::ide {

namespace {
QString toQ(const std::string& bytes) { return QString::fromStdString(cp437ToUtf8(bytes)); }
std::string fromQ(const QString& s) { return utf8ToCp437(s.toStdString()); }
} // namespace

PlainEditor::PlainEditor(QWidget* parent) : QPlainTextEdit(parent)
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab stops fall every eight space widths of the fixed font.
    setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 8);
}

std::string PlainEditor::text() const
{
    // Lines joined by CR LF, as the source editor hands its text on.
    std::string out;
    for (int i = 0, n = lineCount(); i < n; ++i) {
        if (i)
            out += "\r\n";
        out += line(i);
    }
    return out;
}

void PlainEditor::setText(const std::string& bytes)
{
    // Every CR is removed, not only those before LF, so the document is split on LF alone.
    std::string clean;
    clean.reserve(bytes.size());
    for (char c : bytes)
        if (c != '\r')
            clean += c;
    setPlainText(toQ(clean));
}

int PlainEditor::lineCount() const { return document()->blockCount(); }

std::string PlainEditor::line(int row) const { return fromQ(document()->findBlockByNumber(row).text()); }

bool PlainEditor::modified() const { return document()->isModified(); }

void PlainEditor::setModified(bool on) { document()->setModified(on); }

bool PlainEditor::openFile(const std::string& path)
{
    std::string data, err;
    if (!readWholeFile(path, data, &err)) {
        uiServices().messageBox("Cannot open: " + path + "\n" + err, "Open", MsgKind::Error, MsgButtons::Ok);
        return false;
    }
    setText(data);
    // The name is adopted only after the read succeeded, in canonical form.
    fileName_ = CanonicalPath(path);
    setModified(false);
    if (OnFileChange)
        OnFileChange();
    return true;
}

bool PlainEditor::openCommand(const std::string& folder)
{
    // Unsaved changes: Cancel stops, Yes saves and stops if that save fails, and No discards them.
    if (modified()) {
        auto a = uiServices().messageBox(SaveByEditorPrompt(fileName_.empty() ? "Untitled" : fileName_),
                                         "Confirm", MsgKind::Confirmation, MsgButtons::YesNoCancel);
        if (a == MsgAnswer::Cancel)
            return false;
        if (a == MsgAnswer::Yes && !saveCommand())
            return false;
    }
    FileDialogOptions o;
    o.folder = folder;
    o.filter = "tov Source|*.tov|Any File (*.*)|*.*";
    o.defaultExt = "tov";
    auto name = uiServices().chooseOpenFile(o);
    if (!name)
        return false;
    return openFile(*name);
}

bool PlainEditor::writeTo(const std::string& path)
{
    std::string err;
    if (!writeFileAtomic(path, text(), &err)) {
        uiServices().messageBox("Cannot save: " + path + "\n" + err, "Save", MsgKind::Error, MsgButtons::Ok);
        return false;
    }
    // The modified flag is cleared only after a successful write; callers set the file name.
    setModified(false);
    return true;
}

bool PlainEditor::saveCommand()
{
    if (fileName_.empty())
        return saveAsCommand();
    return writeTo(fileName_);
}

bool PlainEditor::saveAsCommand()
{
    FileDialogOptions o;
    o.folder = ".";
    o.fileName = fileName_.empty() ? "Test.tov" : fileName_;
    o.filter = "tov Source|*.tov|Any File (*.*)|*.*";
    o.defaultExt = "tov";
    auto name = uiServices().chooseSaveFile(o);
    // The write happens before the new name is adopted, so a failed write keeps the old name and
    // calls neither callback.
    if (!name || !writeTo(*name))
        return false;
    fileName_ = CanonicalPath(*name);
    if (OnFileChange)
        OnFileChange();
    if (OnSaveAs)
        OnSaveAs();
    return true;
}

void PlainEditor::newCommand()
{
    clear();
    fileName_.clear();
    setModified(false);
    if (OnFileChange)
        OnFileChange();
}

void PlainEditor::setCursor(int row, int column)
{
    QTextBlock b = document()->findBlockByNumber(row);
    if (!b.isValid())
        b = document()->lastBlock();
    QTextCursor c(b);
    // A row that does not exist falls back to the last block. The column is capped at the end of
    // the line: a block's length counts its separator, so for "abc" the length is 4 and a column
    // of 10 moves 3.
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, std::min(column, b.length() - 1));
    setTextCursor(c);
    centerCursor();
}

int PlainEditor::cursorRow() const { return textCursor().blockNumber(); }

int PlainEditor::cursorColumn() const { return textCursor().positionInBlock(); }

void PlainEditor::setHighlightRow(int row)
{
    highlight_ = row;
    QList<QTextEdit::ExtraSelection> sel;
    QTextBlock b = document()->findBlockByNumber(row);
    // A negative row, or one past the end, clears the highlight; highlight_ stores the row in
    // either case.
    if (row >= 0 && b.isValid()) {
        QTextEdit::ExtraSelection s;
        s.format.setBackground(QColor(0, 0, 128));
        s.format.setForeground(Qt::white);
        s.format.setProperty(QTextFormat::FullWidthSelection, true);
        s.cursor = QTextCursor(b);
        sel.append(s);
    }
    setExtraSelections(sel);
}

std::string PlainEditor::selectedText() const
{
    // Qt marks line breaks in a selection as U+2029; they become LF before the conversion to
    // bytes.
    return fromQ(textCursor().selectedText().replace(QChar(0x2029), QLatin1Char('\n')));
}

std::string PlainEditor::wordAtCursor() const
{
    std::string ln = line(cursorRow());
    std::size_t col = static_cast<std::size_t>(cursorColumn());
    if (col > ln.size())
        col = ln.size();
    std::size_t b = col, e = col;
    // Scans outward from the cursor over IsWordChar characters, so a cursor just after a word
    // still finds it, and a cursor between non-word characters gives "".
    while (b > 0 && IsWordChar(static_cast<unsigned char>(ln[b - 1])))
        --b;
    while (e < ln.size() && IsWordChar(static_cast<unsigned char>(ln[e])))
        ++e;
    return ln.substr(b, e - b);
}

void PlainEditor::insertText(const std::string& bytes) { textCursor().insertText(toQ(bytes)); }

void PlainEditor::selectInLine(int row, int from, int to)
{
    QTextBlock b = document()->findBlockByNumber(row);
    if (!b.isValid())
        return;
    QTextCursor c(b);
    // from becomes the anchor and to the cursor, both as offsets into the block.
    c.setPosition(b.position() + from);
    c.setPosition(b.position() + to, QTextCursor::KeepAnchor);
    setTextCursor(c);
}

bool PlainEditor::bufferPosAt(int x, int y, int& row, int& column)
{
    QTextCursor c = cursorForPosition(QPoint(x, y));
    row = c.blockNumber();
    column = c.positionInBlock();
    // Any point maps to the nearest text position, so this always reports success.
    return true;
}

void PlainEditor::findCommand()
{
    bool ok = false;
    QString what = QInputDialog::getText(this, "Find", "Text to find:", QLineEdit::Normal,
                                         toQ(selectedText().empty() ? wordAtCursor() : selectedText()), &ok);
    if (ok && !what.isEmpty() && !find(what))
        uiServices().messageBox("Search string not found.", "Find", MsgKind::Information, MsgButtons::Ok);
}

} // namespace atov::ide
