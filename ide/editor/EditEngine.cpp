/*
 * Implements the editor on top of a TEditBuffer: caret moves, selections (stream or column),
 * editing, undo and redo, search, the clipboard and drag and drop. Every change to the text goes
 * through rawInsert and rawDelete. insertAt and deleteRange wrap those two and write undo records.
 * A Group object brackets the records of one command with open and close markers, so that replay
 * can undo or redo the whole command at once. Most public commands end in touch(), which clamps
 * the caret, scrolls it into view and calls OnChange. Caret sweeps are reported through
 * OnScoopEvent.
 */
#include "ide/editor/EditEngine.h"

#include <cctype>

#include "platform/CodePage.h"
#include "platform/Settings.h"
#include "platform/UiServices.h"

#include <algorithm>

namespace atov {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Swaps insert with delete but keeps the back or forward direction. The record pushed onto the
// other stack therefore redoes exactly what replay just undid. Moves and markers map to
// themselves.
TUndoCommand inverse(TUndoCommand c)
{
    switch (c) {
    case ucBackInsert: return ucBackDelete;
    case ucBackDelete: return ucBackInsert;
    case ucForwardInsert: return ucForwardDelete;
    case ucForwardDelete: return ucForwardInsert;
    default: return c;
    }
}

// replay walks a step from its newest record, so the old close marker is pushed first and the old
// open marker last. Swapping them leaves an ugOpen at the bottom of the new step, which is where
// the next replay stops.
TUndoGroup inverse(TUndoGroup g)
{
    switch (g) {
    case ugOpen: return ugClose;
    case ugClose: return ugOpen;
    default: return g;
    }
}

// Only <, > and & are replaced, which is enough for text placed inside a <pre> element by
// CutToClipboard.
std::string htmlEscape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

// Collects the records of one editing command into one undo step.
struct TEditEngine::Group {
    // The Group must not outlive this engine. Its constructor and destructor call beginGroup and
    // endGroup, so nested Groups join the outermost one.
    TEditEngine& e;
    explicit Group(TEditEngine& engine) : e(engine) { e.beginGroup(); }
    ~Group() { e.endGroup(); }
};

TEditEngine::TEditEngine() = default;

// ---------------------------------------------------------------- primitives

TPoint TEditEngine::endOf(TPoint at, const TLines& text)
{
    // Gives the position just after `text` once it is inserted at `at`. One piece stays on the
    // same line and advances X, so {3,5} plus {"ab"} gives {5,5}. Several pieces end on the last
    // piece's line, so {3,5} plus {"ab","cde"} gives {3,6}. An empty list leaves `at` unchanged.
    if (text.size() <= 1)
        return {at.X + static_cast<int>(text.empty() ? 0 : text[0].size()), at.Y};
    return {static_cast<int>(text.back().size()), at.Y + static_cast<int>(text.size()) - 1};
}

// Inserts without writing undo records, so replay can use it directly.
TPoint TEditEngine::rawInsert(TPoint at, const TLines& text)
{
    at = buf_.Clamp(at);
    if (text.empty())
        return at;
    auto& lines = buf_.Lines;
    std::string& line = lines[static_cast<std::size_t>(at.Y)];
    if (text.size() == 1) {
        line.insert(static_cast<std::size_t>(at.X), text[0]);
    } else {
        // The part of the line after the cursor moves to the end of the last piece. For example,
        // "hello" with X=2 and text {"AB","CD"} becomes "heAB" and "CDllo".
        std::string tail = line.substr(static_cast<std::size_t>(at.X));
        line.erase(static_cast<std::size_t>(at.X));
        line += text[0];
        std::vector<std::string> middle(text.begin() + 1, text.end());
        // `middle` is not empty here, because this branch needs at least two pieces.
        middle.back() += tail;
        lines.insert(lines.begin() + at.Y + 1, middle.begin(), middle.end());
    }
    IsModified = true;
    HighlightRow = -1;
    return endOf(at, text);
}

// The result always has one more piece than the number of line ends crossed. Equal points give one
// empty piece, and the two ends may be passed in either order.
TLines TEditEngine::textBetween(TPoint from, TPoint to) const
{
    from = buf_.Clamp(from);
    to = buf_.Clamp(to);
    if (to < from)
        std::swap(from, to);
    TLines out;
    if (from.Y == to.Y) {
        out.push_back(buf_.Line(from.Y).substr(static_cast<std::size_t>(from.X), static_cast<std::size_t>(to.X - from.X)));
        return out;
    }
    out.push_back(buf_.Line(from.Y).substr(static_cast<std::size_t>(from.X)));
    for (int y = from.Y + 1; y < to.Y; ++y)
        out.push_back(buf_.Line(y));
    out.push_back(buf_.Line(to.Y).substr(0, static_cast<std::size_t>(to.X)));
    return out;
}

// Returns the removed text in textBetween's form, which replay stores in inverse records. It keeps
// the head of the first line, appends the tail of the last line and erases the lines in between.
TLines TEditEngine::rawDelete(TPoint from, TPoint to)
{
    from = buf_.Clamp(from);
    to = buf_.Clamp(to);
    if (to < from)
        std::swap(from, to);
    TLines removed = textBetween(from, to);
    // An empty range changes nothing and leaves IsModified as it was.
    if (from == to)
        return removed;
    auto& lines = buf_.Lines;
    std::string tail = lines[static_cast<std::size_t>(to.Y)].substr(static_cast<std::size_t>(to.X));
    lines[static_cast<std::size_t>(from.Y)].erase(static_cast<std::size_t>(from.X));
    lines[static_cast<std::size_t>(from.Y)] += tail;
    if (to.Y > from.Y)
        lines.erase(lines.begin() + from.Y + 1, lines.begin() + to.Y + 1);
    IsModified = true;
    return removed;
}

// ---------------------------------------------------------------- undo records

void TEditEngine::beginGroup()
{
    // Only the outermost group resets the state. The open marker is written later, by the first
    // record, so a group that records nothing leaves no markers on the stack.
    if (groupDepth_++ == 0) {
        groupOpenPending_ = true;
        groupHasRecords_ = false;
    }
}

void TEditEngine::endGroup()
{
    if (--groupDepth_ > 0)
        return;
    // A close marker is written only if an open marker was written, which keeps the markers
    // paired.
    if (groupHasRecords_)
        undo_.Push({ucNull, {}, caret_, ugClose});
    groupOpenPending_ = false;
    groupHasRecords_ = false;
}

void TEditEngine::record(TUndoRecord r)
{
    // Any new edit makes the redo history invalid. Records written while replaying_ is set leave
    // the redo history alone.
    if (!replaying_)
        redo_.Clear();
    if (groupDepth_ > 0) {
        if (groupOpenPending_) {
            // The open marker carries the caret as it was before the command's first change.
            undo_.Push({ucNull, {}, caret_, ugOpen});
            groupOpenPending_ = false;
        }
        r.Group = ugContinue;
        groupHasRecords_ = true;
    } else {
        r.Group = ugSingle;
    }
    undo_.Push(std::move(r));
}

// Stores the current caret as a step of its own, so Undo can bring the caret back to where it was
// before a jump.
void TEditEngine::recordMove() { record({ucMove, {}, caret_, ugSingle}); }

// With `back` the caret ends after the inserted text, as when typing. Otherwise it stays at the
// start. The record keeps the clamped start position together with the text.
void TEditEngine::insertAt(TPoint at, const TLines& text, bool back)
{
    at = buf_.Clamp(at);
    TPoint end = rawInsert(at, text);
    record({back ? ucBackInsert : ucForwardInsert, text, at, ugContinue});
    caret_ = back ? end : at;
}

// The range is normalised first, and an empty range writes no record. The caret ends at the start
// of the range.
void TEditEngine::deleteRange(TPoint from, TPoint to, bool back)
{
    from = buf_.Clamp(from);
    to = buf_.Clamp(to);
    if (to < from)
        std::swap(from, to);
    if (from == to)
        return;
    TLines removed = rawDelete(from, to);
    record({back ? ucBackDelete : ucForwardDelete, std::move(removed), from, ugContinue});
    caret_ = from;
}

// Pops records until it has handled one that starts a step (ugOpen or ugSingle) and pushes the
// inverse of each onto `to`.
void TEditEngine::replay(TUndoControl& from, TUndoControl& to)
{
    replaying_ = true;
    while (!from.Empty()) {
        TUndoRecord r = from.Pop();
        TUndoRecord inv{inverse(r.Command), r.Text, r.Pos, inverse(r.Group)};
        TPoint pos = buf_.Clamp(r.Pos); // records made stale by the ring wrapping stay inside the text
        switch (r.Command) {
        case ucMove:
            // The inverse of a move keeps the caret it leaves, so Redo returns the caret there.
            inv.Pos = caret_;
            caret_ = pos;
            break;
        case ucBackInsert:
        case ucForwardInsert:
            // Undoing an insert removes the same span again. The inverse takes the text that was
            // actually removed, so redoing it restores exactly that text.
            inv.Text = rawDelete(pos, endOf(pos, r.Text));
            inv.Pos = pos;
            caret_ = pos;
            break;
        case ucBackDelete:
        case ucForwardDelete: {
            TPoint end = rawInsert(pos, r.Text);
            inv.Pos = pos;
            // Only an undone backspace-style delete leaves the caret after the restored text. A
            // forward delete leaves it at the start.
            caret_ = r.Command == ucBackDelete ? end : pos;
            break;
        }
        case ucNull:
            // Markers do not move the caret. Their inverse takes the current caret.
            inv.Pos = caret_;
            break;
        }
        to.Push(std::move(inv));
        if (r.Group == ugOpen || r.Group == ugSingle)
            break;
    }
    replaying_ = false;
    // Positions from clamped stale records can leave the caret outside the text, so it is clamped
    // once more at the end.
    caret_ = buf_.Clamp(caret_);
}

// Undo and Redo: replay the newest group of `from` and record its inverse in `to`.
void TEditEngine::undoRedo(TUndoControl& from, TUndoControl& to, TRUKError whenEmpty)
{
    // Nothing happens in a text that cannot be edited. An empty history sets Error to `whenEmpty`
    // and changes nothing else.
    if (!canEdit())
        return;
    if (from.Empty()) {
        Error = whenEmpty;
        return;
    }
    // Any pending sweep is ended and the selection is dropped, because the replayed positions no
    // longer match them.
    scoopAbort();
    sel_ = {};
    replay(from, to); // only replayed text changes mark the text modified
    // The next vertical move measures its column from the new caret.
    goalColumn_ = -1;
    ScrollToCaret();
    Changed();
}

void TEditEngine::Undo() { undoRedo(undo_, redo_, reUndoEmpty); }

void TEditEngine::Redo() { undoRedo(redo_, undo_, reRedoEmpty); }

void TEditEngine::ClearUndo()
{
    // Both histories are emptied together, so a redo can never follow a history that has been
    // cleared.
    undo_.Clear();
    redo_.Clear();
}

// ---------------------------------------------------------------- notification

void TEditEngine::Changed()
{
    // Without a callback a change is not reported anywhere.
    if (OnChange)
        OnChange();
}

void TEditEngine::touch()
{
    // This is the shared ending of most commands: keep the caret inside the text, scroll to it and
    // report the change.
    caret_ = buf_.Clamp(caret_);
    ScrollToCaret();
    Changed();
}

// ---------------------------------------------------------------- viewport

void TEditEngine::SetViewSize(int rows, int cols)
{
    // At least one row and one column are kept, so the scrolling arithmetic always has a window
    // that is not empty.
    rows_ = std::max(1, rows);
    cols_ = std::max(1, cols);
}

void TEditEngine::ScrollBy(int lines)
{
    // TopRow stays between the first and the last line. The caret is not moved.
    TopRow = std::clamp(TopRow + lines, 0, std::max(0, buf_.Count() - 1));
    Changed();
}

void TEditEngine::ScrollToCaret()
{
    if (caret_.Y < TopRow)
        TopRow = caret_.Y;
    else if (caret_.Y >= TopRow + rows_)
        TopRow = caret_.Y - rows_ + 1;
    TopRow = std::clamp(TopRow, 0, std::max(0, buf_.Count() - 1));
    // Horizontal scrolling works in visual columns, so a tab counts for the width it takes on the
    // screen.
    int vx = VisualColumn(caret_.Y, caret_.X);
    if (vx < LeftCol)
        LeftCol = vx;
    else if (vx >= LeftCol + cols_)
        LeftCol = vx - cols_ + 1;
    LeftCol = std::max(0, LeftCol);
}

void TEditEngine::SetScale(double f)
{
    // The scale is kept between 1 and kMaxScale. An unchanged value sends no notification.
    double s = std::clamp(f, 1.0, kMaxScale);
    if (s == scale_)
        return;
    scale_ = s;
    Changed();
}

// ---------------------------------------------------------------- text and files

void TEditEngine::ClearBuffer()
{
    // ReadOnly is released only when it was forced by a load that found wide characters. A
    // read-only flag set by the user stays.
    if (wideReadOnly_)
        ReadOnly = false;
    wideReadOnly_ = false;
    scoopAbort();
    buf_.Clear();
    caret_ = {};
    sel_ = {};
    undo_.Clear();
    redo_.Clear();
    TopRow = LeftCol = 0;
    HighlightRow = -1;
    goalColumn_ = -1;
    literal_ = false;
    IsModified = true;
    Changed();
}

// Runs as one recorded step, a delete of everything followed by an insert, so it can be undone as
// a whole. This differs from loading, which clears the history.
void TEditEngine::SetText(std::string_view text)
{
    {
        Group g(*this);
        deleteRange({0, 0}, buf_.EndPoint(), false);
        insertAt({0, 0}, SplitLines(text), false);
    }
    sel_ = {};
    caret_ = {};
    touch();
}

// Loading is not recorded: both histories are cleared and the text counts as unmodified. Returns
// false when the file held characters above 0xFF.
bool TEditEngine::LoadFromBytes(std::string_view data)
{
    buf_.loadBytes(data, AppendEOF);
    // A read-only flag forced by the previous load is released first, so it does not carry over to
    // this text.
    if (wideReadOnly_)
        ReadOnly = false;
    // This is computed before ReadOnly is set below, so it is true only when the load itself makes
    // the text read-only.
    wideReadOnly_ = buf_.HadWideChars && !ReadOnly;
    if (buf_.HadWideChars)
        ReadOnly = true;
    caret_ = {};
    sel_ = {};
    undo_.Clear();
    redo_.Clear();
    TopRow = LeftCol = 0;
    HighlightRow = -1;
    goalColumn_ = -1;
    literal_ = false;
    IsModified = false;
    Changed();
    return !buf_.HadWideChars;
}

// If the read fails, the buffer and Filename are left as they were. The result of LoadFromBytes is
// not passed on: a file with wide characters still returns true.
bool TEditEngine::LoadFromFile(const std::string& name, std::string* error)
{
    std::string data;
    if (!readWholeFile(name, data, error))
        return false;
    LoadFromBytes(data);
    Filename = name;
    return true;
}

bool TEditEngine::SaveToFile(const std::string& name, std::string* error)
{
    // A text that lost wide characters may not replace its own file. Saving it under another name
    // is allowed.
    if (buf_.HadWideChars && name == Filename) {
        if (error)
            *error = name + ": the file holds characters the editor cannot keep";
        return false;
    }
    // If the write fails, Filename and IsModified keep their old values.
    if (!writeFileAtomic(name, buf_.FileBytes(AppendEOF), error))
        return false;
    Filename = name;
    IsModified = false;
    Changed();
    return true;
}

// ---------------------------------------------------------------- selection

void TEditEngine::ClearSelection()
{
    // Unlike Select, this sends no change notification.
    sel_ = {};
}

void TEditEngine::Select(TPoint from, TPoint to, bool nonDelete)
{
    // The caret goes to the End point. Whether this is a column block depends on ColumnMarking at
    // the moment of the call.
    sel_.Anchor = buf_.Clamp(from);
    sel_.End = buf_.Clamp(to);
    sel_.Active = true;
    sel_.NonDelete = nonDelete;
    sel_.Column = ColumnMarking;
    caret_ = sel_.End;
    ScrollToCaret();
    Changed();
}

void TEditEngine::SelectAll()
{
    Select({0, 0}, buf_.EndPoint());
}

void TEditEngine::HighlightLine()
{
    // Selects the caret's line without its line end.
    Select({0, caret_.Y}, {buf_.LineLength(caret_.Y), caret_.Y});
}

void TEditEngine::SetHighlightRow(int n)
{
    sel_ = {};
    // A row outside the text turns the highlight off. Any selection is dropped in both cases.
    HighlightRow = (n >= 0 && n < buf_.Count()) ? n : -1;
    Changed();
}

bool TEditEngine::InSelection(TPoint p) const
{
    if (!HasSelection())
        return false;
    // A column block covers its rows inclusively and its columns half-open, measured in buffer
    // columns rather than visual ones.
    if (sel_.Column) {
        TPoint a = sel_.Start(), b = sel_.Finish();
        return p.Y >= a.Y && p.Y <= b.Y && p.X >= std::min(a.X, b.X) && p.X < std::max(a.X, b.X);
    }
    // A stream selection is half-open as well: its Finish point is outside it.
    return sel_.Start() <= p && p < sel_.Finish();
}

TLines TEditEngine::HighlightedLines() const
{
    if (!HasSelection())
        return {};
    // Each row is clipped to its own line, so short lines give short or empty pieces. For example,
    // columns 2 to 5 of the row "abc" give "c".
    if (sel_.Column) {
        TPoint a = sel_.Start(), b = sel_.Finish();
        int l = std::min(a.X, b.X), r = std::max(a.X, b.X);
        TLines out;
        for (int y = a.Y; y <= b.Y; ++y) {
            const std::string& line = buf_.Line(y);
            int s = std::min(l, static_cast<int>(line.size()));
            int e = std::min(r, static_cast<int>(line.size()));
            out.push_back(line.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s)));
        }
        return out;
    }
    return textBetween(sel_.Start(), sel_.Finish());
}

