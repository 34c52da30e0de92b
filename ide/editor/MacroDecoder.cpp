/*
 * Interprets macro text one command at a time. DecodeMacro resets the run state on the outermost
 * call only, then DoDecode walks the characters, gathering counts into C and applying each command
 * through the attached editor; blocks and slot calls recurse through nested under a depth limit.
 * Every repetition goes through pump, which spends the step budget, processes pending events at a
 * rate set by PumpIntervalUs and reports a break or an abort. After each command the editor's
 * error code becomes a status message and decides whether the run goes on.
 */
#include "ide/editor/MacroDecoder.h"

#include "platform/Clock.h"
#include "platform/EventPump.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace atov {

namespace {

constexpr char kEsc = 27;
// "#" sets the count to this value, and a typed count above it falls back to 1.
constexpr long long kForever = std::numeric_limits<std::int32_t>::max();

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// A macro error code that ends the run.
bool stopsMacro(TRUKError e) { return e == reNotFound || e == reStart || e == reEnd || e == reBadPosition; }

// The text after position i up to the next Esc (consumed); without one, the rest.
std::string textArg(std::string_view s, std::size_t& i)
{
    // Example: with s = "Iab", Esc, "D" and i = 1, the result is "ab" and i ends at 4, on the 'D'.
    std::size_t end = s.find(kEsc, i);
    std::string out(s.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
    i = end == std::string_view::npos ? s.size() : end + 1;
    return out;
}

} // namespace

// The evaluator gets no editor yet; Attached hands it one once the host has an editor.
TMacroDecoder::TMacroDecoder() : ExpressEval(nullptr, &XRegister)
{
    // The expression operand that waits for a key blocks here until KeyTyped delivers one.
    ExpressEval.WaitKey = [this] { return waitKey(); };
    ExpressEval.OnStatusUpdate = [this](const std::string& s) {
        if (OnExpressionOutput)
            OnExpressionOutput(s);
    };
    XRegister.OnChange = [this] {
        if (OnChange)
            OnChange();
    };
}

void TMacroDecoder::Attached()
{
    // The register and the evaluator follow the host's editor, and the searcher's case rule
    // follows CaseSensitive.
    XRegister.Screen = Editor;
    ExpressEval.Editor = Editor;
    if (Editor)
        Editor->Searcher.IgnoreCase = !CaseSensitive;
}

void TMacroDecoder::status(const std::string& text)
{
    // Only a non-empty text marks the command as having its own status, so the blank status shown
    // at the start of DoDecode does not suppress "Ok".
    if (!text.empty())
        statusSet_ = true;
    if (OnStatusUpdate)
        OnStatusUpdate(text);
}

// ---------------------------------------------------------------- slots and markers

void TMacroDecoder::IncCmdArrayInx() { CmdArrayInx = CmdArrayInx >= kSlots - 1 ? 0 : CmdArrayInx + 1; }
// Wraps in both directions: from slot 0 it goes to kSlots - 1.
void TMacroDecoder::DecCmdArrayInx() { CmdArrayInx = CmdArrayInx <= 0 ? kSlots - 1 : CmdArrayInx - 1; }

void TMacroDecoder::DropLocMarker()
{
    if (!Editor)
        return;
    TBookMark& m = BookMarks[static_cast<std::size_t>(BookMarkInx)];
    m.Loc = Editor->Position();
    m.Offset = {Editor->LeftCol, Editor->TopRow};
    // The two markers alternate: each drop fills the current one and switches, so two drops in a
    // row fill both.
    BookMarkInx ^= 1;
}

void TMacroDecoder::GoToLocMarker()
{
    if (!Editor)
        return;
    // The flip comes first, reaching the marker dropped last. Drop at A, drop at B, then go: B; go
    // again: A.
    BookMarkInx ^= 1;
    const TBookMark& m = BookMarks[static_cast<std::size_t>(BookMarkInx)];
    if (!Editor->SetCursorPosition(m.Loc)) {
        // A bad location only gives a status: clearing the error keeps a running macro from
        // stopping on it.
        Editor->Error = reNone;
        status("Range?");
    } else if (m.Offset.Y < 0 || m.Offset.Y >= Editor->Buffer().Count() || m.Offset.X < 0) {
        status("Scroll?");
    } else {
        Editor->TopRow = m.Offset.Y;
        Editor->LeftCol = m.Offset.X;
    }
    Editor->Changed();
}

// ---------------------------------------------------------------- keys

bool TMacroDecoder::ExtendedImmediate(std::uint8_t code)
{
    switch (code) {
    case 6: XRegister.DoScoopOff(); return true;
    case 16:
        if (OnSave)
            OnSave();
        return true;
    case 18: XRegister.DoScoopOn(); return true;
    case 25:
        // The register's text is inserted with no selection in effect, then the register is
        // emptied and the selection cleared again.
        if (Editor) {
            Editor->ClearSelection();
            XRegister.InsertScoop();
            XRegister.Initialize();
            Editor->ClearSelection();
            Editor->Changed();
        }
        return true;
    case 29: ToggleCase(); return true;
    case 31: ToggleDirection(); return true;
    default: return false;
    }
}

bool TMacroDecoder::ImmediateKey(std::uint8_t code, bool) { return ExtendedImmediate(code); }

bool TMacroDecoder::KeyTyped(std::uint8_t code)
{
    // Only the first key typed while waitKey waits is taken; any other key returns false to the
    // caller.
    if (!waitingKey_ || typedKey_ >= 0)
        return false;
    typedKey_ = code;
    return true;
}

void TMacroDecoder::Break() { BreakFlag = true; }

int TMacroDecoder::waitKey()
{
    EventPump& p = currentPump();
    waitingKey_ = true;
    typedKey_ = -1;
    // Events are processed so that KeyTyped can run; a break or the application closing also ends
    // the wait, and then the result is 0.
    while (typedKey_ < 0 && !BreakFlag && !p.applicationClosing()) {
        p.processEvents();
        if (typedKey_ < 0 && !BreakFlag)
            p.sleepMs(1);
    }
    waitingKey_ = false;
    int k = typedKey_ < 0 ? 0 : typedKey_;
    typedKey_ = -1;
    return k;
}

void TMacroDecoder::InsertRegister()
{
    if (!Editor)
        return;
    Editor->ClearSelection();
    XRegister.InsertScoop();
}

void TMacroDecoder::ClearRegister() { XRegister.Initialize(); }

void TMacroDecoder::RegisterFromClipboard()
{
    XRegister.CopyFromClipBoard();
    status("Pasted");
}

void TMacroDecoder::RegisterToClipboard()
{
    XRegister.CopyToClipBoard();
    status("Copied");
}

void TMacroDecoder::ScoopNotice(TScoopCommand command, TPoint from, TPoint to)
{
    if (Editor)
        XRegister.StoreChanges(*Editor, command, from, to);
}

// ---------------------------------------------------------------- running

void TMacroDecoder::Run(const std::string& commandLine) { DecodeMacro(commandLine); }

bool TMacroDecoder::DecodeMacro(std::string_view text)
{
    if (!Editor)
        return false;
    Editor->Error = reNone;
    // running_ counts calls that are still active, so a run started from inside a macro keeps the
    // outer run's break flag, depth and budget state, and only the outermost call refreshes the
    // view.
    if (running_ == 0) {
        BreakFlag = false;
        abort_ = false;
        depth_ = 0;
        LoopNesting = 0;
        lastPump_ = currentClock().micros();
    }
    ++running_;
    bool ok = DoDecode(text);
    --running_;
    if (running_ == 0)
        Editor->Changed();
    return ok;
}

bool TMacroDecoder::stopped() const { return BreakFlag || abort_; }

bool TMacroDecoder::pump()
{
    // Post-decrement: a budget of 2 lets two calls through and the third aborts; a negative budget
    // is never spent.
    if (StepBudget >= 0 && StepBudget-- == 0)
        abort_ = true;
    if (abort_)
        return false;
    const std::int64_t now = PumpIntervalUs > 0 ? currentClock().micros() : 0;
    // Events are processed at most once per interval; with an interval of 0 or less, before every
    // repetition.
    if (PumpIntervalUs <= 0 || now - lastPump_ >= PumpIntervalUs) {
        currentPump().processEvents();
        if (PumpIntervalUs > 0)
            lastPump_ = currentClock().micros();
    }
    return !stopped();
}

template <class F> void TMacroDecoder::repeat(long long& count, F action)
{
    // The action runs only after pump; an error that stops a macro ends the loop after that
    // action. Count is zeroed so the main loop resets it to 1 afterwards.
    while (count >= 1) {
        if (!pump())
            break;
        action();
        --count;
        if (stopsMacro(Editor->Error))
            break;
    }
    count = 0;
}

bool TMacroDecoder::nested(std::string_view text, bool block)
{
    // This limit bounds recursion through blocks and through slots that call each other.
    if (depth_ >= kMaxNesting) {
        status("Infinite Loop");
        abort_ = true;
        return false;
    }
    ++depth_;
    if (block)
        ++LoopNesting;
    bool ok = DoDecode(text);
    if (block)
        --LoopNesting;
    --depth_;
    return ok;
}

bool TMacroDecoder::search(const std::string& text)
{
    const bool whole = Editor->Searcher.WholeWordMode;
    // Macro searches always ignore whole-word mode, and the user's setting comes back after each
    // search.
    Editor->Searcher.WholeWordMode = false;
    bool found = FwdSearch ? Editor->ForwardSearch(text) : Editor->BackwardSearch(text);
    Editor->Searcher.WholeWordMode = whole;
    return found;
}

bool TMacroDecoder::DoDecode(std::string_view text)
{
    const std::string S(text); // a run keeps its own copy: "V" may change the slots meanwhile
    const std::size_t n = S.size();
    std::size_t i = 0;
    // Each run, nested ones too, starts with a positive sign and a count of 1.
    Negative = false;
    long long C = 1;
    status("");
    TEditEngine& e = *Editor;

    for (;;) {
        if (abort_)
            return false;
        if (BreakFlag) {
            status("Break");
            return false;
        }
        // Esc characters between commands are skipped, including the one that ends a text
        // argument.
        while (i < n && S[i] == kEsc)
            ++i;
        if (i >= n)
            return true;
        // Besides each repetition in pump, every command also spends one step.
        if (StepBudget >= 0 && StepBudget-- == 0) {
            abort_ = true;
            return false;
        }
        statusSet_ = false;
        const char ch = S[i];
        const auto code = static_cast<std::uint8_t>(ch);

        // Immediate commands: the register and search codes, then the view's control keys.
        const bool literal = e.LiteralPending();
        // These six codes are handled by ExtendedImmediate rather than by the editor.
        const bool extended = code == 6 || code == 16 || code == 18 || code == 25 || code == 29 || code == 31;
        // Shift is read only for control codes, and only when a ShiftState callback is set.
        const bool shift = code < 32 && ShiftState && ShiftState();
        // A code that the RUK map binds, or any character while the editor waits for a literal,
        // goes to the editor. A pending literal takes exactly one character, whatever the count.
        if (literal || extended || MapKey(kmRUK, code, shift) != ecInsert) {
            long long reps = literal ? 1 : C;
            while (reps-- >= 1) {
                if (!pump())
                    break;
                if (literal || !extended) {
                    if (e.LiteralPending())
                        e.KeyPress(code, shift);
                    else
                        e.Execute(MapKey(kmRUK, code, shift), code, shift);
                } else {
                    ExtendedImmediate(code);
                }
                if (stopsMacro(e.Error))
                    break;
            }
            ++i; // the count stays in force for the next command
        } else {
            ++i;
            switch (std::toupper(static_cast<unsigned char>(ch))) {
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9': {
                // Digits build the count: "12" gives 12, "0" gives 1.
                long long v = ch - '0';
                while (i < n && isDigit(S[i])) {
                    v = v * 10 + (S[i++] - '0');
                    // Holding v at kForever + 1 keeps a long digit run from overflowing while the
                    // rest of the digits are read.
                    if (v > kForever)
                        v = kForever + 1; // too large: counts as 1
                }
                C = (v < 1 || v > kForever) ? 1 : v;
                continue; // a count is no command: nothing to check
            }
            case '#': C = kForever; continue;
            // The count comes from the evaluator's accumulator, with values below 1 counting as 1.
            case '_': C = ExpressEval.Global < 1 ? 1 : ExpressEval.Global; continue;
            case '+': Negative = false; continue;
            case '-': Negative = true; continue;
            case 'I': {
                std::string t = textArg(S, i);
                repeat(C, [&] {
                    if (e.HasSelection() && e.Marker().NonDelete)
                        e.ClearSelection(); // a match stays; the text goes after it
                    e.InsertString(t);
                });
                break;
            }
            case 'D': repeat(C, [&] { e.DeleteBack(); }); break;
            case 'R':
                repeat(C, [&] {
                    // R deletes to the line end; at a line end it joins the next line, and at the
                    // buffer's last line end it reports reEnd, which stops the macro.
                    const TPoint p = e.Position();
                    if (p.X < e.Buffer().LineLength(p.Y))
                        e.DeleteToLineEnd();
                    else if (p.Y + 1 < e.Buffer().Count())
                        e.DeleteForward(); // the line end
                    else
                        e.Error = reEnd;
                });
                break;
            case 'S': {
                std::string t = textArg(S, i);
                // "-" switches the direction to backwards for good; "+" does not switch it back.
                if (Negative && FwdSearch) {
                    FwdSearch = false;
                    if (OnChange)
                        OnChange();
                }
                bool found = true;
                // found keeps the last repetition's result, so a count of 3 with only two matches
                // ends the macro.
                repeat(C, [&] { found = search(t); });
                if (!found) {
                    status("Not Found: \"" + t + "\"");
                    return false;
                }
                break;
            }
            case 'F': {
                std::string from = textArg(S, i);
                std::string to = textArg(S, i);
                if (Negative && FwdSearch) {
                    FwdSearch = false;
                    if (OnChange)
                        OnChange();
                }
                bool found = true;
                repeat(C, [&] {
                    found = search(from);
                    if (!found)
                        return;
                    const THighLight m = e.Marker();
                    // The match is selected so that the insertion or deletion replaces it.
                    e.Select(m.Start(), m.Finish());
                    if (to.empty())
                        e.DeleteHighlighted();
                    else
                        e.InsertString(to);
                    if (!FwdSearch) // searching on backwards must not find the new text
                        e.SetPosition(m.Start());
                });
                if (!found) {
                    status("Not Found: \"" + from + "\"");
                    return false;
                }
                break;
            }
            case 'H': {
                unsigned v = 0;
                bool any = false;
                while (i < n && isHex(S[i])) {
                    const char h = S[i++];
                    // Digits are masked to 16 bits and only the low byte is inserted: "H141" gives
                    // 0x141 and inserts the byte 0x41.
                    v = (v * 16 + static_cast<unsigned>(isDigit(h) ? h - '0' : std::toupper(h) - 'A' + 10)) & 0xFFFF;
                    any = true;
                }
                if (!any) {
                    status("Hex Number?");
                    return false;
                }
                const std::string one(1, static_cast<char>(v & 0xFF));
                repeat(C, [&] { e.InsertString(one); });
                break;
            }
            case 'X': repeat(C, [&] { XRegister.InsertScoop(); }); break;
            case 'E': XRegister.Initialize(); break;
            case 'V': {
                std::string after;
                const TEditBuffer& b = e.Buffer();
                // Collects up to 255 characters after the caret, lines joined by CR LF.
                for (TPoint p = e.Position(); p.Y < b.Count() && after.size() < 255; p = {0, p.Y + 1}) {
                    after += b.Line(p.Y).substr(static_cast<std::size_t>(p.X));
                    if (p.Y + 1 < b.Count())
                        after += "\r\n";
                }
                after.resize(std::min<std::size_t>(after.size(), 255));
                const std::size_t pair = after.find("\x1b\x1b");
                if (pair == std::string::npos)
                    status("Esc Esc?");
                else
                    after.resize(pair + 1);
                // This replaces the current slot; the running copy in S is unaffected.
                CmdArray[static_cast<std::size_t>(CmdArrayInx)] = after;
                ShowSlot();
                break;
            }
            case 'P': {
                if (i >= n || !isDigit(S[i])) {
                    status("Missing Number Argument");
                    break;
                }
                long long slot = 0;
                while (i < n && isDigit(S[i]))
                    slot = std::min<long long>(slot * 10 + (S[i++] - '0'), 1000);
                // Only a direct call of the current slot is refused here; a cycle through other
                // slots ends at kMaxNesting.
                if (slot == CmdArrayInx) {
                    status("Infinite Loop");
                } else if (slot >= kSlots) {
                    status("Invalid Command Line Number");
                } else {
                    // Copied, because a V in the nested run may overwrite the slot.
                    const std::string body = CmdArray[static_cast<std::size_t>(slot)];
                    while (C >= 1 && pump()) {
                        --C;
                        if (!nested(body, false))
                            break;
                    }
                    C = 0;
                }
                break;
            }
            case 'J':
                // Again from the start of this run; the loop's head looks at BreakFlag.
                currentPump().processEvents();
                lastPump_ = currentClock().micros();
                i = 0;
                continue;
            case '(': {
                // The expression passed on includes the '(' itself; without a matching ')', it
                // runs to the end of the text.
                const std::size_t open = i - 1;
                const std::size_t close = MatchParen(S, open);
                const std::size_t end = close == std::string::npos ? n : close + 1;
                const std::string_view expr = std::string_view(S).substr(open, end - open);
                repeat(C, [&] { ExpressEval.EvaluateExpression(expr); });
                i = end;
                break;
            }
            case '[': {
                // DoConditional returns how many characters to skip from here, or nothing when the
                // closing bracket is missing.
                auto skip = ExpressEval.DoConditional(std::string_view(S).substr(i));
                if (!skip)
                    return true; // "missing ]": the macro ends here, successfully
                i += *skip;
                break;
            }
            case ']':
            case '\r':
            // These are no-ops, so a conditional's closing bracket and any spacing cost nothing.
            case ' ': continue;
            case '{': {
                // The body excludes both braces; without a closing brace it runs to the end of the
                // text.
                const std::size_t close = MatchBlock(S, i, '{', '}');
                const std::size_t end = close == std::string::npos ? n : close;
                const std::string body = S.substr(i, end - i);
                while (C >= 1 && pump()) {
                    --C;
                    // A body that returns false, such as one ending in ";" or a failed search,
                    // ends the repetitions.
                    if (!nested(body, true))
                        break;
                }
                C = 0;
                i = end < n ? end + 1 : n;
                break;
            }
            case ';':
                if (LoopNesting == 0)
                    status("No Loop");
                // ";" ends only the innermost running text; the block loop above sees false and
                // stops repeating.
                return false;
            case 'B':
                if (i >= n) {
                    ExpressEval.Status("Missing B-Command Arg");
                    return false;
                }
                // B takes the next character as its argument, together with the current sign.
                ExpressEval.GlobalCommand(Negative, S[i++]);
                break;
            default:
                status(BreakFlag ? "Break" : std::string("Unknown Command: ") + ch);
                return false;
            }
        }

        // Commands that used repeat left C at 0; the next command starts again from a count of 1.
        if (C < 1)
            C = 1;
        if (abort_)
            return false;
        if (BreakFlag) {
            status("Break");
            return false;
        }
        const TRUKError err = e.Error;
        // The error is consumed here, so the next command starts clean.
        e.Error = reNone;
        switch (err) {
        case reNone:
            if (!statusSet_)
                status("Ok");
            break;
        // These four end the run; the undo and redo messages are only shown.
        case reNotFound: status("Not Found"); return false;
        case reStart: status("Start"); return false;
        case reEnd: status("End"); return false;
        case reUndoEmpty: status("Undo Empty"); break;
        case reRedoEmpty: status("Redo Empty"); break;
        case reBadPosition: status("Bad Position"); return false;
        case reNoLetter: break;
        }
    }
}

} // namespace atov
