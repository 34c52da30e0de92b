/*
 * Holds the scoop register, a text of up to kSize characters stored back to front so that new text
 * lands in front of what is held, and links it to an editor view. While scoop is on, StoreChanges
 * adds the text a caret sweep passes over and removes it again when the sweep is undone. The
 * register's text can be inserted at the caret or exchanged with the clipboard. OnChange fires
 * after changes so the status shows the new size.
 */
#include "ide/editor/XRegister.h"

#include "platform/CodePage.h"
#include "platform/UiServices.h"

#include <algorithm>

namespace atov {

namespace {

// Characters between two positions of a text whose line ends count two (CR LF).
long long distance(const TEditBuffer& buf, TPoint a, TPoint b)
{
    a = buf.Clamp(a);
    b = buf.Clamp(b);
    if (b < a)
        std::swap(a, b);
    if (a.Y == b.Y)
        return b.X - a.X;
    // Example: from column 3 of a five-character line to column 2 of the next line counts 5 - 3 +
    // 2 + 2 = 6.
    long long n = buf.LineLength(a.Y) - a.X + 2;
    for (int y = a.Y + 1; y < b.Y; ++y)
        n += buf.LineLength(y) + 2;
    return n + b.X;
}

} // namespace

TXRegister::TXRegister(TEditEngine* screen) : Screen(screen), Buffer(static_cast<std::size_t>(kSize)) {}

void TXRegister::changed()
{
    if (OnChange)
        OnChange();
}

void TXRegister::Initialize()
{
    // OnChange fires once in either branch, since DoScoopOff calls changed() itself.
    Inx = 0;
    if (FScoopOn)
        DoScoopOff();
    else
        changed();
}

bool TXRegister::InsertString(std::string_view s)
{
    // The string's last character goes next to the text held, its first one
    // to the very front.
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
        if (Inx >= kSize)
            return false;
        // Buffer[Inx-1] holds the first character of the text: with "cd" held, inserting "ab"
        // gives Buffer "dcba" and GetString "abcd".
        Buffer[static_cast<std::size_t>(Inx++)] = *it;
    }
    return true;
}

std::string TXRegister::GetString() const
{
    std::string out(static_cast<std::size_t>(Inx), '\0');
    for (int i = 0; i < Inx; ++i)
        out[static_cast<std::size_t>(i)] = Buffer[static_cast<std::size_t>(Inx - 1 - i)];
    return out;
}

void TXRegister::dropFront(long long n)
{
    // Removes the n most recently prepended characters, stopping at empty.
    Inx = static_cast<int>(std::max<long long>(0, Inx - n));
}

bool TXRegister::ScreenToScoop(TPoint a, TPoint b)
{
    if (!Screen)
        return false;
    if (b < a)
        std::swap(a, b);
    return InsertString(Screen->GetMarkedText(a, b));
}

void TXRegister::InsertScoop()
{
    if (Screen && Inx > 0)
        Screen->InsertString(GetString());
}

void TXRegister::StoreChanges(TEditEngine& view, TScoopCommand command, TPoint from, TPoint to)
{
    if (!FScoopOn)
        return;
    switch (command) {
    case scScoop: {
        TEditEngine* saved = Screen;
        // Points Screen at the swept view for the copy, then restores it.
        Screen = &view;
        ScreenToScoop(to, from);
        Screen = saved;
        break;
    }
    case scUnScoop: {
        const long long n = distance(view.Buffer(), from, to);
        // Undoing a sweep longer than the register's contents empties it and ends scoop mode.
        if (n > Inx) {
            Inx = 0;
            DoScoopOff();
        } else {
            dropFront(n);
        }
        break;
    }
    case scAbort: DoScoopOff(); break;
    }
    changed();
}

void TXRegister::CopyToClipBoard() const
{
    std::string text = GetString(), lf;
    lf.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // CR LF pairs become plain LF before conversion to UTF-8.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        lf += text[i];
    }
    clipboard().setText(cp437ToUtf8(lf));
}

bool TXRegister::CopyFromClipBoard()
{
    // An empty clipboard counts as fitting.
    if (!clipboard().hasText())
        return true;
    // Line ends become CR LF, the form the register counts.
    std::string bytes = utf8ToCp437(clipboard().text()), text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // CR, LF and CR LF each become one CR LF.
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            text += "\r\n";
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            text += bytes[i];
        }
    }
    bool fit = InsertString(text);
    changed();
    return fit;
}

void TXRegister::DoScoopOn()
{
    if (Screen) {
        Screen->ClearSelection();
        Screen->MoveMarking = true;
        Screen->ColumnMarking = false;
    }
    FScoopOn = true;
    changed();
}

void TXRegister::DoScoopOff()
{
    const bool was = FScoopOn;
    FScoopOn = false;
    if (Screen) {
        Screen->MoveMarking = false;
        Screen->ColumnMarking = false;
        // The selection is cleared only when scoop was on.
        if (was)
            Screen->ClearSelection();
        Screen->Changed();
    }
    changed();
}

} // namespace atov