std::string TEditEngine::GetHighlightedText() const { return JoinLines(HighlightedLines(), "\r\n"); }

std::string TEditEngine::GetMarkedText(TPoint a, TPoint b) const
{
    return JoinLines(textBetween(a, b), "\r\n");
}

std::string TEditEngine::GetWholeLines(int first, int last) const
{
    // Both ends are clamped into the text. If `first` is after `last`, no lines are collected.
    first = std::clamp(first, 0, buf_.Count() - 1);
    last = std::clamp(last, 0, buf_.Count() - 1);
    TLines out;
    for (int y = first; y <= last; ++y)
        out.push_back(buf_.Line(y));
    return JoinLines(out, "\r\n");
}

void TEditEngine::deleteSelectionRecorded()
{
    if (!HasSelection())
        return;
    // Each row of a column block is deleted as a record of its own inside the caller's group. Rows
    // that end before the left column are skipped.
    if (sel_.Column) {
        TPoint a = sel_.Start(), b = sel_.Finish();
        int l = std::min(a.X, b.X), r = std::max(a.X, b.X);
        for (int y = a.Y; y <= b.Y; ++y) {
            int len = buf_.LineLength(y);
            if (l < len)
                deleteRange({l, y}, {std::min(r, len), y}, false);
        }
        // The caret goes to the left edge of the block on its top row, clamped to that line.
        caret_ = buf_.Clamp({l, a.Y});
    } else {
        deleteRange(sel_.Start(), sel_.Finish(), false);
    }
    sel_ = {};
}

