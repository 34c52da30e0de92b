#pragma once
// The four control-key sets as pure functions: a typed character code (Ctrl+
// letter gives 1..26) maps to an editing command, or to ecInsert when the set
// does not take it.
#include "ide/editor/EditTypes.h"

#include <cstdint>

namespace atov {

enum TEditCommand {
    ecInsert,          // insert the character
    ecCharForward,
    ecCharBack,
    ecWordForward,
    ecWordBack,
    ecLineStartForward,
    ecLineStartBack,
    ecPageDown,
    ecPageUp,
    ecTextEnd,
    ecTextStart,
    ecDeleteBack,      // the selection if any, else the character before the caret
    ecCopyOrDeleteWord, // copy the selection, or delete the word before the caret
    ecCopyDeleteToLineStart,
    ecCopyDeleteToLineEnd,
    ecPaste,
    ecUndo,
    ecRedo,
    ecToggleShowAll,
    ecReindent,
    ecFlipCase,
    ecLiteralNext,
    ecSelectAll,
    ecCopy,
    ecCut,
};

TEditCommand kmDefaultMap(std::uint8_t code, bool shift);
TEditCommand kmRUKMap(std::uint8_t code, bool shift);
TEditCommand kmRUKLiteMap(std::uint8_t code, bool shift);
TEditCommand kmNoMapMap(std::uint8_t code, bool shift);
TEditCommand MapKey(TKeyMapping mapping, std::uint8_t code, bool shift);

} // namespace atov
