#pragma once
// The editing engine behind every source view: text, caret, selection, undo
// and redo, key maps, search, tab layout, files and the viewport. It knows no
// toolkit; TScrollEditor (ide/editor/qt/) paints it and feeds it keys and mouse.
#include "ide/editor/EditBuffer.h"
#include "ide/editor/KeyMap.h"
#include "ide/editor/ListSearcher.h"
#include "ide/editor/RowMarks.h"
#include "ide/editor/UndoControl.h"

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>

namespace atov {

// Keys the view handles on key-down (not through the control-key set).
enum TEditKey {
    ekLeft,
    ekRight,
    ekUp,
    ekDown,
    ekPageUp,
    ekPageDown,
    ekHome,
    ekEnd,
    ekInsert,
    ekDelete,
    ekWordSearchBack,    // Ctrl+F9
    ekWordSearchForward, // Ctrl+F10
    ekNullChar,          // Ctrl+Shift+2: code 0 through the control-key set
    ekTextStart,         // Ctrl+Home: start of the whole text
    ekTextEnd,           // Ctrl+End: end of the whole text
    ekWordBack,          // Ctrl+Left: start of the word before the caret
    ekWordForward,       // Ctrl+Right: start of the next word
};

// The selection: a stream from one position to another, or (ColumnMarking)
// the rectangle of columns they span.
struct THighLight {
    TPoint Anchor;
    TPoint End;
    bool Active = false;
    bool NonDelete = false; // made by a search: drawn in the non-delete colours, typing keeps the text
    bool Column = false;
    TPoint Start() const { return End < Anchor ? End : Anchor; }
    TPoint Finish() const { return End < Anchor ? Anchor : End; }
};

class TEditEngine {
public:
    TEditEngine();

    // ---- settings
    TKeyMapping KeyMapping = kmDefault;
    TEditorStyle EditorStyle = esMultiLine;
    bool ReadOnly = false;
    bool Overwrite = false;
    bool ShowAll = false;
    bool AppendEOF = false;
    bool MarkHyphenated = false;
    // Home and End go to the start and end of the caret's line instead of the
    // whole text (the standard key mapping); Ctrl+Home and Ctrl+End still do.
    bool LineHomeEnd = false;
    // A caret key without Shift ends the selection even where the caret
    // cannot move, and Left and Right go to the selection's start and end
    // (the standard key mapping). Otherwise such a key keeps the selection
    // when the caret is already at the start or end of the text.
    bool CollapseOnMove = false;
    // Typed characters of one word and the blanks after it undo as one step
    // (the standard key mapping); off, every typed character is a step.
    bool UndoByWord = false;
    bool UseTabStops = true;
    int SpacesPerTab = 8;
    bool ColumnMarking = false; // new selections are column blocks
    int HighlightRow = -1;
    std::string Filename;
    bool IsModified = false;
    TRUKError Error = reNone;

    // ---- events
    std::function<void()> OnChange;              // text, caret or selection changed
    // Caret sweeps for the macro register: a sweep that ends before its start
    // is scScoop, one that ends after it scUnScoop; it is reported before any
    // text in it is deleted. Commands that insert or restructure text, and a
    // mouse press, report scAbort (with from == to == the caret).
    std::function<void(TScoopCommand, TPoint from, TPoint to)> OnScoopEvent;
    // While on, caret moves select the range they sweep.
    bool MoveMarking = false;

    // ---- state
    const TEditBuffer& Buffer() const { return buf_; }
    TPoint Position() const { return caret_; }
    const THighLight& Marker() const { return sel_; }
    bool HasSelection() const { return sel_.Active && !(sel_.Anchor == sel_.End); }
    TRowMarks RowMarks;
    TListSearcher Searcher;
    const TUndoControl& UndoRing() const { return undo_; }
    const TUndoControl& RedoRing() const { return redo_; }

    // ---- viewport (rows and visual columns)
    int TopRow = 0;
    int LeftCol = 0;
    void SetViewSize(int rows, int cols);
    int VisibleRows() const { return rows_; }
    int VisibleCols() const { return cols_; }
    void ScrollBy(int lines);     // the view only; the caret stays
    void ScrollToCaret();

    // ---- text
    std::string GetText() const { return buf_.TextForm(); }
    void SetText(std::string_view text);   // one undo step; also in read-only views
    void ClearBuffer();                    // empty text, both undo rings cleared
    bool LoadFromBytes(std::string_view data);
    bool LoadFromFile(const std::string& name, std::string* error = nullptr);
    // Writes the text (see TEditBuffer::FileBytes) atomically. On success sets
    // Filename and clears IsModified.
    bool SaveToFile(const std::string& name, std::string* error = nullptr);

    // ---- editing (one undo step each)
    void InsertString(std::string_view text);
    void InsertChar(std::uint8_t c);
    void DeleteBack();
    void DeleteForward();
    bool DeleteHighlighted();
    void InsertColumnBlock(std::string_view text);
    void Reindent();
    void FlipCase();
    void DeleteWordBack();
    void DeleteToLineStart();
    void DeleteToLineEnd();

    // Keys: key-down keys, and typed characters through the key map.
    bool KeyDown(TEditKey key, bool shift = false);
    void KeyPress(std::uint8_t code, bool shift = false);
    bool LiteralPending() const { return literal_; }
    // Runs one command of a control-key set, whatever KeyMapping says (macros
    // use their own set).
    void Execute(TEditCommand cmd, std::uint8_t code, bool shift = false) { execute(cmd, code, shift); }

