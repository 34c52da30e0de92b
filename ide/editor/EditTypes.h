#pragma once
// Small types shared by the editing engine and its views.
#include "platform/Geometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace atov {

// A buffer position is a TPoint: X = characters before the caret in its line, Y = line index.

// The error code of the last command, read by editor macros.
enum TRUKError {
    reNone = 0,
    reNotFound = 1,
    reStart = 2,
    reEnd = 3,
    reUndoEmpty = 4,
    reRedoEmpty = 5,
    reBadPosition = 6,
    reNoLetter = 7,
};

enum TKeyMapping { kmDefault, kmRUK, kmRUKLite, kmNoMap };
enum TEditorStyle { esMultiLine, esSingleLine };
enum TCharType { ctASCII = 0, ctBigEnd = 1, ctLittleEnd = 2 };
enum TScoopCommand { scScoop, scUnScoop, scAbort };

// Text that may span lines: pieces between line breaks (one piece: no break).
using TLines = std::vector<std::string>;

} // namespace atov