bool TEditEngine::DeleteHighlighted()
{
    if (!canEdit() || !HasSelection())
        return false;
    // The sweep is reported from the end of the selection back to its start before the text goes.
    sweep(sel_.Finish(), sel_.Start());
    {
        Group g(*this);
        deleteSelectionRecorded();
    }
    touch();
    return true;
}

// ---------------------------------------------------------------- words

std::pair<TPoint, TPoint> TEditEngine::FindNearestWord(TPoint p) const
{
    // Grows outwards from p over word characters, with MarkHyphenated passed to IsWordChar. If p
    // has no word character on either side, the range is empty at p.
    p = buf_.Clamp(p);
    const std::string& line = buf_.Line(p.Y);
    int l = p.X, r = p.X;
    auto word = [&](int i) { return IsWordChar(static_cast<unsigned char>(line[static_cast<std::size_t>(i)]), MarkHyphenated); };
    while (l > 0 && word(l - 1))
        --l;
    while (r < static_cast<int>(line.size()) && word(r))
        ++r;
    return {{l, p.Y}, {r, p.Y}};
}

void TEditEngine::MarkNearestWord(TPoint p)
{
    auto [a, b] = FindNearestWord(p);
    // When no word is found, the selection is dropped and only the caret moves.
    if (a == b) {
        sel_ = {};
        caret_ = a;
        touch();
        return;
    }
    Select(a, b);
}

std::string TEditEngine::GetNearestWord() const
{
    // Returns an empty string when the caret is not next to a word.
    auto [a, b] = FindNearestWord(caret_);
    return buf_.Line(a.Y).substr(static_cast<std::size_t>(a.X), static_cast<std::size_t>(b.X - a.X));
}

void TEditEngine::MarkWord() { MarkNearestWord(caret_); }

std::string TEditEngine::GetAndMarkBlock(const std::bitset<256>& delimiters)
{
    const std::string& line = buf_.Line(caret_.Y);
    int l = caret_.X, r = caret_.X;
    auto inBlock = [&](int i) { return !delimiters.test(static_cast<unsigned char>(line[static_cast<std::size_t>(i)])); };
    while (l > 0 && inBlock(l - 1))
        --l;
    while (r < static_cast<int>(line.size()) && inBlock(r))
        ++r;
    std::string text = line.substr(static_cast<std::size_t>(l), static_cast<std::size_t>(r - l));
    if (l < r)
        Select({l, caret_.Y}, {r, caret_.Y});
    return text;
}

