// Fuzz target: the editor's buffer loading and the editing engine.
//
// Input: a flag byte, a length byte, the file bytes, then a stream of editing
// commands. Checks:
//  - a loaded file saved and loaded again gives the same lines;
//  - after every command the caret, the selection and the top row lie inside
//    the text, and the tab layout maps columns both ways;
//  - undoing everything gives back the loaded text, and redoing everything
//    the latest text of the history.
#include "ide/editor/EditEngine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace atov;

// A failed check names its line before aborting.
#define check(ok) ((ok) ? void(0) : fail(__LINE__))
int lastCommand = -1; // for the report of a failed check
int commandCount = 0;
[[noreturn]] void fail(int line)
{
    std::fprintf(stderr, "editor_fuzz: check at line %d failed after command %d (%d of its kind)\n", line,
                 commandCount, lastCommand);
    std::abort();
}

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool more() const { return pos < size; }
    std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
    std::string_view slice(std::size_t max)
    {
        const std::size_t want = byte() % (max + 1); // read first: it advances pos
        std::size_t n = std::min<std::size_t>(want, size - pos);
        std::string_view s(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        return s;
    }
    // A point near the text, sometimes outside it (inputs must be clamped).
    TPoint point(const TEditEngine& e)
    {
        int y = static_cast<int>(byte() % (e.Buffer().Count() + 3)) - 1;
        int len = (y >= 0 && y < e.Buffer().Count()) ? e.Buffer().LineLength(y) : 4;
        int x = static_cast<int>(byte() % (len + 4)) - 1;
        return {x, y};
    }
};

void checkState(const TEditEngine& e)
{
    const TEditBuffer& b = e.Buffer();
    check(b.Count() >= 1);
    check(b.Clamp(e.Position()) == e.Position());
    check(e.TopRow >= 0 && e.TopRow < b.Count());
    check(e.LeftCol >= 0);
    if (e.HasSelection()) {
        check(b.Clamp(e.Marker().Anchor) == e.Marker().Anchor);
        check(b.Clamp(e.Marker().End) == e.Marker().End);
        (void)e.GetHighlightedText();
    }
    const TPoint c = e.Position();
    check(e.BufferColumn(c.Y, e.VisualColumn(c.Y, c.X)) == c.X);
    check(static_cast<int>(e.ExpandedLine(c.Y).size()) == e.VisualColumn(c.Y, b.LineLength(c.Y)));
}