    // ---- caret moves (extend: with Shift, the selection follows)
    void CharForward(bool extend = false);
    void CharBack(bool extend = false);
    void LineUp(bool extend = false);
    void LineDown(bool extend = false);
    void WordForward(bool extend = false);
    void WordBack(bool extend = false);
    void LineStartForward(bool extend = false);
    void LineStartBack(bool extend = false);
    void PageDown(bool extend = false);
    void PageUp(bool extend = false);
    void TextStart(bool extend = false);
    void TextEnd(bool extend = false);
    void LineHome(bool extend = false);
    void LineEnd(bool extend = false);

    void MoveToLinear(long long n);
    void SetPosition(TPoint p);
    bool SetCursorPosition(TPoint p);
    void GotoLine(int n);
    // A mouse press: caret to p (clamped); with extend the selection grows to p.
    void ClickAt(TPoint p, bool extend = false);
    // Dragging with the button held: the selection runs from its anchor to p.
    void DragTo(TPoint p);

    // ---- selection
    void ClearSelection();
    void Select(TPoint from, TPoint to, bool nonDelete = false);
    void SelectAll();
    void HighlightLine();
    void SetHighlightRow(int n);
    bool InSelection(TPoint p) const;
    std::string GetHighlightedText() const;   // lines joined by CR LF
    TLines HighlightedLines() const;
    std::string GetMarkedText(TPoint a, TPoint b) const;
    std::string GetWholeLines(int first, int last) const;

    // ---- words and blocks
    std::pair<TPoint, TPoint> FindNearestWord(TPoint p) const;
    void MarkNearestWord(TPoint p);
    std::string GetNearestWord() const;
    void MarkWord();
    std::string GetAndMarkBlock(const std::bitset<256>& delimiters);
    // Double click in the gutter: the line, or when already selected the paragraph.
    void SelectLineOrParagraph(int line);

    // ---- positions
    int GetCharAfterLoc(TPoint p) const; // the byte, 13 at a line end, -1 at the text's end
    TPoint DoBackLoc(TPoint p) const;
    TPoint DoForwardLoc(TPoint p) const;
    // Tab layout: the visual column of a buffer position and back.
    int VisualColumn(int line, int x) const;
    int BufferColumn(int line, int visual) const;
    // The line as drawn: tabs expanded (up to 2048 characters).
    std::string ExpandedLine(int line) const;

    // ---- search
    bool ForwardSearch(std::string_view text);
    bool BackwardSearch(std::string_view text);
    bool WordSearch(bool forward);

    // ---- undo (a read-only view keeps its text)
    void Undo();
    void Redo();
    // Forgets both histories (a text shown afresh, such as a command-line slot).
    void ClearUndo();

    // ---- clipboard (atov::clipboard(); LF line ends, CP437 mapped)
    void CopyToClipBoard();
    void CutToClipboard();
    void PasteFromClipboard(bool columnBlock = false);

    // ---- drag and drop
    // Inserts dropped text at p and selects it (refused by a read-only view).
    bool DropText(TPoint p, std::string_view text);
    // Moves (or copies) this view's selection to p; refused inside the selection.
    bool MoveSelectionTo(TPoint p, bool copy);
    // A drop from another view: copy when asked, or when the source is read-only.
    static bool DragBetween(TEditEngine& source, TEditEngine& target, TPoint p, bool copy);

    // ---- zoom
    double Scale() const { return scale_; }
    void SetScale(double f);
    static constexpr double kMaxScale = 8.0;

    // Raises OnChange (after commands made outside the engine's own calls).
    void Changed();

private:
    friend class TEditGroup;
    struct Group;

    // Primitive edits (no undo).
    TPoint rawInsert(TPoint at, const TLines& text);
    TLines rawDelete(TPoint from, TPoint to);
    TLines textBetween(TPoint from, TPoint to) const;
    static TPoint endOf(TPoint at, const TLines& text);

    // Recorded edits (inside a group).
    void insertAt(TPoint at, const TLines& text, bool back);
    void deleteRange(TPoint from, TPoint to, bool back);
    void deleteSelectionRecorded();
    void record(TUndoRecord r);
    void recordMove();
    void beginGroup();
    void endGroup();
    void replay(TUndoControl& from, TUndoControl& to);
    void undoRedo(TUndoControl& from, TUndoControl& to, TRUKError whenEmpty);

    void moveTo(TPoint p, bool extend, bool keepGoal = false);
    TPoint wordStartBefore(TPoint p) const;
    void keepScreenRow(int screenRow);
    void sweep(TPoint from, TPoint to);
    void scoopAbort();
    bool quietMove_ = false;
    bool canEdit() const { return !ReadOnly; }
    void touch();
    void insertCharRaw(std::uint8_t c, bool literal);
    void execute(TEditCommand cmd, std::uint8_t code, bool shift);
    std::string selectionForCopy() const;

    TEditBuffer buf_;
    TPoint caret_;
    THighLight sel_;
    TUndoControl undo_;
    TUndoControl redo_;
    // The undo step of the last typed characters: the ring's size after it
    // and where its text ends (undo by word adds to it while typing goes on).
    std::size_t typedSize_ = 0;
    TPoint typedEnd_{-1, -1};
    int typedClass_ = 0;
    void mergeTyped(std::uint8_t c, TPoint before, std::size_t sizeBefore);
    int groupDepth_ = 0;
    bool groupOpenPending_ = false;
    bool groupHasRecords_ = false;
    bool replaying_ = false;
    bool literal_ = false;
    bool wideReadOnly_ = false; // ReadOnly was set because the file held wide characters
    int goalColumn_ = -1;
    int rows_ = 25;
    int cols_ = 80;
    double scale_ = 1.0;
};

} // namespace atov