void TEditEngine::SelectLineOrParagraph(int line)
{
    line = std::clamp(line, 0, buf_.Count() - 1);
    TPoint a{0, line}, b{buf_.LineLength(line), line};
    // If exactly this line, and nothing else, is already selected as a stream, a second call
    // selects the whole paragraph around it instead.
    bool lineSelected = HasSelection() && !sel_.Column && sel_.Start() == a && sel_.Finish() == b;
    if (!lineSelected) {
        Select(a, b);
        return;
    }
    // A line counts as blank when it is empty or holds only spaces and tabs. Blank lines bound the
    // paragraph.
    auto blank = [&](int y) {
        const std::string& s = buf_.Line(y);
        return std::all_of(s.begin(), s.end(), isBlank);
    };
    int first = line, last = line;
    while (first > 0 && !blank(first - 1))
        --first;
    while (last + 1 < buf_.Count() && !blank(last + 1))
        ++last;
    Select({0, first}, {buf_.LineLength(last), last});
}

// ---------------------------------------------------------------- positions

int TEditEngine::GetCharAfterLoc(TPoint p) const
{
    // Returns the byte after p. At the end of any line but the last it returns 13, standing for
    // the line end, and at the end of the text it returns -1.
    p = buf_.Clamp(p);
    if (p.X < buf_.LineLength(p.Y))
        return static_cast<unsigned char>(buf_.Line(p.Y)[static_cast<std::size_t>(p.X)]);
    return p.Y + 1 < buf_.Count() ? 13 : -1;
}

TPoint TEditEngine::DoBackLoc(TPoint p) const
{
    p = buf_.Clamp(p);
    if (p.X > 0)
        return {p.X - 1, p.Y};
    if (p.Y > 0)
        return {buf_.LineLength(p.Y - 1), p.Y - 1};
    return p;
}

TPoint TEditEngine::DoForwardLoc(TPoint p) const
{
    p = buf_.Clamp(p);
    if (p.X < buf_.LineLength(p.Y))
        return {p.X + 1, p.Y};
    if (p.Y + 1 < buf_.Count())
        return {0, p.Y + 1};
    return p;
}

int TEditEngine::VisualColumn(int line, int x) const
{
    if (line < 0 || line >= buf_.Count())
        return x;
    const std::string& s = buf_.Line(line);
    // Lines over 2048 bytes, disabled tab stops and widths of zero or less count one column per
    // byte.
    if (!UseTabStops || s.size() > 2048 || SpacesPerTab <= 0)
        return x;
    int col = 0;
    for (int i = 0; i < x && i < static_cast<int>(s.size()); ++i)
        col = s[static_cast<std::size_t>(i)] == '\t' ? (col / SpacesPerTab + 1) * SpacesPerTab : col + 1;
    return col;
}

int TEditEngine::BufferColumn(int line, int visual) const
{
    if (line < 0 || line >= buf_.Count())
        return 0;
    const std::string& s = buf_.Line(line);
    if (visual <= 0)
        return 0;
    if (!UseTabStops || s.size() > 2048 || SpacesPerTab <= 0)
        return std::min(visual, static_cast<int>(s.size()));
    int col = 0;
    for (int i = 0; i < static_cast<int>(s.size()); ++i) {
        int next = s[static_cast<std::size_t>(i)] == '\t' ? (col / SpacesPerTab + 1) * SpacesPerTab : col + 1;
        // A click on the left half of a cell (or a tab's span) goes before it.
        if (visual < next)
            return (visual - col) * 2 < (next - col) ? i : i + 1;
        col = next;
    }
    return static_cast<int>(s.size());
}

std::string TEditEngine::ExpandedLine(int line) const
{
    const std::string& s = buf_.Line(line);
    // The same limits as in VisualColumn apply, so the expanded line and the caret's columns
    // match.
    if (!UseTabStops || s.size() > 2048 || SpacesPerTab <= 0 || s.find('\t') == std::string::npos)
        return s;
    std::string out;
    for (char c : s) {
        if (c == '\t')
            out.append(static_cast<std::size_t>(SpacesPerTab - static_cast<int>(out.size()) % SpacesPerTab), ' ');
        else
            out += c;
    }
    return out;
}

// ---------------------------------------------------------------- moves

void TEditEngine::sweep(TPoint from, TPoint to)
{
    // Moving towards the start of the text reports a scoop and moving towards its end reports an
    // unscoop. No event is sent when the two points are equal or there is no callback.
    if (OnScoopEvent && !(from == to))
        OnScoopEvent(to < from ? scScoop : scUnScoop, from, to);
}

void TEditEngine::scoopAbort()
{
    // Sends scAbort with the caret as both ends.
    if (OnScoopEvent)
        OnScoopEvent(scAbort, caret_, caret_);
}

// This is the common path for caret moves. quietMove_, set by ClickAt, keeps it from reporting a
// sweep.
void TEditEngine::moveTo(TPoint p, bool extend, bool keepGoal)
{
    p = buf_.Clamp(p);
    if (!quietMove_)
        sweep(caret_, p);
    // While MoveMarking is on, every move extends the selection.
    extend = extend || MoveMarking;
    if (extend) {
        // A new selection is anchored at the old caret. An existing one keeps its anchor and only
        // moves its End point.
        if (!HasSelection()) {
            sel_.Anchor = caret_;
            sel_.Column = ColumnMarking;
        }
        sel_.Active = true;
        sel_.NonDelete = false;
        sel_.End = p;
    } else {
        sel_ = {};
    }
    caret_ = p;
    // Only vertical moves pass keepGoal, so a run of up and down moves keeps one visual column.
    if (!keepGoal)
        goalColumn_ = -1;
    touch();
}

void TEditEngine::CharForward(bool extend)
{
    TPoint p = DoForwardLoc(caret_);
    // At the end of the text this sets Error and does not move.
    if (p == caret_) {
        Error = reEnd;
        return;
    }
    moveTo(p, extend);
}

void TEditEngine::CharBack(bool extend)
{
    TPoint p = DoBackLoc(caret_);
    // At the start of the text this sets Error and does not move.
    if (p == caret_) {
        Error = reStart;
        return;
    }
    moveTo(p, extend);
}

void TEditEngine::LineUp(bool extend)
{
    // Single-line editors ignore vertical moves without setting Error.
    if (EditorStyle != esMultiLine)
        return;
    if (caret_.Y == 0) {
        Error = reStart;
        return;
    }
    // The goal column is visual, so moving through lines with tabs keeps the caret in the same
    // screen column.
    if (goalColumn_ < 0)
        goalColumn_ = VisualColumn(caret_.Y, caret_.X);
    moveTo({BufferColumn(caret_.Y - 1, goalColumn_), caret_.Y - 1}, extend, true);
}

void TEditEngine::LineDown(bool extend)
{
    if (EditorStyle != esMultiLine)
        return;
    if (caret_.Y + 1 >= buf_.Count()) {
        Error = reEnd;
        return;
    }
    // The goal column is set only when none is remembered, so a run of vertical moves keeps the
    // first one.
    if (goalColumn_ < 0)
        goalColumn_ = VisualColumn(caret_.Y, caret_.X);
    moveTo({BufferColumn(caret_.Y + 1, goalColumn_), caret_.Y + 1}, extend, true);
}

