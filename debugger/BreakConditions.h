#pragma once
// The conditions of breakpoints: a watch expression read in the scope of the
// breakpoint's row, as a watch set at the cursor on that row reads it. Unlike
// a watch, a condition reports what it cannot read.
#include "debugger/VariableLookup.h"

#include <cstdint>
#include <string>

namespace atov {

// Whether Condition is non-zero (names looked up in the target's code map and
// read from its machine) where the program stands at File's Row (0-based). Error is set, and the result false, for a text that is not an
// expression, a division by zero, or a name that is not a variable there, is
// out of scope or cannot be read (a subscript outside its bounds).
bool EvaluateBreakCondition(const TWatchTarget& Target, const std::string& Condition, const std::string& File, std::int32_t Row,
                            std::string& Error);

} // namespace atov
