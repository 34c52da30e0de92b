#pragma once
// The conditions of breakpoints: a watch expression read in the scope of the
// breakpoint's row, as a watch set at the cursor on that row reads it. Unlike
// a watch, a condition reports what it cannot read.
#include "debugger/VariableLookup.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace atov {

// Whether Condition is non-zero (names looked up in the target's code map and
// read from its machine) where the program stands at File's Row (0-based). Error is set, and the result false, for a text that is not an
// expression, a division by zero, or a name that is not a variable there, is
// out of scope or cannot be read (a subscript outside its bounds).
bool EvaluateBreakCondition(const TWatchTarget& Target, const std::string& Condition, const std::string& File, std::int32_t Row,
                            std::string& Error);

// The conditions of a debug run, each read once per text and scope and then
// evaluated from its parsed form with its names already looked up: the same
// results and errors as EvaluateBreakCondition, at a fraction of the cost of
// reading the text on every pass. Clear after the program is compiled again
// (the code map then changes in place); a different machine, code map or
// load address reads the conditions afresh by itself.
class TBreakConditions {
public:
    TBreakConditions();
    ~TBreakConditions();
    TBreakConditions(const TBreakConditions&) = delete;
    TBreakConditions& operator=(const TBreakConditions&) = delete;

    bool Evaluate(const TWatchTarget& Target, const std::string& Condition, const std::string& File, std::int32_t Row,
                  std::string& Error);
    void Clear();

    struct Parsed;

private:
    std::map<std::tuple<std::string, std::string, std::int32_t>, std::unique_ptr<Parsed>> parsed_;
    Parsed* last_ = nullptr; // the one evaluated last
};

} // namespace atov