void TEditEngine::WordForward(bool extend)
{
    TPoint p = caret_;
    if (p == buf_.EndPoint()) {
        Error = reEnd;
        return;
    }
    // Line ends are never word characters, because X must be inside the line.
    auto isWord = [&](TPoint q) {
        int c = GetCharAfterLoc(q);
        return c >= 0 && c != 13 && IsWordChar(static_cast<unsigned char>(c), MarkHyphenated) &&
               q.X < buf_.LineLength(q.Y);
    };
    // First the rest of the current word is skipped, then everything up to the next word, across
    // line ends, or the end of the text.
    while (p != buf_.EndPoint() && isWord(p))
        p = DoForwardLoc(p);
    while (p != buf_.EndPoint() && !isWord(p))
        p = DoForwardLoc(p);
    moveTo(p, extend);
}

TPoint TEditEngine::wordStartBefore(TPoint p) const
{
    auto wordBefore = [&](TPoint q) {
        if (q.X == 0)
            return false;
        return IsWordChar(static_cast<unsigned char>(buf_.Line(q.Y)[static_cast<std::size_t>(q.X - 1)]), MarkHyphenated);
    };
    // Skips back over non-word bytes and line ends. The second loop then stops at a line start,
    // because wordBefore is false at X 0.
    while (p != TPoint{0, 0} && !wordBefore(p))
        p = DoBackLoc(p);
    while (wordBefore(p))
        p = DoBackLoc(p);
    return p;
}

void TEditEngine::WordBack(bool extend)
{
    if (caret_ == TPoint{0, 0}) {
        Error = reStart;
        return;
    }
    moveTo(wordStartBefore(caret_), extend);
}

void TEditEngine::LineStartForward(bool extend)
{
    // In a single-line editor this always reports the end.
    if (EditorStyle != esMultiLine || caret_.Y + 1 >= buf_.Count()) {
        Error = reEnd;
        return;
    }
    moveTo({0, caret_.Y + 1}, extend);
}

void TEditEngine::LineStartBack(bool extend)
{
    // The first press goes to the start of the caret's own line. Only a press at a line start goes
    // up to the previous line.
    if (caret_.X > 0) {
        moveTo({0, caret_.Y}, extend);
        return;
    }
    if (EditorStyle != esMultiLine || caret_.Y == 0) {
        Error = reStart;
        return;
    }
    moveTo({0, caret_.Y - 1}, extend);
}

void TEditEngine::PageDown(bool extend)
{
    if (EditorStyle != esMultiLine)
        return;
    if (caret_.Y + 1 >= buf_.Count()) {
        Error = reEnd;
        return;
    }
    int target = std::min(caret_.Y + rows_, buf_.Count() - 1);
    int moved = target - caret_.Y;
    TopRow = std::clamp(TopRow + moved, 0, std::max(0, buf_.Count() - rows_));
    moveTo({0, target}, extend);
}

void TEditEngine::PageUp(bool extend)
{
    if (EditorStyle != esMultiLine)
        return;
    if (caret_ == TPoint{0, 0}) {
        Error = reStart;
        return;
    }
    // The first line-start move may only go to the start of the caret's line.
    int target = caret_.X > 0 ? caret_.Y - (rows_ - 1) : caret_.Y - rows_;
    target = std::max(0, target);
    TopRow = std::max(0, TopRow - (caret_.Y - target));
    moveTo({0, target}, extend);
}

void TEditEngine::TextStart(bool extend)
{
    if (EditorStyle != esMultiLine)
        return;
    // When extending, the move is made even at the start, so no error is reported.
    if (caret_ == TPoint{0, 0} && !extend) {
        Error = reStart;
        return;
    }
    moveTo({0, 0}, extend);
}

void TEditEngine::LineHome(bool extend)
{
    // When not extending, a press at column 0 only sets Error.
    if (caret_.X == 0 && !extend) {
        Error = reStart;
        return;
    }
    moveTo({0, caret_.Y}, extend);
}

void TEditEngine::LineEnd(bool extend)
{
    const int len = buf_.LineLength(caret_.Y);
    // When not extending, a press at the line's end only sets Error.
    if (caret_.X == len && !extend) {
        Error = reEnd;
        return;
    }
    moveTo({len, caret_.Y}, extend);
}

void TEditEngine::TextEnd(bool extend)
{
    if (EditorStyle != esMultiLine)
        return;
    // When not extending, a press at the end of the text only sets Error.
    if (caret_ == buf_.EndPoint() && !extend) {
        Error = reEnd;
        return;
    }
    moveTo(buf_.EndPoint(), extend);
}

void TEditEngine::MoveToLinear(long long n)
{
    // The offset counts a line end as two bytes and is clamped by PointOf.
    moveTo(buf_.PointOf(n), false);
}

void TEditEngine::SetPosition(TPoint p)
{
    TPoint q = caret_;
    // Each coordinate is used only if it is in range; otherwise the caret's own coordinate stays.
    // X is checked against the line that was chosen.
    if (p.Y >= 0 && p.Y < buf_.Count())
        q.Y = p.Y;
    if (p.X >= 0 && p.X <= buf_.LineLength(q.Y))
        q.X = p.X;
    q = buf_.Clamp(q);
    // The caret from before the jump is recorded, so Undo returns to it.
    recordMove();
    moveTo(q, false);
}

bool TEditEngine::SetCursorPosition(TPoint p)
{
    // Unlike SetPosition, any position outside the text is refused as a whole.
    if (p.Y < 0 || p.Y >= buf_.Count() || p.X < 0 || p.X > buf_.LineLength(p.Y)) {
        Error = reBadPosition;
        return false;
    }
    recordMove();
    moveTo(p, false);
    return true;
}

void TEditEngine::GotoLine(int n)
{
    // A line outside the text sets Error and moves nothing.
    if (n < 0 || n >= buf_.Count()) {
        Error = reBadPosition;
        return;
    }
    recordMove();
    moveTo({0, n}, false);
}

void TEditEngine::ClickAt(TPoint p, bool extend)
{
    p = buf_.Clamp(p);
    scoopAbort();
    // Only a plain click is recorded as a jump. A shift-click that extends the selection is not.
    if (!extend)
        recordMove();
    // A click jumps rather than sweeps, so the sweep report is switched off for this one move.
    quietMove_ = true;
    moveTo(p, extend);
    quietMove_ = false;
}

void TEditEngine::DragTo(TPoint p)
{
    p = buf_.Clamp(p);
    // Unlike moveTo, this always extends and does not look at MoveMarking.
    sweep(caret_, p);
    if (!sel_.Active) {
        sel_.Anchor = caret_;
        sel_.Active = true;
        sel_.Column = ColumnMarking;
    }
    sel_.NonDelete = false;
    sel_.End = p;
    caret_ = p;
    goalColumn_ = -1;
    touch();
}

// ---------------------------------------------------------------- editing

