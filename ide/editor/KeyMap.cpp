/*
 * Maps a typed character code to an editing command under one of four key sets. MapKey dispatches
 * on the mapping, and each set is a switch that returns ecInsert for codes it does not bind. The
 * RUK set hands every code it does not claim to the RUK-lite set, so RUK-lite's bindings also work
 * under RUK.
 */
#include "ide/editor/KeyMap.h"

namespace atov {

namespace {
// Control-letter code: 'A' gives 1 and 'Z' gives 26, so ctrl('H') is 8 and ctrl('Z') is 26.
constexpr std::uint8_t ctrl(char letter) { return static_cast<std::uint8_t>(letter - 'A' + 1); }
} // namespace

// Shift is ignored here: each bound code has one command whichever way it is typed.
TEditCommand kmDefaultMap(std::uint8_t code, bool)
{
    switch (code) {
    case ctrl('A'): return ecSelectAll;
    case ctrl('C'): return ecCopy;
    case ctrl('H'): return ecDeleteBack;
    case ctrl('V'): return ecPaste;
    case ctrl('X'): return ecCut;
    case ctrl('Y'): return ecRedo;
    case ctrl('Z'): return ecUndo;
    default: return ecInsert;
    }
}

TEditCommand kmRUKMap(std::uint8_t code, bool shift)
{
    switch (code) {
    case ctrl('A'): return ecCharForward;
    case ctrl('Q'): return ecCharBack;
    case ctrl('N'): return ecWordForward;
    case ctrl('B'): return ecWordBack;
    case ctrl('S'): return ecLineStartForward;
    case ctrl('W'): return ecLineStartBack;
    case ctrl('J'): return ecPageDown;
    case ctrl('K'): return ecPageUp;
    case ctrl('D'): return ecTextEnd;
    case ctrl('E'): return ecTextStart;
    case ctrl('T'): return ecToggleShowAll;
    case ctrl('U'): return ecReindent;
    case ctrl('Z'): return ecFlipCase;
    // RUK's own cases and RUK-lite's cases share no code, so this fall-through only adds bindings
    // and never overrides one.
    default: return kmRUKLiteMap(code, shift);
    }
}

TEditCommand kmRUKLiteMap(std::uint8_t code, bool shift)
{
    switch (code) {
    case ctrl('C'): return ecCopyOrDeleteWord;
    case ctrl('H'): return ecDeleteBack;
    // One key does both directions: plain undoes, shifted redoes; the same shift choice picks the
    // side of the line that Ctrl+X cuts to.
    case ctrl('O'): return shift ? ecRedo : ecUndo;
    case ctrl('V'): return ecPaste;
    case ctrl('X'): return shift ? ecCopyDeleteToLineEnd : ecCopyDeleteToLineStart;
    case 30: return ecLiteralNext;
    default: return ecInsert;
    }
}

TEditCommand kmNoMapMap(std::uint8_t, bool) { return ecInsert; }

TEditCommand MapKey(TKeyMapping mapping, std::uint8_t code, bool shift)
{
    switch (mapping) {
    case kmDefault: return kmDefaultMap(code, shift);
    case kmRUK: return kmRUKMap(code, shift);
    case kmRUKLite: return kmRUKLiteMap(code, shift);
    case kmNoMap: return kmNoMapMap(code, shift);
    }
    // Reached when the mapping matches none of the four cases; the character is then inserted as
    // typed.
    return ecInsert;
}

} // namespace atov