void buffer(std::string_view file, bool appendEOF)
{
    TEditBuffer b;
    b.loadBytes(file, appendEOF);
    check(b.Count() >= 1);
    if (b.HadWideChars)
        return;
    TEditBuffer again;
    again.loadBytes(b.FileBytes(appendEOF), appendEOF);
    check(again.Lines == b.Lines);
    check(again.CharType == b.CharType);
    for (long long n = 0; n <= 3 && b.Count() > 0; ++n)
        check(b.LinearOf(b.PointOf(n)) <= n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    Input in{data, size};
    const std::uint8_t flags = in.byte();
    const std::size_t asked = in.byte() * 4u;
    const std::size_t fileLen = std::min<std::size_t>(asked, size - in.pos);
    const std::string_view file(reinterpret_cast<const char*>(data + in.pos), fileLen);
    in.pos += fileLen;

    buffer(file, flags & 1);

    TEditEngine e;
    e.AppendEOF = flags & 1;
    e.KeyMapping = static_cast<TKeyMapping>((flags >> 1) & 3);
    e.UseTabStops = flags & 8;
    e.SpacesPerTab = 1 + ((flags >> 4) & 7);
    e.MarkHyphenated = flags & 0x80;
    e.SetViewSize(4, 12);
    e.LoadFromBytes(file);
    const std::string original = e.GetText();
    checkState(e);

    for (int ops = 0; in.more() && ops < 400; ++ops) {
        const std::uint8_t op = in.byte();
        const bool flag = op & 0x80;
        lastCommand = op % 24;
        commandCount = ops + 1;
        switch (op % 24) {
        case 0: case 1: case 2: e.KeyPress(in.byte(), flag); break;
        case 3: e.KeyDown(static_cast<TEditKey>(in.byte() % 13), flag); break;
        case 4: e.Undo(); break;
        case 5: e.Redo(); break;
        case 6: {
            TPoint a = in.point(e);
            TPoint b = in.point(e);
            e.Select(a, b, flag);
            break;
        }
        case 7: e.InsertString(in.slice(6)); break;
        case 8: flag ? e.BackwardSearch(in.slice(3)) : e.ForwardSearch(in.slice(3)); break;
        case 9: e.WordSearch(flag); break;
        case 10: flag ? e.CutToClipboard() : e.CopyToClipBoard(); break;
        case 11: e.PasteFromClipboard(flag); break;
        case 12: e.MoveSelectionTo(in.point(e), flag); break;
        case 13: { TPoint p = in.point(e); e.DropText(p, in.slice(5)); break; }
        case 14: {
            TPoint p = in.point(e);
            switch (in.byte() % 4) {
            case 0: e.SetPosition(p); break;
            case 1: e.SetCursorPosition(p); break;
            case 2: e.GotoLine(p.Y); break;
            default: e.MoveToLinear(static_cast<long long>(p.X) * 7 - 3); break;
            }
            break;
        }
        case 15: {
            TPoint p = in.point(e);
            flag ? e.DragTo(p) : e.ClickAt(p, in.byte() & 1);
            break;
        }
        case 16: {
            const std::uint8_t which = in.byte();
            if (which % 3 == 0)
                e.SelectLineOrParagraph(in.point(e).Y);
            else if (which % 3 == 1)
                e.MarkNearestWord(in.point(e));
            else {
                std::bitset<256> delims;
                delims.set(' ');
                delims.set(in.byte());
                (void)e.GetAndMarkBlock(delims);
            }
            break;
        }
        case 17: e.InsertColumnBlock(in.slice(8)); break;
        case 18: e.DeleteHighlighted(); break;
        case 19: e.ColumnMarking = !e.ColumnMarking; break;
        case 20: e.SetText(in.slice(8)); break;
        case 21:
            if (flag)
                e.ScrollBy(static_cast<int>(in.byte() % 9) - 4);
            else
            {
                const int rows = 1 + in.byte() % 6;
                e.SetViewSize(rows, 1 + in.byte() % 20);
            }
            break;
        case 22:
            if (flag)
                e.MoveMarking = !e.MoveMarking;
            else
                e.Overwrite = !e.Overwrite;
            break;
        default:
            switch (in.byte() % 6) {
            case 0: e.Reindent(); break;
            case 1: e.FlipCase(); break;
            case 2: e.DeleteWordBack(); break;
            case 3: e.DeleteToLineStart(); break;
            case 4: e.DeleteToLineEnd(); break;
            default: e.SetHighlightRow(in.point(e).Y); break;
            }
            break;
        }
        checkState(e);
        // Copies of copies grow the text without bound: stop well before that.
        if (e.Buffer().LinearOf(e.Buffer().EndPoint()) > 100000)
            break;
    }

    if (e.ReadOnly) { // (a file with wide characters) undo keeps the text too
        const std::string text = e.GetText();
        e.Undo();
        check(e.GetText() == text);
        return 0;
    }
    // Steps undone but not yet overwritten by a new edit belong to the history.
    while (!e.RedoRing().Empty())
        e.Redo();
    const std::string edited = e.GetText();
    while (!e.UndoRing().Empty()) {
        e.Undo();
        checkState(e);
    }
    check(e.GetText() == original);
    while (!e.RedoRing().Empty()) {
        e.Redo();
        checkState(e);
    }
    check(e.GetText() == edited);
    return 0;
}