void TEditEngine::insertCharRaw(std::uint8_t c, bool literal)
{
    // The deleted selection and the new character form one undo step.
    Group g(*this);
    if (HasSelection() && !sel_.NonDelete)
        deleteSelectionRecorded();
    sel_ = {};
    HighlightRow = -1;
    // In a multi-line editor a plain Enter inserts a line break, as two empty pieces, with the
    // caret after it. A literal Enter inserts the CR byte itself.
    if (c == '\r' && !literal && EditorStyle == esMultiLine) {
        insertAt(caret_, {std::string(), std::string()}, true);
        return;
    }
    // Overwrite replaces the byte under the caret but appends at a line end. Enter never
    // overwrites.
    if (Overwrite && c != '\r' && caret_.X < buf_.LineLength(caret_.Y))
        deleteRange(caret_, {caret_.X + 1, caret_.Y}, false);
    insertAt(caret_, {std::string(1, static_cast<char>(c))}, true);
}

void TEditEngine::InsertChar(std::uint8_t c)
{
    if (!canEdit())
        return;
    // The caret and the stack size from before the insert let mergeTyped tell whether exactly one
    // plain step was added.
    const TPoint before = caret_;
    const std::size_t sizeBefore = undo_.Size();
    insertCharRaw(c, false);
    mergeTyped(c, before, sizeBefore);
    goalColumn_ = -1;
    touch();
}

// Undo by word: a typed character joins the step of the characters typed
// just before it while it continues their word, or is a blank after them.
void TEditEngine::mergeTyped(std::uint8_t c, TPoint before, std::size_t sizeBefore)
{
    // Class 0 is blanks, 1 is word bytes (letters, digits, '_' and bytes from 128 up), and 2 is
    // anything else.
    auto classOf = [](std::uint8_t ch) {
        if (ch == ' ' || ch == '\t')
            return 0;
        return std::isalnum(ch) || ch == '_' || ch >= 128 ? 1 : 2;
    };
    const int cls = classOf(c);
    // exactly one plain insert of this character: open, insert, close
    const bool plain = c != '\r' && undo_.Size() == sizeBefore + 3 && sizeBefore + 3 < TUndoControl::kCapacity;
    if (!UndoByWord || !plain) {
        typedSize_ = 0;
        return;
    }
    // The previous merge must have left the stack at this size with nothing recorded since, and
    // the caret must still be where that typing ended.
    const bool continues = typedSize_ == sizeBefore && before == typedEnd_ && (cls == 0 || cls == typedClass_);
    if (continues) {
        // drop the new step and add the character to the one before
        undo_.Pop();
        undo_.Pop();
        undo_.Pop();
        TUndoRecord close = undo_.Pop();
        TUndoRecord& insert = undo_.Top();
        insert.Text[0].push_back(static_cast<char>(c));
        close.Pos = caret_;
        undo_.Push(std::move(close));
    }
    // after a blank only blanks join the step (3: "blanks"; 1 word, 2 other)
    if (cls == 0)
        typedClass_ = 3;
    else if (!continues)
        typedClass_ = cls;
    typedSize_ = undo_.Size();
    typedEnd_ = caret_;
}

void TEditEngine::InsertString(std::string_view text)
{
    if (!canEdit())
        return;
    scoopAbort();
    {
        Group g(*this);
        // Any selection is replaced. The deletion and the insert form one step, and the caret ends
        // after the inserted text.
        if (HasSelection())
            deleteSelectionRecorded();
        insertAt(caret_, SplitLines(text), true);
    }
    sel_ = {};
    goalColumn_ = -1;
    touch();
}

void TEditEngine::InsertColumnBlock(std::string_view text)
{
    if (!canEdit())
        return;
    scoopAbort();
    TLines lines = SplitLines(text);
    // For example, "x\ny\n" fills two rows, not three.
    if (lines.size() > 1 && lines.back().empty())
        lines.pop_back(); // a final line end does not add a row
    {
        Group g(*this);
        if (HasSelection() && !sel_.NonDelete)
            deleteSelectionRecorded();
        sel_ = {};
        const TPoint start = caret_;
        // Every piece goes into the next row at the caret's visual column. Rows missing at the end
        // of the text are appended.
        const int column = VisualColumn(start.Y, start.X);
        TPoint last = start;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            int y = start.Y + static_cast<int>(i);
            if (y >= buf_.Count())
                insertAt(buf_.EndPoint(), {std::string(), std::string()}, true);
            int x = BufferColumn(y, column);
            int vx = VisualColumn(y, x);
            // A line that ends before the column is padded with spaces up to it. For example,
            // column 4 on the row "ab" adds 2 spaces.
            if (vx < column) {
                // Short line: fill with blanks up to the column.
                insertAt({buf_.LineLength(y), y}, {std::string(static_cast<std::size_t>(column - vx), ' ')}, true);
                x = buf_.LineLength(y);
            }
            insertAt({x, y}, {lines[i]}, true);
            last = caret_;
        }
        // The caret ends after the last piece. All rows, padding included, form one undo step.
        caret_ = last;
    }
    goalColumn_ = -1;
    touch();
}

void TEditEngine::DeleteBack()
{
    if (!canEdit())
        return;
    if (HasSelection() && !sel_.NonDelete) {
        DeleteHighlighted();
        return;
    }
    sel_ = {};
    if (caret_ == TPoint{0, 0}) {
        Error = reStart;
        return;
    }
    sweep(caret_, DoBackLoc(caret_));
    {
        Group g(*this);
        // At a line start, backspace joins the line with the previous one.
        if (caret_.X == 0) {
            deleteRange(DoBackLoc(caret_), caret_, true);
        } else if (Overwrite) {
            // In Overwrite mode the previous byte becomes a space. The forward insert leaves the
            // caret before it.
            TPoint at{caret_.X - 1, caret_.Y};
            deleteRange(at, caret_, true);
            insertAt(at, {" "}, false);
        } else {
            deleteRange({caret_.X - 1, caret_.Y}, caret_, true);
        }
    }
    goalColumn_ = -1;
    touch();
}

void TEditEngine::DeleteForward()
{
    if (!canEdit())
        return;
    if (HasSelection() && !sel_.NonDelete) {
        DeleteHighlighted();
        return;
    }
    sel_ = {};
    if (caret_ == buf_.EndPoint()) {
        Error = reEnd;
        return;
    }
    {
        Group g(*this);
        // At a line end this joins the next line onto the caret's line.
        deleteRange(caret_, DoForwardLoc(caret_), false);
    }
    goalColumn_ = -1;
    touch();
}

void TEditEngine::Reindent()
{
    if (!canEdit())
        return;
    if (caret_.Y == 0) {
        Error = reStart;
        return;
    }
    const std::string& above = buf_.Line(caret_.Y - 1);
    // The leading blanks of the line above become this line's indentation.
    std::string indent = above.substr(0, static_cast<std::size_t>(std::find_if_not(above.begin(), above.end(), isBlank) - above.begin()));
    const std::string& line = buf_.Line(caret_.Y);
    int own = static_cast<int>(std::find_if_not(line.begin(), line.end(), isBlank) - line.begin());
    const int y = caret_.Y;
    {
        Group g(*this);
        sel_ = {};
        // Nothing is recorded when the indentation already matches. The caret ends right after the
        // indentation either way.
        if (line.substr(0, static_cast<std::size_t>(own)) != indent) {
            deleteRange({0, y}, {own, y}, false);
            insertAt({0, y}, {indent}, true);
        }
    }
    caret_ = {static_cast<int>(indent.size()), y};
    touch();
}

void TEditEngine::FlipCase()
{
    if (!canEdit())
        return;
    // Only ASCII letters change. anyLetter reports whether any did, so text without letters is not
    // rewritten.
    auto flip = [](std::string& s, bool& anyLetter) {
        for (char& c : s) {
            unsigned char u = static_cast<unsigned char>(c);
            if (IsUpperAscii(u)) {
                c = static_cast<char>(LowerAscii(u));
                anyLetter = true;
            } else if (IsLowerAscii(u)) {
                c = static_cast<char>(UpperAscii(u));
                anyLetter = true;
            }
        }
    };
    scoopAbort();
    bool anyLetter = false;
    if (HasSelection() && sel_.Column) {
        // A column block: each row's part of it.
        const TPoint a = sel_.Start(), b = sel_.Finish();
        const int l = std::min(a.X, b.X), r = std::max(a.X, b.X);
        TPoint end = caret_;
        {
            Group g(*this);
            for (int y = a.Y; y <= b.Y; ++y) {
                const int len = buf_.LineLength(y);
                // Rows shorter than the left edge are skipped. The caret ends at the right edge of
                // the last row that reaches the block.
                if (l >= len)
                    continue;
                const int e = std::min(r, len);
                std::string part = buf_.Line(y).substr(static_cast<std::size_t>(l), static_cast<std::size_t>(e - l));
                bool rowLetter = false;
                flip(part, rowLetter);
                if (rowLetter) {
                    deleteRange({l, y}, {e, y}, false);
                    insertAt({l, y}, {part}, true);
                    anyLetter = true;
                }
                end = {e, y};
            }
        }
        sel_ = {};
        caret_ = end;
    } else if (HasSelection()) {
        TPoint a = sel_.Start(), b = sel_.Finish();
        TLines text = textBetween(a, b);
        for (auto& l : text)
            flip(l, anyLetter);
        {
            Group g(*this);
            // The whole selection is replaced in one step only if it held a letter. The caret ends
            // after the text in both cases.
            if (anyLetter) {
                deleteRange(a, b, false);
                insertAt(a, text, true);
            }
        }
        sel_ = {};
        caret_ = endOf(a, text);
    } else {
        sel_ = {};
        if (caret_ == buf_.EndPoint()) {
            Error = reEnd;
            return;
        }
        // With no selection, the byte under the caret is flipped and the caret moves past it. At a
        // line end, or on a byte that is not a letter, Error is set and the caret still advances.
        if (caret_.X >= buf_.LineLength(caret_.Y)) {
            Error = reNoLetter;
            caret_ = DoForwardLoc(caret_);
        } else {
            std::string one(1, buf_.Line(caret_.Y)[static_cast<std::size_t>(caret_.X)]);
            flip(one, anyLetter);
            if (anyLetter) {
                Group g(*this);
                TPoint at = caret_;
                deleteRange(at, {at.X + 1, at.Y}, false);
                insertAt(at, {one}, true);
            } else {
                Error = reNoLetter;
                caret_.X += 1;
            }
        }
    }
    goalColumn_ = -1;
    touch();
}

void TEditEngine::DeleteWordBack()
{
    if (!canEdit())
        return;
    if (caret_ == TPoint{0, 0}) {
        Error = reStart;
        return;
    }
    const TPoint end = caret_;
    // The range can cross line ends when blanks or line ends come before the word.
    const TPoint start = wordStartBefore(end);
    sweep(end, start);
    sel_ = {};
    {
        Group g(*this);
        deleteRange(start, end, true);
    }
    goalColumn_ = -1;
    touch();
}

void TEditEngine::DeleteToLineStart()
{
    if (!canEdit())
        return;
    sel_ = {};
    // At column 0 nothing is deleted and Error is left as it was.
    if (caret_.X == 0)
        return;
    sweep(caret_, {0, caret_.Y});
    {
        Group g(*this);
        deleteRange({0, caret_.Y}, caret_, true);
    }
    touch();
}

void TEditEngine::DeleteToLineEnd()
{
    if (!canEdit())
        return;
    sel_ = {};
    int len = buf_.LineLength(caret_.Y);
    // At the line's end nothing is deleted and Error is left as it was.
    if (caret_.X >= len)
        return;
    {
        Group g(*this);
        deleteRange(caret_, {len, caret_.Y}, false);
    }
    touch();
}

// ---------------------------------------------------------------- keys

bool TEditEngine::KeyDown(TEditKey key, bool shift)
{
    // This depends on the order of the enum: every key up to ekEnd is a caret key.
    const bool caretKey = key <= ekEnd || key == ekTextStart || key == ekTextEnd || key == ekWordBack ||
                          key == ekWordForward;
    if (caretKey && CollapseOnMove && !shift && !MoveMarking && HasSelection()) {
        // With CollapseOnMove, Left and Right only collapse the selection to its start or its end,
        // without moving further.
        if (key == ekLeft || key == ekRight) {
            moveTo(key == ekLeft ? sel_.Start() : sel_.Finish(), false);
            return true;
        }
        // The other moves start from the caret, as without a selection.
        sel_ = {};
        touch();
    }
    switch (key) {
    case ekLeft: CharBack(shift); return true;
    case ekRight: CharForward(shift); return true;
    case ekUp: LineUp(shift); return true;
    case ekDown: LineDown(shift); return true;
    case ekPageUp: PageUp(shift); return true;
    case ekPageDown: PageDown(shift); return true;
    case ekHome: LineHomeEnd ? LineHome(shift) : TextStart(shift); return true;
    case ekEnd: LineHomeEnd ? LineEnd(shift) : TextEnd(shift); return true;
    case ekTextStart: TextStart(shift); return true;
    case ekTextEnd: TextEnd(shift); return true;
    case ekWordBack: WordBack(shift); return true;
    case ekWordForward: WordForward(shift); return true;
    case ekInsert:
        Overwrite = !Overwrite;
        Changed();
        return true;
    case ekDelete: DeleteForward(); return true;
    case ekWordSearchBack: WordSearch(false); return true;
    case ekWordSearchForward: WordSearch(true); return true;
    case ekNullChar: KeyPress(0, false); return true;
    }
    // Returns false for keys that are not handled here.
    return false;
}

void TEditEngine::KeyPress(std::uint8_t code, bool shift)
{
    // After ecLiteralNext the next code is inserted as it is, Enter as a raw CR, and it is never
    // merged into a word step.
    if (literal_) {
        literal_ = false;
        if (canEdit()) {
            insertCharRaw(code, true);
            goalColumn_ = -1;
            touch();
        }
        return;
    }
    execute(MapKey(KeyMapping, code, shift), code, shift);
}

void TEditEngine::execute(TEditCommand cmd, std::uint8_t code, bool shift)
{
    switch (cmd) {
    case ecInsert: InsertChar(code); break;
    case ecCharForward: CharForward(); break;
    case ecCharBack: CharBack(); break;
    case ecWordForward: WordForward(); break;
    case ecWordBack: WordBack(); break;
    case ecLineStartForward: LineStartForward(); break;
    case ecLineStartBack: LineStartBack(); break;
    case ecPageDown: PageDown(); break;
    case ecPageUp: PageUp(); break;
    case ecTextEnd: TextEnd(); break;
    case ecTextStart: TextStart(); break;
    case ecDeleteBack: DeleteBack(); break;
    case ecCopyOrDeleteWord:
        if (HasSelection())
            CopyToClipBoard();
        else
            DeleteWordBack();
        break;
    case ecCopyDeleteToLineStart:
    // An existing selection is copied first, but the deletion to the line start or end happens
    // either way.
    case ecCopyDeleteToLineEnd:
        if (HasSelection())
            CopyToClipBoard();
        if (cmd == ecCopyDeleteToLineEnd)
            DeleteToLineEnd();
        else
            DeleteToLineStart();
        break;
    case ecPaste: PasteFromClipboard(false); break;
    case ecUndo: Undo(); break;
    case ecRedo: Redo(); break;
    case ecToggleShowAll:
        ShowAll = !ShowAll;
        Changed();
        break;
    case ecReindent: Reindent(); break;
    case ecFlipCase: FlipCase(); break;
    case ecLiteralNext:
        if (canEdit())
            literal_ = true;
        break;
    case ecSelectAll: SelectAll(); break;
    case ecCopy: CopyToClipBoard(); break;
    case ecCut: CutToClipboard(); break;
    }
    (void)shift;
}

// ---------------------------------------------------------------- search

// Scrolls so that the caret stays on `screenRow` of the view, but never
// further than the end of the text needs (a text that fits stays whole).
void TEditEngine::keepScreenRow(int screenRow)
{
    TopRow = std::clamp(caret_.Y - screenRow, 0, std::max(0, buf_.Count() - std::max(1, rows_)));
}

bool TEditEngine::ForwardSearch(std::string_view text)
{
    // The search starts at the caret, so after a forward hit, whose caret is at the match's end,
    // the next call finds the following match.
    auto hit = Searcher.Forward(buf_, caret_, text);
    if (!hit) {
        Error = reNotFound;
        return false;
    }
    // The caret's row on the screen is noted before the move, so the view can keep the match on
    // that same row.
    const int screenRow = caret_.Y - TopRow;
    // The caret from before the jump is recorded, so Undo returns to it.
    recordMove();
    TPoint end{hit->X + static_cast<int>(text.size()), hit->Y};
    sweep(caret_, end);
    sel_ = {*hit, end, true, true, false};
    caret_ = end;
    goalColumn_ = -1;
    keepScreenRow(screenRow);
    touch();
    return true;
}

bool TEditEngine::BackwardSearch(std::string_view text)
{
    // Starting before the current match finds the previous one, not the same one again.
    TPoint from = HasSelection() ? sel_.Start() : caret_;
    auto hit = Searcher.Backward(buf_, from, text);
    if (!hit) {
        Error = reNotFound;
        return false;
    }
    const int screenRow = caret_.Y - TopRow;
    recordMove();
    TPoint end{hit->X + static_cast<int>(text.size()), hit->Y};
    sweep(caret_, end);
    sel_ = {*hit, end, true, true, false};
    caret_ = end;
    goalColumn_ = -1;
    keepScreenRow(screenRow);
    touch();
    return true;
}

bool TEditEngine::WordSearch(bool forward)
{
    std::string text;
    if (HasSelection()) {
        TLines lines = HighlightedLines();
        // Only the first row of a selection is used as the search text.
        text = lines.empty() ? std::string() : lines[0];
    } else {
        MarkWord();
        text = GetHighlightedText();
    }
    if (text.empty()) {
        Error = reNotFound;
        return false;
    }
    // Whole-word and ignore-case modes are forced only for this search. The user's settings are
    // restored after it, whatever the result.
    const bool whole = Searcher.WholeWordMode, ignore = Searcher.IgnoreCase;
    Searcher.WholeWordMode = true;
    Searcher.IgnoreCase = true;
    if (forward) // the word itself is not the next match
        caret_ = sel_.Finish();
    bool found = forward ? ForwardSearch(text) : BackwardSearch(text);
    Searcher.WholeWordMode = whole;
    Searcher.IgnoreCase = ignore;
    return found;
}

// ---------------------------------------------------------------- clipboard

std::string TEditEngine::selectionForCopy() const
{
    // Lines are joined with LF and converted with cp437ToUtf8 for the system clipboard.
    return cp437ToUtf8(JoinLines(HighlightedLines(), "\n"));
}

void TEditEngine::CopyToClipBoard()
{
    if (!HasSelection())
        return;
    clipboard().setText(selectionForCopy());
    Changed(); // a view may now offer Paste
}

void TEditEngine::CutToClipboard()
{
    if (!HasSelection())
        return;
    scoopAbort();
    std::string text = selectionForCopy();
    // Cut offers both a plain form and an HTML form, the escaped text inside <pre>. Copy offers
    // only the plain text.
    clipboard().setText(text, "<pre>" + htmlEscape(text) + "</pre>");
    DeleteHighlighted();
}

void TEditEngine::PasteFromClipboard(bool columnBlock)
{
    if (!canEdit() || !clipboard().hasText())
        return;
    // Clipboard text is converted back with utf8ToCp437 before insertion.
    std::string bytes = utf8ToCp437(clipboard().text());
    if (columnBlock)
        InsertColumnBlock(bytes);
    else
        InsertString(bytes);
}

// ---------------------------------------------------------------- drag and drop

bool TEditEngine::DropText(TPoint p, std::string_view text)
{
    // The dropped text is inserted as one step and then selected.
    if (!canEdit())
        return false;
    p = buf_.Clamp(p);
    scoopAbort();
    TLines lines = SplitLines(text);
    {
        Group g(*this);
        insertAt(p, lines, true);
    }
    Select(p, endOf(p, lines));
    return true;
}

bool TEditEngine::MoveSelectionTo(TPoint p, bool copy)
{
    if (!HasSelection() || sel_.Column)
        return false;
    p = buf_.Clamp(p);
    const TPoint a = sel_.Start(), b = sel_.Finish();
    // A drop inside the selection, both ends included, is refused, as is any column selection.
    if (a <= p && p <= b)
        return false;
    if (!canEdit())
        return false;
    scoopAbort();
    TLines text = textBetween(a, b);
    TPoint at = p;
    {
        Group g(*this);
        if (!copy) {
            deleteRange(a, b, false);
            // For example, selecting {2,1} to {5,1} and dropping at {8,1} inserts at {5,1}.
            // Selecting {2,1} to {4,3} and dropping at {1,6} inserts at {1,4}.
            if (b <= p) {
                // The drop point moves with the text removed before it.
                if (p.Y == b.Y)
                    at = {a.X + (p.X - b.X), a.Y};
                else
                    at = {p.X, p.Y - (b.Y - a.Y)};
            }
        }
        insertAt(at, text, true);
    }
    Select(at, endOf(at, text));
    return true;
}

bool TEditEngine::DragBetween(TEditEngine& source, TEditEngine& target, TPoint p, bool copy)
{
    // Within one engine the text is moved or copied as one undo step.
    if (&source == &target)
        return source.MoveSelectionTo(p, copy);
    if (!source.HasSelection())
        return false;
    std::string text = JoinLines(source.HighlightedLines(), "\r\n");
    if (!target.DropText(p, text))
        return false;
    // Between engines the text is inserted into the target first. It is then deleted from the
    // source as a separate step in the source's own history, unless this is a copy or the source
    // is read-only.
    if (!copy && !source.ReadOnly)
        source.DeleteHighlighted();
    return true;
}

} // namespace atov
